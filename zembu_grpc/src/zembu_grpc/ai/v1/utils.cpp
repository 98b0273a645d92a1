#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <zembu_grpc/ai/v1/utils.hpp>
#include <zembu_grpc/platform.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc::ai::v1::utils {

std::string expand_leading_tilde(std::string text, const std::optional<std::filesystem::path>& home) {
  bool leading = text == "~" || text.starts_with("~/") || text.starts_with("~\\");
  if (!leading || !home) return text;
  return home->string() + text.substr(1);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  // Only regular files: a FIFO or a device such as /dev/zero named as a key would block or never
  // end. O_NONBLOCK keeps the open itself from waiting on a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  char chunk[8192];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      content.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;  // EISDIR for a directory
      break;
    }
  }
  ::close(fd);
  if (!ok || !is_valid_utf8(content)) return std::nullopt;
  return content;
}

std::string file_content_or_string(std::string text) {
  std::string expanded = expand_leading_tilde(std::move(text), platform::home_dir());
  if (auto content = read_utf8_file(expanded)) return std::move(*content);
  return expanded;
}

}  // namespace zembu_grpc::ai::v1::utils
