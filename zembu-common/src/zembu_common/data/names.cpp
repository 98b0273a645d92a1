/*
 * Checks names in the order given and stops at the first bad one, so the error names just that
 * one; an empty list passes.
 */
#include <fmt/format.h>

#include <zembu_common/data/names.hpp>

namespace zembu_common::data::names {

api::Result<void> check_names(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    if (name.empty() || name == "." || name == "..")
      return std::unexpected(error::Error::Cli{fmt::format(
          "Invalid name \"{}\": a container or object name must not be empty, \".\" or \"..\"", name)});
  }
  return {};
}

}  // namespace zembu_common::data::names
