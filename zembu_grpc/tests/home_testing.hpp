// A scratch folder that stands in for the user's home directory for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zembu_grpc::testing {

/// Sets an environment variable (or unsets it) and puts the old value back on destruction.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

/// A fresh folder, removed with everything in it at the end, that `$HOME` names meanwhile.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "zembu-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
    home_.emplace("HOME", path_.string());
  }
  ~TempHome() {
    home_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  /// Writes `content` to a file of the folder and returns its full path.
  std::string write(const std::string& name, std::string_view content) const {
    auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
  std::optional<ScopedEnv> home_;
};

}  // namespace zembu_grpc::testing
