// The user's files and standard input that no bound would stop: a file the program reads (the
// configuration, the context store, a private key) linked to a device that never ends, to a file of
// /proc that reports no size, or to a sparse file of 8 GiB, a FIFO in its place, and a secret read
// from a standard input that never ends. Each run has little memory (a 2 GiB address space) and must
// end at once with a plain failure naming what it could not read: no abort, no growth until the
// kernel steps in, no wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform.hpp"
#include "process.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// Longer than any run here takes, far shorter than a wait for a writer or a read without end.
constexpr std::chrono::seconds kPatience{20};

/// A shape of what can stand where a file is read, and the reason the program gives for it.
struct Shape {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::string reason;
};

/// `reason` for a file whose bound is `bound` ("4 MiB") when the shape reads without end.
std::vector<Shape> shapes(const std::string& bound) {
  return {
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "not a regular file"},
      {"a link to /proc/self/pagemap",
       [](const fs::path& at) { fs::create_symlink("/proc/self/pagemap", at); }, "larger than " + bound},
      {"a sparse file of 8 GiB",
       [](const fs::path& at) {
         write_file(at, "");
         fs::resize_file(at, std::uintmax_t{8} << 30);
       },
       "larger than " + bound},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
  };
}

class UnreadableFiles : public PlatformTest {
 protected:
  /// `zembu args` with its address space capped at 2 GiB and its standard input read from `input`; a
  /// run silent for kPatience is killed, a failure of the test, and shows as exit code -2.
  Output capped(const std::vector<std::string>& args, const std::string& input = "/dev/null") const {
    return home_.zembu_capped(args, input, kPatience);
  }

  /// Checks that `run` ended with a plain failure naming `what` and giving `reason`, promptly.
  static void refused(const Output& run, const std::string& what, const std::string& reason,
                      std::chrono::steady_clock::duration took) {
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(what));
    EXPECT_THAT(run.err, HasSubstr(reason));
    EXPECT_THAT(run.err, Not(HasSubstr("terminate called")));
    EXPECT_LT(took, std::chrono::seconds(10));
  }
};

TEST_F(UnreadableFiles, AFileOfTheUserThatNeverEndsOrWaitsIsAPlainFailureNamingIt) {
  const fs::path key = home_.path() / "id_key";
  struct File {
    const char* name;
    fs::path path;
    std::string bound;
    std::vector<std::string> args;  // a command that reads it
  };
  const File files[] = {
      {"the configuration", home_.config_file("config.json"), "4 MiB", {"--token", "tok", "config", "list"}},
      {"the context store", home_.config_file("context.json"), "8 MiB", {"--token", "tok", "config", "list"}},
      // The platform gives no credentials: the git wizard reads the key its variable names.
      {"the git wizard's private key", key, "1 MiB", {"--token", "tok", "data", "list", "git/a"}},
  };
  home_.set_env("DATA_STORE__GIT__URL", "ssh://git.invalid/r.git");
  home_.set_env("DATA_STORE__GIT__SSH__PRIVATE_KEY", key.string());
  for (const File& file : files) {
    for (const Shape& shape : shapes(file.bound)) {
      SCOPED_TRACE(std::string(file.name) + " as " + shape.name);
      ASSERT_TRUE(fake_->reset());
      point_at(home_, *fake_);
      refuse_grpc("/ai.v1.DataStoreService/DataStoreGetAuth", "PERMISSION_DENIED", 0);
      fs::remove(home_.config_file("context.json"));
      fs::remove(file.path);
      shape.make(file.path);
      const auto start = std::chrono::steady_clock::now();
      const Output run = capped(file.args);
      refused(run, file.path.string(), shape.reason, std::chrono::steady_clock::now() - start);
      fs::remove(file.path);
    }
  }
}

TEST_F(UnreadableFiles, ASecretFromAStandardInputThatNeverEndsIsAPlainFailure) {
  const std::vector<std::string> commands[] = {
      {"--token", "tok", "datastore", "add", "s3", "s3a", "https://s3.example", "gra", "AK",
       "--secret-key-from-stdin"},
      {"--token", "tok", "datastore", "add", "git", "ssh", "gitk", "git@git.example:r.git",
       "--private-key-from-stdin"},
      {"login", "-u", "ann", "--password-from-stdin"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.back());
    const auto start = std::chrono::steady_clock::now();
    const Output run = capped(args, "/dev/zero");
    refused(run, "standard input", "larger than 1 MiB", std::chrono::steady_clock::now() - start);
  }
  // Nothing reached the platform.
  for (const char* kind : {"grpc", "rest", "token"}) EXPECT_EQ(requests(kind).size(), 0u) << kind;
}

}  // namespace
}  // namespace zembu::e2e
