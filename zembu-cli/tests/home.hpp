// One home folder for the whole test process. The configuration set and the context store are
// loaded once per process, from the home folder of their first use, so every test that reaches
// them must use this one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace zembu::testing {

/// A fresh folder made the process's HOME on the first call, with `.config/zembu` in it; removed
/// when the process ends.
inline const std::filesystem::path& test_home() {
  struct Home {
    std::filesystem::path path;
    Home() {
      std::string pattern = (std::filesystem::temp_directory_path() / "zembu-home-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "no temporary folder";
      path = pattern;
      ::setenv("HOME", pattern.c_str(), 1);
      std::filesystem::create_directories(path / ".config" / "zembu");
    }
    ~Home() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Home home;
  return home.path;
}

/// `<test home>/.config/zembu/<name>`.
inline std::filesystem::path zembu_file(const std::string& name) {
  return test_home() / ".config" / "zembu" / name;
}

}  // namespace zembu::testing
