// Helpers for tests that work on real files: a fresh folder per test (or a stand-in home folder),
// environment variables and the umask set for one test and restored after it, reading back what
// was written, and running the system's own tools (md5sum, tar) on it as an independent check.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace zembu::testing {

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
    value ? ::setenv(name_, value->c_str(), 1) : ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

/// Sets the umask and restores it when the test ends.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

/// A fresh folder named after `prefix` in the system's temporary folder, removed with everything in
/// it at the end.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A scratch folder that `$HOME` names for the length of a test.
class TempHome {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }

  /// Writes `content` to a file of the folder and returns its full path.
  std::string write(const std::string& name, std::string_view content) const {
    auto file = path() / name;
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  ScratchDir dir_{"zembu-home"};
  ScopedEnv home_{"HOME", dir_.path().string()};
};

/// A fixture with a fresh folder `root_`, removed with all it holds after the test.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("zembu-test");
    root_ = folder_->path();
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override { folder_.reset(); }

  /// The permission bits of `path` itself (a link is not followed).
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  /// The whole content of the file at `path`.
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }

  /// Runs `argv` (argv[0] a path; no shell) with its standard output kept in a file of the folder:
  /// what it printed when it exits with one of `success` (0 alone unless given), else nothing.
  std::optional<std::string> run(std::vector<std::string> argv, std::vector<int> success = {0}) const {
    const auto printed = root_ / ".run.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::string out = read(printed);
    std::filesystem::remove(printed);
    if (!WIFEXITED(status) || std::ranges::find(success, WEXITSTATUS(status)) == success.end())
      return std::nullopt;
    return out;
  }

  std::filesystem::path root_;

 private:
  std::optional<ScratchDir> folder_;
};

}  // namespace zembu::testing
