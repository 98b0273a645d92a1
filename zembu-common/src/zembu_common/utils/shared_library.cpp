#include <dlfcn.h>
#include <fmt/format.h>

#include <zembu_common/utils/shared_library.hpp>

namespace zembu_common::utils::shared_library {

std::expected<Library, std::string> Library::open(const char* soname) {
  // Bound lazily, as a library loaded with the program is: binding every call the library and those
  // it depends on could make at once cost more than opening them. Local: its symbols serve only the
  // calls made through this handle, never stand in for another library's.
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return std::unexpected(fmt::format("cannot load {}: {}", soname, dlerror()));
  return Library(handle, soname);
}

void* Library::symbol(const char* name) const {
  return dlsym(handle_, name);
}

std::string Library::missing(const char* name) const {
  return fmt::format("{} lacks {}", soname_, name);
}

}  // namespace zembu_common::utils::shared_library
