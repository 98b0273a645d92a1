// A server whose every answer is too big to hold: a plain HTTP server on 127.0.0.1 that answers any
// request with one status and a body that runs on, announced as 2 GiB or with no end at all, for as
// long as the client reads, or a byte at a time; or with a head that never ends, at once or a few
// bytes at a time; or with nothing at all, or nothing past its head. It shows what the program
// does with an answer it cannot keep whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zembu::e2e {

class EndlessHost {
 public:
  /// How the body runs on, or the head before it.
  enum class Body {
    two_gib,       // Content-Length: 2 GiB, all of it sent
    endless,       // no length: it ends only when the connection does
    chunked,       // chunk after chunk, never the last one
    gzip,          // compressed: gzip of deflate blocks, never the final one
    endless_line,  // the head: one header line without end, no body ever comes
    endless_head,  // the head: short header lines without end, no body ever comes
    trickle,       // Content-Length: 1 TiB, one byte every half second
    head_trickle,  // the head: one header line without end, four bytes every half second
    interim,       // "100 Continue" heads, one every half second, never the answer's own
    silent,        // nothing at all: the request is read and never answered
    silent_body,   // the head at once, Content-Length: 100, then nothing
  };
  /// Listens on a free port of 127.0.0.1 and answers `status` with `body`.
  EndlessHost(int status, Body body);
  ~EndlessHost();
  EndlessHost(const EndlessHost&) = delete;
  EndlessHost& operator=(const EndlessHost&) = delete;

  /// "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;

 private:
  void serve();
  void answer(int connection) const;
  /// Sends all of `bytes`; false once the client is gone or the host stops.
  bool send_whole(int connection, std::string_view bytes) const;

  int status_;
  Body body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> answering_;
  std::thread thread_;
};

}  // namespace zembu::e2e
