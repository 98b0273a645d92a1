// TCP keepalive on every connection the program opens. A peer that vanished without a word (a NAT
// or load balancer that forgot the connection, a machine switched off) leaves the connection open
// for ever on this side; with keepalive the kernel probes a connection idle for half a minute and
// fails it once the probes go unanswered for about a minute more, even while the program waits on
// it with no time limit of its own.
#pragma once

#include <chrono>

namespace zembu_common::utils::keepalive {

/// Idle time before the first probe.
inline constexpr std::chrono::seconds kIdle{30};
/// Time between probes.
inline constexpr std::chrono::seconds kInterval{15};
/// Unanswered probes after which the connection fails.
inline constexpr int kProbes = 4;

/// Turns keepalive on for the socket `fd` with the times above; false when the system refused.
bool enable(int fd);

}  // namespace zembu_common::utils::keepalive
