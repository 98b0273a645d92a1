#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <zembu_common/ai/ws/writer.hpp>

namespace zembu_common::ai::ws {
namespace {

class WriteCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "write"; }
  std::string message(int) const override { return "failed to write the whole buffer"; }
};

/// While it lives, a write to a pipe whose reader has gone fails with EPIPE on this thread instead
/// of ending the process with SIGPIPE (`zembu job logs ... | head`).
class PipeSignalBlocked {
 public:
  PipeSignalBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
  }
  PipeSignalBlocked(const PipeSignalBlocked&) = delete;
  PipeSignalBlocked& operator=(const PipeSignalBlocked&) = delete;
  /// Takes back the signal the failed write raised, so that unblocking does not deliver it.
  void discard_raised() {
    if (already_pending_) return;
    const timespec now{};
    while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ~PipeSignalBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t pipe_;
  sigset_t saved_;
  bool already_pending_ = false;
};

}  // namespace

std::error_code write_zero_error() {
  static const WriteCategory category;
  return {1, category};
}

std::expected<void, std::error_code> write_all(ByteWriter& writer, std::string_view bytes) {
  while (!bytes.empty()) {
    auto taken = writer.write(bytes);
    if (!taken) return std::unexpected(taken.error());
    if (*taken == 0) return std::unexpected(write_zero_error());
    bytes.remove_prefix(std::min(*taken, bytes.size()));
  }
  return {};
}

std::expected<std::size_t, std::error_code> FdWriter::write(std::string_view bytes) {
  PipeSignalBlocked blocked;
  for (;;) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EPIPE) {
      blocked.discard_raised();
      return std::unexpected(std::error_code(EPIPE, std::system_category()));
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return std::unexpected(std::error_code(errno, std::system_category()));
    // A descriptor someone made non-blocking: wait until it takes bytes again.
    pollfd entry{fd_, POLLOUT, 0};
    ::poll(&entry, 1, -1);
  }
}

}  // namespace zembu_common::ai::ws
