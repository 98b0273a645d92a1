// The table and description renderer: the Describe trait, the description context, the library's
// implementations for plain values, the table writer and declarative record views.
#pragma once

#include <descriptor/ansi.hpp>
#include <descriptor/context.hpp>
#include <descriptor/record.hpp>
#include <descriptor/style.hpp>
#include <descriptor/table.hpp>
#include <descriptor/trait.hpp>
#include <descriptor/values.hpp>
#include <descriptor/writer.hpp>
