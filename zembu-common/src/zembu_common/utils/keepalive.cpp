/*
 * Sets the keepalive switch, then the idle time, interval and probe count, each passed as the int
 * setsockopt expects; the first refusal ends the chain, so false can still leave earlier options
 * set.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <zembu_common/utils/keepalive.hpp>

namespace zembu_common::utils::keepalive {

bool enable(int fd) {
  const int on = 1;
  const int idle = static_cast<int>(kIdle.count());
  const int interval = static_cast<int>(kInterval.count());
  const int probes = kProbes;
  return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0;
}

}  // namespace zembu_common::utils::keepalive
