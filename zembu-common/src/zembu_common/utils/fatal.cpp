/*
 * Sends the message and its line end in one write_stderr call, then exits at once.
 */
#include <cstdlib>
#include <string>
#include <zembu_common/log/stderr.hpp>
#include <zembu_common/utils/fatal.hpp>

namespace zembu_common::utils {

void fatal(std::string_view message) {
  log::write_stderr(std::string(message) + "\n");
  std::_Exit(101);
}

}  // namespace zembu_common::utils
