// A git store over SSH whose server misbehaves, met by downloads through the built program: a server
// that takes the connection and never sends its banner, and an SSH server whose git server
// (odd_ssh_server.py) trickles its ref advertisement or never ends it, with little memory (a 2 GiB
// address space), or answers nothing to what the client wants. Each run ends with a plain failure
// naming the server and what it exceeded, at the stall time, the floor or the bound, and leaves the
// working copy as it found it; Ctrl-C ends a run waiting on a silent server at once.
//
// The servers run before a download starts and serve from the process they run in, so that the
// shortened limits time the misbehaviour itself and never a process starting on a loaded machine;
// the bounds on how long a run takes only tell a limit that ended it from one it would never reach.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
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

/// What a working copy holds that a run could change: its references, HEAD, its index and the
/// files of its working tree.
struct CopyState {
  std::string refs, head, status;
  Tree files;
  bool operator==(const CopyState&) const = default;
};

class GitSshLimits : public StoreCliTest {
 protected:
  /// A git store over SSH at `url`, whose key is the file `key`.
  static Store ssh_store(const std::string& url, const std::string& key, std::string alias = "gitstore") {
    return {.alias = std::move(alias),
            .type = "git",
            .endpoint = url,
            .credentials = {{"git_url", url}, {"private_key", read_file(key)}}};
  }
  /// The names in the working folder, hidden ones included.
  std::set<std::string> work_entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work())) names.insert(entry.path().filename().string());
    return names;
  }
  CopyState state_of(const fs::path& copy) const {
    return {git({"-C", copy.string(), "for-each-ref", "--format=%(refname) %(objectname)"}).out,
            git({"-C", copy.string(), "rev-parse", "HEAD"}).out,
            git({"-C", copy.string(), "status", "--porcelain", "--ignored"}).out, files_below(copy)};
  }
  /// A download of the main of the store `alias` into `folder`, and how long it took.
  Output download(const std::string& alias, const std::string& folder, std::chrono::seconds silence,
                  Clock::duration& took) {
    const auto start = Clock::now();
    Output down{.code = -2};
    try {
      patience_ = silence;
      down = zembu_in(work(), {"data", "download", alias, "main", folder});
    } catch (const std::runtime_error& hung) {
      ADD_FAILURE() << hung.what();
    }
    took = Clock::now() - start;
    return down;
  }
};

TEST_F(GitSshLimits, AServerThatNeverSendsItsBannerEndsTheRunAtTheStallTimeNamingIt) {
  // The stall time shortened to 2 s, as the rule of answers lets tests shorten it.
  home_.set_env("ZEMBU_ANSWER_GRACE_MS", "2000");
  const SilentServer server;
  const std::string name = "127.0.0.1:" + std::to_string(server.port());
  hand_out(ssh_store("ssh://git@" + name + "/srv/silent.git", git_peer_setting("GIT_PEER_SSH_KEY")));
  const auto before = work_entries();
  Clock::duration took{};
  const Output down = download("gitstore", "copy", std::chrono::seconds(60), took);
  EXPECT_EQ(down.code, 1) << down.err;
  EXPECT_THAT(down.err,
              HasSubstr("the server sent nothing for 2 s during the handshake with the SSH server " + name));
  EXPECT_GE(took, std::chrono::seconds(2));
  // Far below the minute of the stall time unshortened, far above the program's start.
  EXPECT_LT(took, std::chrono::seconds(40));
  // No copy, and no clone of it half made beside it.
  EXPECT_EQ(work_entries(), before);
}

TEST_F(GitSshLimits, AnAnswerOfTheGitCommandThatTricklesNeverEndsOrStopsEndsTheRunWithItsSentence) {
  // The misbehaving server, trusted and reached with a key as a user's would be, serving before the
  // clock starts; the rule's grace and stall time shortened so that a trickle and a silence are told
  // in moments, with little memory for the advertisement that never ends.
  const fs::path keys = home_.path() / "odd-ssh";
  fs::create_directories(keys);
  for (const char* key : {"host", "client"})
    ASSERT_EQ(
        run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (keys / key).string()},
                    home_.env(), {}, patience_)
            .code,
        0);
  ServerProcess odd = ServerProcess::with_port_file(
      {"/usr/bin/python3", ZEMBU_ODD_SSH_SERVER, "--host-key", (keys / "host").string(), "--client-key",
       (keys / "client.pub").string(), "--port-file", (keys / "port").string()},
      keys / "port");
  odd.await_first_byte();
  const std::string server = "127.0.0.1:" + std::to_string(odd.port());
  fs::create_directories(home_.path() / ".ssh");
  std::ofstream(home_.path() / ".ssh" / "known_hosts", std::ios::app)
      << "[127.0.0.1]:" << odd.port() << " " << read_file(keys / "host.pub");
  address_space_limit_ = std::uint64_t{2} << 30;
  home_.set_env("ZEMBU_ANSWER_GRACE_MS", "3000");
  struct Case {
    std::string repository;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"trickle", {"the ref advertisement of the git server " + server, "came slower than 1 KiB a second"}},
      {"endless", {"the ref advertisement of the git server " + server, "is larger than 64 MiB"}},
      // The advertisement whole, then nothing in answer to what the client wants.
      {"mute", {"the server sent nothing for 3 s while git-upload-pack on the SSH server " + server}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repository);
    const std::string url = "ssh://git@" + server + "/srv/" + c.repository + ".git";
    hand_out(ssh_store(url, (keys / "client").string(), c.repository));
    const auto before = work_entries();
    Clock::duration took{};
    const Output down = download(c.repository, "copy-" + c.repository, std::chrono::seconds(60), took);
    EXPECT_EQ(down.code, 1) << down.err;
    for (const std::string& part : c.says) EXPECT_THAT(down.err, HasSubstr(part));
    EXPECT_THAT(down.err, Not(HasSubstr("Out of memory")));
    // The trickle would take days, the endless advertisement for ever, the mute server until the
    // client goes: any end well within the harness's patience is the limit's.
    EXPECT_LT(took, std::chrono::seconds(120));
    EXPECT_EQ(work_entries(), before);
  }
}

TEST_F(GitSshLimits, CtrlCEndsARunWaitingOnASilentServerAtOnceAndLeavesTheCopyAsItWas) {
  const SilentServer server;
  const std::string url = "ssh://git@127.0.0.1:" + std::to_string(server.port()) + "/srv/silent.git";
  hand_out(ssh_store(url, git_peer_setting("GIT_PEER_SSH_KEY")));
  // A working copy of a repository of the peers, its remote now the silent server: the download
  // fetches from it first.
  const Store real = git_store("file", "real");
  const fs::path copy = work() / "copy";
  ASSERT_EQ(git({"clone", "-q", real.repository.string(), copy.string()}).code, 0);
  ASSERT_EQ(git({"-C", copy.string(), "remote", "set-url", "origin", url}).code, 0);
  write_file(copy / "new.txt", "not yet uploaded");
  const CopyState before = state_of(copy);

  const pid_t pid =
      spawn_program(zembu_command(work(), {"data", "download", "gitstore", "main", "copy"}), home_.env());
  ASSERT_GT(pid, 0);

  const auto connected_by = Clock::now() + ServerProcess::kStartLimit;
  while (server.accepted() == 0 && Clock::now() < connected_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server.accepted(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto interrupted = Clock::now();
  ::kill(pid, SIGINT);
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 &&
         Clock::now() - interrupted < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // At once: far sooner than the minute of the stall time that would end it otherwise, with room
  // for a loaded machine to schedule the program's exit.
  EXPECT_LT(Clock::now() - interrupted, std::chrono::seconds(15));
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 130))
      << status;
  EXPECT_EQ(state_of(copy), before);
}

}  // namespace
}  // namespace zembu::e2e
