// A relay between the program and a server on 127.0.0.1 that can go silent the way a server that
// hangs does, or a NAT that forgot the connection (nothing passes either way), or stop reading the
// way a stuck server does (what it sends still passes): from a chosen moment on, and the connection
// is never closed. The connections after it are passed on faithfully, so a client
// that connects again reaches the server.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zembu::e2e {

class SilentRelay {
 public:
  /// How a silent connection treats what the client sends.
  enum class Silence {
    swallow,  // nothing passes: what either side sends is taken and dropped
    stall,    // the client's bytes are never read, so its writes wait once the buffers are full;
              // the server's still pass
  };
  /// Listens on a free port of 127.0.0.1 and passes every connection on to `target_port` there.
  /// The first connection goes silent once the server has sent it `marker` (that piece still
  /// passes).
  SilentRelay(int target_port, std::string marker, Silence silence = Silence::swallow);
  ~SilentRelay();
  SilentRelay(const SilentRelay&) = delete;
  SilentRelay& operator=(const SilentRelay&) = delete;

  int port() const { return port_; }
  /// Connections accepted so far.
  int connections() const { return accepted_; }
  /// Bytes the client sent on the first connection after it went silent.
  std::size_t swallowed_from_client() const { return swallowed_from_client_; }

 private:
  void serve();
  void pass(int client, bool first);

  int target_port_;
  std::string marker_;
  Silence silence_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<std::size_t> swallowed_from_client_{0};
  std::mutex lock_;
  std::vector<std::thread> passing_;
  std::thread thread_;
};

}  // namespace zembu::e2e
