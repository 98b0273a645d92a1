/*
 * Renders a command's error for users and logs by passing its variant to shared helpers.
 */
#include <zembu/error.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu {

std::string Error::text() const {
  return zembu_common::utils::error_kind::text(kind);
}

std::string Error::debug() const {
  return zembu_common::utils::error_kind::debug(kind);
}

}  // namespace zembu
