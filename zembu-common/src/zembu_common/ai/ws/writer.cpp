#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <zembu_common/ai/ws/writer.hpp>

namespace zembu_common::ai::ws {
namespace {

class WriteCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "write"; }
  std::string message(int) const override { return "failed to write the whole buffer"; }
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
  for (;;) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return std::unexpected(std::error_code(errno, std::system_category()));
    // A descriptor someone made non-blocking: wait until it takes bytes again.
    pollfd entry{fd_, POLLOUT, 0};
    ::poll(&entry, 1, -1);
  }
}

}  // namespace zembu_common::ai::ws
