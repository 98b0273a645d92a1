// A git server that refuses in the protocol, met by downloads through the built program over smart
// HTTP, SSH and git://: the peers' misbehaving server (odd-git-server), as sshd's forced command and
// serving HTTP and git:// itself, answers the advertisement and then refuses the fetch with an ERR
// line or a message on the side-band's error channel, or sends a line whose length is none; or
// serves the fetch with git itself and refuses the push. The run fails with the server's own words,
// naming the server (and, over SSH, with what the server wrote on its error output), and never with
// a broken connection or a stale text of the git library. A server that answers a push with empty
// keep-alive packets for ever holds it for the total every kept-alive answer has, and no longer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server_process.hpp"
#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// The misbehaving git server of the peers, serving HTTP or git:// on a free loopback port (its
/// `mode`, "--http" or "--daemon") until it goes.
class OddServer {
 public:
  OddServer(const std::string& mode, const fs::path& port_file, const fs::path& repos)
      : server_(zembu::testing::ServerProcess::with_port_file(
            {"/usr/bin/python3", ZEMBU_ODD_GIT_SERVER, mode, "--port-file", port_file.string(), "--repos",
             repos.string()},
            port_file)),
        port_(std::to_string(server_.port())) {}

  const std::string& port() const { return port_; }

 private:
  zembu::testing::ServerProcess server_;
  std::string port_;
};

/// How a store is reached: its store of a repository of the misbehaving server, and the server as
/// a failure names it.
struct Transport {
  std::string name;
  std::function<Store(const std::string& repository)> store;
  std::function<std::string(const std::string& repository)> server;
  /// Whether the server's error output is shown as well.
  bool error_output;
};

class GitRefusal : public StoreCliTest {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    fs::create_directories(work());
    fs::create_directories(repos());
    http_.emplace("--http", home_.path() / "http.port", repos());
    daemon_.emplace("--daemon", home_.path() / "daemon.port", repos());
  }
  void TearDown() override {
    http_.reset();
    daemon_.reset();
    StoreCliTest::TearDown();
  }
  /// Where the repositories that the server serves with git itself are.
  fs::path repos() const { return home_.path() / "repos"; }

  /// Serves a bare clone of the peers' repository as `repository`.
  void serve_clone(const std::string& repository) const {
    const fs::path served = repos() / repository;
    if (git({"clone", "-q", "--bare", git_peer_setting("GIT_PEER_FILE_URL"), served.string()}).code != 0)
      throw std::runtime_error("could not clone the peers' repository into " + served.string());
  }
  /// The commit of main in the served `repository`.
  std::string served_main(const std::string& repository) const {
    return git({"--git-dir", (repos() / repository).string(), "rev-parse", "main"}).out;
  }
  /// Downloads `repository` through `transport` as the store `alias`, into a copy named so, and adds
  /// a file to the copy: something to push.
  void changed_copy(const Transport& transport, const std::string& repository, const std::string& alias) {
    Store store = transport.store(repository);
    store.alias = alias;
    hand_out(store);
    const Output down = zembu_in(work(), {"data", "download", alias, "main", alias});
    if (down.code != 0)
      throw std::runtime_error("the download through " + transport.name + " failed: " + down.err);
    write_file(work() / alias / "new.txt", "a change to push\n");
  }

  /// The misbehaving server over smart HTTP, SSH (behind the peers' sshd) and git://.
  std::vector<Transport> transports() const {
    const std::string ssh_base = git_peer_setting("GIT_PEER_SSH_URL");
    const std::size_t at = ssh_base.find('@');
    const std::size_t path = ssh_base.find('/', at);
    const std::string ssh_server = ssh_base.substr(at + 1, path - at - 1);
    const std::string http = "http://127.0.0.1:" + http_->port() + "/";
    const std::string daemon = "127.0.0.1:" + daemon_->port();
    const std::string key = read_file(git_peer_setting("GIT_PEER_SSH_ODD_KEY"));
    const fs::path served = repos();
    return {
        {"http",
         [=](const std::string& repository) {
           return Store{
               .type = "git", .endpoint = http + repository, .credentials = {{"git_url", http + repository}}};
         },
         [=](const std::string& repository) { return http + repository; }, false},
        {"ssh",
         [=](const std::string& repository) {
           // The path of a repository of the test's, which the server serves with git itself.
           const std::string url = ssh_base.substr(0, path) + (served / repository).string();
           return Store{
               .type = "git", .endpoint = url, .credentials = {{"git_url", url}, {"private_key", key}}};
         },
         [=](const std::string&) { return ssh_server; }, true},
        {"git",
         [=](const std::string& repository) {
           const std::string url = "git://" + daemon + "/" + repository;
           return Store{.type = "git", .endpoint = url, .credentials = {{"git_url", url}}};
         },
         [=](const std::string&) { return daemon; }, false},
    };
  }

 private:
  std::optional<OddServer> http_, daemon_;
};

TEST_F(GitRefusal, TheServersOwnWordsReachTheUserOverEveryTransport) {
  struct Kind {
    std::string repository;
    /// What the failure says after "the git server <server> ", and whether the server's words are a
    /// refusal (which SSH follows with the error output).
    std::string says;
    bool refusal;
  };
  const Kind kinds[] = {
      {"refuse-err.git",
       "refused the fetch: remote error: access denied: repository refuse-err.git is read-only for you",
       true},
      {"refuse-band.git",
       "refused the fetch: remote error: fatal: refuse-band.git is being moved, try again later", true},
      {"refuse-first.git",
       "refused the fetch: remote error: access denied or repository not exported: /refuse-first.git", true},
      {"refuse-0001.git", "is malformed: a pkt-line's length reads '0001', not a length", false},
      {"refuse-0002.git", "is malformed: a pkt-line's length reads '0002', not a length", false},
      {"refuse-0003.git", "is malformed: a pkt-line's length reads '0003', not a length", false},
  };
  int n = 0;
  for (const Transport& transport : transports()) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(transport.name + " " + kind.repository);
      Store store = transport.store(kind.repository);
      store.alias = "refusing" + std::to_string(++n);
      hand_out(store);
      const std::string copy = "copy" + std::to_string(n);
      const Output down = zembu_in(work(), {"data", "download", store.alias, "main", copy});
      EXPECT_EQ(down.code, 1) << down.err;
      const std::string server = transport.server(kind.repository);
      if (kind.refusal) {
        EXPECT_THAT(down.err, HasSubstr("the git server " + server + " " + kind.says)) << down.err;
      } else {
        // A malformed line comes in the negotiation's answer, after the advertisement.
        EXPECT_THAT(down.err,
                    HasSubstr("the negotiation answer of the git server " + server + " " + kind.says))
            << down.err;
      }
      if (transport.error_output && kind.refusal) {
        EXPECT_THAT(down.err, HasSubstr("the SSH server " + server +
                                        " said on its error output: upload-pack: " + kind.repository +
                                        " refused for this key"));
      }
      EXPECT_THAT(down.err, Not(HasSubstr("early EOF")));
      EXPECT_THAT(down.err, Not(HasSubstr("was not found")));
      EXPECT_FALSE(fs::exists(work() / copy));
    }
  }
}

TEST_F(GitRefusal, APushRefusedReachesTheUserInTheServersWordsAndChangesNothing) {
  const std::string repository = "refuse-push.git";
  serve_clone(repository);
  const std::string before = served_main(repository);
  int n = 0;
  for (const Transport& transport : transports()) {
    SCOPED_TRACE(transport.name);
    const std::string alias = "pushing" + std::to_string(++n);
    changed_copy(transport, repository, alias);
    const Output up = zembu_in(work(), {"data", "upload", alias, "main", alias});
    EXPECT_EQ(up.code, 1) << up.err;
    const std::string server = transport.server(repository);
    EXPECT_THAT(up.err, HasSubstr("the git server " + server +
                                  " refused the push: remote error: pushes to refuse-push.git are closed "
                                  "for this key"))
        << up.err;
    if (transport.error_output) {
      EXPECT_THAT(up.err, HasSubstr("the SSH server " + server +
                                    " said on its error output: receive-pack: refuse-push.git is closed for "
                                    "this key"));
    }
    EXPECT_THAT(up.err, Not(HasSubstr("early EOF")));
    EXPECT_EQ(served_main(repository), before);
  }
}

TEST_F(GitRefusal, APushWhoseReportIsOnlyKeptAliveEndsAtTheTotalOverEveryTransport) {
  using namespace std::chrono_literals;
  const std::string repository = "keepalive-push.git";
  serve_clone(repository);
  const std::string before = served_main(repository);
  // The program may say nothing while it waits on the server: the total bounds that, not the
  // harness.
  patience_ = 300s;
  int n = 0;
  for (const Transport& transport : transports()) {
    SCOPED_TRACE(transport.name);
    const std::string alias = "kept" + std::to_string(++n);
    changed_copy(transport, repository, alias);
    home_.set_env("ZEMBU_ANSWER_KEPT_ALIVE_MS", "8000");
    const auto start = std::chrono::steady_clock::now();
    const Output up = zembu_in(work(), {"data", "upload", alias, "main", alias});
    const auto took = std::chrono::steady_clock::now() - start;
    home_.set_env("ZEMBU_ANSWER_KEPT_ALIVE_MS", "");
    EXPECT_EQ(up.code, 1) << up.err;
    EXPECT_THAT(up.err,
                HasSubstr("the server sent only empty keep-alive packets for 8 s during the push report "
                          "of the git server " +
                          transport.server(repository) + ": its result never began"))
        << up.err;
    EXPECT_THAT(up.err, Not(HasSubstr("early EOF")));
    // Held for the total, then no longer than a loaded machine could stretch it.
    EXPECT_GE(took, 8s);
    EXPECT_LT(took, 240s);
    EXPECT_EQ(served_main(repository), before);
  }
}

}  // namespace
}  // namespace zembu::e2e
