// git over SSH through a transport of the program's own, registered with libgit2 for every SSH
// address (ssh://, ssh+git://, git+ssh:// and the "user@host:path" form).
//
// libgit2's own SSH transport speaks SSH through libssh2 on a socket it connects in blocking mode,
// with no limit anywhere: a server that never sends its banner, or stops in the middle of an answer,
// holds the operation until the server gives up, and nothing stops it but killing the program. This
// one connects its own socket and runs libssh2 on it without blocking, every wait a poll of a short
// tick, so that each step is held to the rule every other answer of the program is held to
// (utils::answer_pace):
//   - the name lookup and the connection: the connect time of utils::http_client::Waits;
//   - every wait for the server, the banner, the handshake, the authentication and the channel
//     included: the rule's stall time without a byte ends it, naming the server and the step;
//   - everything before the server's git command answers (handshake, authentication, the opening of
//     the channel) must come at the rule's floor once its grace has passed, and is read up to 1 MiB;
//   - the git command's output through the pkt-line meter (pkt_meter.hpp): the ref advertisement,
//     the negotiation and a push's report with their size bounds (and the floor, but the report),
//     the pack with the stall time only; what the server sends beside that output, no more than
//     the SSH framing of it takes (libssh2 would keep messages it does not know without end);
//   - the stop token of the operation's thread (utils::task::current_stop_token) ends any wait
//     within a tick.
// The SSH agent, reached on a socket of libssh2's own, gets the same stall time and stop.
//
// The host key is judged by the operation's certificate callback (RemoteSession::certificate), and
// the credentials are those its credentials callback answers: a user name, a user name and password,
// a private key file, or the SSH agent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/data/git/handles.hpp>

namespace zembu_common::data::git {

/// Makes libgit2 reach every SSH address through this transport. Once for the process; every later
/// call answers as the first did.
GitResult<void> register_ssh_transport();

/// Where an SSH address leads, as libgit2 reads it: ssh://[user[:password]@]host[:port]/path (and
/// its ssh+git:// and git+ssh:// spellings), or [user@]host:path.
struct SshAddress {
  std::string host;
  int port = 22;
  std::optional<std::string> user;
  std::optional<std::string> password;
  /// The repository's path as the server's command names it: percent-decoded, "/~user/x" read as
  /// "~user/x" (a path below a user's home).
  std::string path;
  bool operator==(const SshAddress&) const = default;
};

/// The address `url` names; nothing when it names no host or no path.
std::optional<SshAddress> parse_ssh_address(std::string_view url);

/// The command line the server runs for the git command `program` on `path`: the program, then the
/// path in single quotes, each quote and "!" of it written as git writes them ('\'' and '\!'), so
/// that the server's shell reads the path as one word whatever it holds.
std::string ssh_command(std::string_view program, std::string_view path);

/// How the server is named in failures: "host:port", an IPv6 host in brackets.
std::string ssh_server_name(const SshAddress& address);

}  // namespace zembu_common::data::git
