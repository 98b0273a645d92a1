// How the SSH transport of the git back end reads an SSH address, and the command line it has the
// server run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <zembu_common/data/git/ssh_transport.hpp>

namespace zembu_common::data::git {
namespace {

// URLs with a scheme and the short host:path form are read by different rules. With a scheme,
// user, password and path are percent-decoded, so p%40ss becomes p@ss, the port defaults to 22,
// and the path keeps its leading slash unless a home folder follows, so /~ann/r.git becomes
// ~ann/r.git. In the short form the text after the colon is path and never a port, and it is kept
// as written. Brackets around an IPv6 host are dropped in both.
TEST(SshAddress, EveryFormLibgit2TakesForSshIsReadAsItReadsIt) {
  struct Case {
    std::string url;
    std::optional<SshAddress> address;
  };
  const Case cases[] = {
      {"ssh://git@example.com/srv/repo.git",
       SshAddress{"example.com", 22, "git", std::nullopt, "/srv/repo.git"}},
      {"SSH://example.com:2222/repo.git",
       SshAddress{"example.com", 2222, std::nullopt, std::nullopt, "/repo.git"}},
      {"ssh+git://u:p%40ss@h/r", SshAddress{"h", 22, "u", "p@ss", "/r"}},
      {"git+ssh://h/~ann/r.git", SshAddress{"h", 22, std::nullopt, std::nullopt, "~ann/r.git"}},
      {"ssh://[::1]:22022/a%20b.git", SshAddress{"::1", 22022, std::nullopt, std::nullopt, "/a b.git"}},
      {"ssh://a%40b@h/r", SshAddress{"h", 22, "a@b", std::nullopt, "/r"}},
      {"git@example.com:team/repo.git", SshAddress{"example.com", 22, "git", std::nullopt, "team/repo.git"}},
      {"example.com:~/repo.git", SshAddress{"example.com", 22, std::nullopt, std::nullopt, "~/repo.git"}},
      {"u@[fe80::1]:r.git", SshAddress{"fe80::1", 22, "u", std::nullopt, "r.git"}},
      // No path, no host, a port that is none.
      {"ssh://example.com", std::nullopt},
      {"ssh:///repo.git", std::nullopt},
      {"ssh://h:0/r", std::nullopt},
      {"ssh://h:99999/r", std::nullopt},
      {"ssh://h:22x/r", std::nullopt},
      {"example.com:", std::nullopt},
      {"u@:path", std::nullopt},
      {"no-colon-at-all", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_ssh_address(c.url), c.address) << c.url;
}

// The path goes between single quotes, inside which a POSIX shell expands nothing, so $(id) and
// backquotes pass as they are. A quote or an exclamation mark closes the quoting, is written after
// a backslash, and opens it again: it's becomes 'it'\''s'.
TEST(SshCommand, ThePathIsOneWordForTheServersShellWhateverItHolds) {
  struct Case {
    std::string path;
    std::string command;
  };
  const Case cases[] = {
      {"/srv/repo.git", "git-upload-pack '/srv/repo.git'"},
      {"~ann/a b.git", "git-upload-pack '~ann/a b.git'"},
      {"/it's.git", R"(git-upload-pack '/it'\''s.git')"},
      {"/x!y;$(id)`id`", R"(git-upload-pack '/x'\!'y;$(id)`id`')"},
  };
  for (const Case& c : cases) EXPECT_EQ(ssh_command("git-upload-pack", c.path), c.command) << c.path;
}

// Without the brackets the colons of ::1 would run into the one before the port.
TEST(SshServerName, AnIpv6HostIsBracketed) {
  EXPECT_EQ(ssh_server_name(SshAddress{"example.com", 22, std::nullopt, std::nullopt, "/r"}),
            "example.com:22");
  EXPECT_EQ(ssh_server_name(SshAddress{"::1", 2222, std::nullopt, std::nullopt, "/r"}), "[::1]:2222");
}

}  // namespace
}  // namespace zembu_common::data::git
