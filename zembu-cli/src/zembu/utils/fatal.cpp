/*
 * Forwards to the shared fatal, which must not return either, since the declaration is
 * [[noreturn]].
 */
#include <zembu/utils/fatal.hpp>
#include <zembu_common/utils/fatal.hpp>

namespace zembu::utils {

void fatal(std::string_view message) {
  zembu_common::utils::fatal(message);
}

}  // namespace zembu::utils
