// A git store at a git:// address, met through the built program: a real git daemon that the test
// starts on a free loopback port serves a download and an upload; a daemon that takes the connection
// and never answers ends the run at the stall time, and one whose ref advertisement never ends ends
// it past its bound, with little memory (a 2 GiB address space). Each failure names the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "server_process.hpp"
#include "silent_server.hpp"
#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Clock = std::chrono::steady_clock;
using zembu::testing::ServerProcess;
using zembu::testing::SilentServer;

constexpr const char* kGitDaemon = "/usr/lib/git-core/git-daemon";

/// A loopback port free when asked.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class GitDaemon : public StoreCliTest {
 protected:
  /// A git store at `url`, which needs no credentials.
  static Store daemon_store(const std::string& url, std::string alias = "gitstore") {
    return {.alias = std::move(alias), .type = "git", .endpoint = url, .credentials = {{"git_url", url}}};
  }
  Output run(const std::vector<std::string>& args, Clock::duration& took) {
    const auto start = Clock::now();
    Output result{.code = -2};
    try {
      patience_ = std::chrono::seconds(60);
      result = zembu_in(work(), args);
    } catch (const std::runtime_error& hung) {
      ADD_FAILURE() << hung.what();
    }
    took = Clock::now() - start;
    return result;
  }
};

TEST_F(GitDaemon, ADownloadAndAnUploadGoThroughARealGitDaemon) {
  ASSERT_TRUE(fs::exists(kGitDaemon)) << "scripts/install-deps.sh --tests installs git, which has it";
  const Store file = git_store("file");
  const int port = free_port();
  const fs::path base = file.repository.parent_path();
  const ServerProcess daemon = ServerProcess::listening_on(
      {kGitDaemon, "--export-all", "--enable=receive-pack", "--reuseaddr", "--listen=127.0.0.1",
       "--port=" + std::to_string(port), "--base-path=" + base.string(), base.string()},
      port);
  Store store =
      daemon_store("git://127.0.0.1:" + std::to_string(port) + "/" + file.repository.filename().string());
  hand_out(store);
  fs::create_directories(work());

  Clock::duration took{};
  const Output down = run({"data", "download", store.alias, "main", "copy"}, took);
  ASSERT_EQ(down.code, 0) << down.err;
  const std::string seed_readme = read_file(work() / "copy/README.md");
  ASSERT_FALSE(seed_readme.empty());

  write_file(work() / "copy/README.md", seed_readme + "changed over git://\n");
  write_file(work() / "copy/data/new.txt", "new file\n");
  const Output up = run({"data", "upload", store.alias, "main", "copy"}, took);
  ASSERT_EQ(up.code, 0) << up.err;

  const fs::path check = work() / "check";
  ASSERT_EQ(git({"clone", "-q", "-b", "main", file.repository.string(), check.string()}).code, 0);
  EXPECT_EQ(read_file(check / "README.md"), seed_readme + "changed over git://\n");
  EXPECT_EQ(read_file(check / "data/new.txt"), "new file\n");
}

TEST_F(GitDaemon, ADaemonThatNeverAnswersEndsTheRunAtTheStallTimeNamingIt) {
  // The stall time shortened to 2 s, as the rule of answers lets tests shorten it.
  home_.set_env("ZEMBU_ANSWER_GRACE_MS", "2000");
  const SilentServer server;
  const std::string name = "127.0.0.1:" + std::to_string(server.port());
  hand_out(daemon_store("git://" + name + "/silent.git"));
  fs::create_directories(work());
  Clock::duration took{};
  const Output down = run({"data", "download", "gitstore", "main", "copy"}, took);
  EXPECT_EQ(down.code, 1) << down.err;
  EXPECT_THAT(down.err,
              HasSubstr("the server sent nothing for 2 s while git-upload-pack on the git server " + name));
  EXPECT_GE(took, std::chrono::seconds(2));
  // Far below the minute of the stall time unshortened, far above the program's start.
  EXPECT_LT(took, std::chrono::seconds(40));
  EXPECT_FALSE(fs::exists(work() / "copy"));
}

TEST_F(GitDaemon, AnAdvertisementThatNeverEndsEndsTheRunPastItsBoundWithLittleMemory) {
  address_space_limit_ = std::uint64_t{2} << 30;
  fs::create_directories(work());
  const fs::path port_file = home_.path() / "endless.port";
  const ServerProcess server = ServerProcess::with_port_file(
      {"/usr/bin/python3", ZEMBU_GIT_DAEMON_ENDLESS, "--port-file", port_file.string()}, port_file);
  const std::string name = "127.0.0.1:" + std::to_string(server.port());
  hand_out(daemon_store("git://" + name + "/endless.git"));
  Clock::duration took{};
  const Output down = run({"data", "download", "gitstore", "main", "copy"}, took);
  EXPECT_EQ(down.code, 1) << down.err;
  EXPECT_THAT(down.err, HasSubstr("the ref advertisement of the git server " + name));
  EXPECT_THAT(down.err, HasSubstr("is larger than 64 MiB"));
  EXPECT_THAT(down.err, Not(HasSubstr("Out of memory")));
  // An advertisement without end: any end within the harness's patience is the bound's.
  EXPECT_LT(took, std::chrono::seconds(120));
  EXPECT_FALSE(fs::exists(work() / "copy"));
}

}  // namespace
}  // namespace zembu::e2e
