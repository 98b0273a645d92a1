// The request the git:// transport opens a conversation with, byte for byte as the git library's
// own transport sends it, and the name of the daemon in failures.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <zembu_common/data/git/git_daemon_transport.hpp>

namespace zembu_common::data::git {
namespace {

using namespace std::string_literals;

TEST(GitDaemonRequest, EachAddressAsksForItsPathAndHostAsTheGitLibraryAsks) {
  struct Case {
    std::string url;
    std::string program;
    std::optional<std::string> request;
    std::string server;
  };
  const Case cases[] = {
      {"git://example.com/srv/repo.git", "git-upload-pack",
       "0033git-upload-pack /srv/repo.git\0host=example.com\0"s, "example.com:9418"},
      // The port is where to connect, not part of the host the daemon is told.
      {"GIT://127.0.0.1:9999/r.git", "git-receive-pack", "002bgit-receive-pack /r.git\0host=127.0.0.1\0"s,
       "127.0.0.1:9999"},
      // A path below a user's home, and one sent as written.
      {"git://h/~ann/r.git", "git-upload-pack", "0026git-upload-pack ~ann/r.git\0host=h\0"s, "h:9418"},
      {"git://h/a%20b.git", "git-upload-pack", "0026git-upload-pack /a%20b.git\0host=h\0"s, "h:9418"},
      {"git://[::1]:9419/r.git", "git-upload-pack", "0026git-upload-pack /r.git\0host=[::1]\0"s,
       "[::1]:9419"},
      // No path, no host, a port that is none, another scheme.
      {"git://example.com", "git-upload-pack", std::nullopt, ""},
      {"git://example.com/", "git-upload-pack", std::nullopt, ""},
      {"git:///r.git", "git-upload-pack", std::nullopt, ""},
      {"git://h:0/r.git", "git-upload-pack", std::nullopt, ""},
      {"git://h:x/r.git", "git-upload-pack", std::nullopt, ""},
      {"git://[::1/r.git", "git-upload-pack", std::nullopt, ""},
      {"ssh://h/r.git", "git-upload-pack", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto address = parse_git_daemon_address(c.url);
    ASSERT_EQ(address.has_value(), c.request.has_value());
    if (!address) continue;
    EXPECT_EQ(git_daemon_request(c.program, *address), *c.request);
    EXPECT_EQ(git_daemon_server_name(*address), c.server);
  }
}

}  // namespace
}  // namespace zembu_common::data::git
