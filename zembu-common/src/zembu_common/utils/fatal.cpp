#include <cstdio>
#include <cstdlib>
#include <zembu_common/utils/fatal.hpp>

namespace zembu_common::utils {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace zembu_common::utils
