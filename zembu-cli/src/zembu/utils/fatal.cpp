#include <cstdio>
#include <cstdlib>
#include <zembu/utils/fatal.hpp>

namespace zembu::utils {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace zembu::utils
