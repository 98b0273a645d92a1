// The socket of a git transport that speaks to its server itself (SSH, the git daemon's protocol):
// connected without blocking, and every wait on it a poll of a short tick, so that the stop token of
// the operation's thread ends it within a tick and no wait goes past its deadline.
#pragma once

#include <chrono>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

namespace zembu_common::data::git::socket_wait {

using Clock = std::chrono::steady_clock;
/// How often a wait looks at the stop token and the clocks.
inline constexpr std::chrono::milliseconds kTick{100};

/// Why a socket step failed, in a sentence naming the server.
using Failure = std::string;

/// "the operation with {server} was stopped": `server` as the sentences name it ("the SSH server
/// host:port").
Failure stopped(std::string_view server);

/// Whether `fd` became ready for `events` before `deadline` (false when it did not); fails at a
/// stop of `stop`.
std::expected<bool, Failure> wait_until(int fd, short events, Clock::time_point deadline,
                                        const std::stop_token& stop, std::string_view server);

/// A non-blocking socket connected to `host` at `port`: the name looked up and the connection made
/// within the connect time of utils::http_client::Waits, each address of the name tried in turn;
/// fails at a stop of `stop`. The caller closes it.
std::expected<int, Failure> connect(std::string_view host, int port, const std::stop_token& stop,
                                    std::string_view server);

/// How a server is named in failures: "host:port", an IPv6 host in brackets.
std::string server_name(std::string_view host, int port);

}  // namespace zembu_common::data::git::socket_wait
