// The table and description renderer: the Describe trait, the description context, the library's
// implementations for plain values, the table writer and declarative record views.
#pragma once

#include "ansi.hpp"
#include "context.hpp"
#include "record.hpp"
#include "style.hpp"
#include "table.hpp"
#include "trait.hpp"
#include "values.hpp"
#include "writer.hpp"
