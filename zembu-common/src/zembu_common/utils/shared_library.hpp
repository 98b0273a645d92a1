// Libraries the program opens the first time it needs them rather than at its start. Every library
// loaded at the start, with all the libraries it depends on, costs every command some time, also
// the commands that never call it.
//
// A user of this file lists the functions it calls in one table and resolves them all when the
// library opens, so that a missing function shows as the library's failure to load, never in the
// middle of a call.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace zembu_common::utils::shared_library {

/// A library opened for the rest of the process.
class Library {
 public:
  /// Opens `soname`.
  static std::expected<Library, std::string> open(const char* soname);

  /// Function `name` of the library, as type `Fn`.
  template <class Fn>
  std::expected<Fn, std::string> function(const char* name) const {
    void* address = symbol(name);
    if (!address) return std::unexpected(missing(name));
    return reinterpret_cast<Fn>(address);
  }

 private:
  Library(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  void* symbol(const char* name) const;
  std::string missing(const char* name) const;

  void* handle_;
  const char* soname_;
};

}  // namespace zembu_common::utils::shared_library

/// A member of a table of functions: `name`, typed like the library's own declaration of it.
#define ZEMBU_FUNCTION_SLOT(name) decltype(&::name) name = nullptr;

/// The functions that the X-macro list `FUNCTIONS` names, of library `soname`, in a new `Table`
/// whose members are declared with ZEMBU_FUNCTION_SLOT; or why the library cannot be used (it does
/// not open, or lacks one of them).
#define ZEMBU_OPEN_FUNCTION_TABLE(Table, soname, FUNCTIONS)                            \
  ([]() -> std::expected<Table, std::string> {                                         \
    const auto library = ::zembu_common::utils::shared_library::Library::open(soname); \
    if (!library) return std::unexpected(library.error());                             \
    Table table;                                                                       \
    FUNCTIONS(ZEMBU_RESOLVE_TABLE_FUNCTION)                                            \
    return table;                                                                      \
  }())

/// One function of ZEMBU_OPEN_FUNCTION_TABLE's list, resolved into its table.
#define ZEMBU_RESOLVE_TABLE_FUNCTION(name)                           \
  if (auto resolved = library->function<decltype(&::name)>(#name)) { \
    table.name = *resolved;                                          \
  } else {                                                           \
    return std::unexpected(std::move(resolved).error());             \
  }
