// A second host for the tests of redirects: a plain HTTP server on 127.0.0.2, another origin than
// every server on 127.0.0.1, that answers each request with one fixed body and keeps every byte it
// was sent, so that a test sees whatever a redirect would have carried there.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace zembu::e2e {

/// A socket listening on a free port of the IPv4 `address`, and that port; throws when there is none.
std::pair<int, int> listen_on_free_port(const char* address);

class OtherHost {
 public:
  /// Listens on a free port of 127.0.0.2 and answers 200 with `body` (of `content_type`).
  explicit OtherHost(std::string body = "{}", std::string content_type = "application/json");
  ~OtherHost();
  OtherHost(const OtherHost&) = delete;
  OtherHost& operator=(const OtherHost&) = delete;

  /// "http://127.0.0.2:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  /// Every byte received so far, the requests one after the other.
  std::string received() const;

 private:
  void serve();
  void answer(int connection);

  std::string body_;
  std::string content_type_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::string received_;
  std::thread thread_;
};

}  // namespace zembu::e2e
