// git at a git:// address, the git daemon's protocol, through a transport of the program's own.
//
// libgit2's own transport for it connects in blocking mode and reads with no limit: a daemon that
// never answers holds the operation for ever, and an advertisement that never ends fills memory.
// This one connects its own socket (socket_wait.hpp) and holds the daemon's answers to the rules the
// SSH transport holds the git command's output to: the pkt-line meter (pkt_meter.hpp) bounds the ref
// advertisement, the negotiation and a push's report, the pack runs with the stall time only, every
// wait ends at the rule's stall time without a byte (utils::answer_pace) and within a tick of a stop
// of the operation's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/data/git/handles.hpp>

namespace zembu_common::data::git {

/// Makes libgit2 reach every git:// address through this transport. Once for the process; every
/// later call answers as the first did.
GitResult<void> register_git_daemon_transport();

/// Where a git:// address leads: git://host[:port]/path, an IPv6 host in brackets.
struct GitDaemonAddress {
  /// The host as the address writes it (an IPv6 one in its brackets), and without them.
  std::string authority_host;
  std::string host;
  int port = 9418;
  /// The path as the daemon is asked for it: as written, "/~user/x" read as "~user/x".
  std::string path;
  bool operator==(const GitDaemonAddress&) const = default;
};

/// The address `url` names; nothing when it is no git:// address with a host and a path.
std::optional<GitDaemonAddress> parse_git_daemon_address(std::string_view url);

/// The request that starts `program` (git-upload-pack, git-receive-pack) on the daemon: one
/// pkt-line "<program> <path>\0host=<host>\0", the host as the address writes it, without its port,
/// as the git library itself asks.
std::string git_daemon_request(std::string_view program, const GitDaemonAddress& address);

/// How the daemon is named in failures: "host:port", an IPv6 host in brackets.
std::string git_daemon_server_name(const GitDaemonAddress& address);

}  // namespace zembu_common::data::git
