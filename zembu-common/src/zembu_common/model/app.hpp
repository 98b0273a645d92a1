// What the app command line offers as accepted values.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembu_common::model::app {

/// Every column key of an app's table, built on first use (safe from any thread).
const std::vector<std::string>& APP_HEADERS_VEC();
/// The same keys as views of APP_HEADERS_VEC's texts.
std::span<const std::string_view> APP_HEADERS();

}  // namespace zembu_common::model::app
