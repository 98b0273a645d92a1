/*
 * Computes MD5 digests with OpenSSL over byte strings and files. Bytes flow through Md5:
 * construction starts a computation, update feeds it any number of times, and finish or finish_hex
 * ends it once. md5_file feeds it from a file in pieces, and PathHasher and default_segments_md5
 * build on that one byte range at a time. File system failures come back as text, while OpenSSL
 * failures go to fatal.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <zembu_common/utils/digest.hpp>
#include <zembu_common/utils/fatal.hpp>

namespace zembu_common::utils::digest {

namespace {

constexpr std::size_t kPiece = 1024 * 1024;

/// "<what> <path>: <the system's text of errno>".
std::string failure(std::string_view what, const std::filesystem::path& path) {
  // Reads errno, so it must run right after the failing call, before another call can change it.
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

/// Closes a file descriptor when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Defined here so that the header needs no OpenSSL type.
struct Md5::State {
  EVP_MD_CTX* context = nullptr;
};

Md5::Md5() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_md5(), nullptr) != 1)
    fatal("unable to start an MD5 digest");
}

// Must stand after State is complete, since destroying state_ needs the full type.
Md5::~Md5() {
  EVP_MD_CTX_free(state_->context);
}

void Md5::update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1)
    fatal("unable to compute an MD5 digest");
}

std::array<unsigned char, 16> Md5::finish() {
  std::array<unsigned char, 16> digest{};
  unsigned int size = 0;
  // OpenSSL accepts no further updates on the context after this call, so a second digest needs a
  // new Md5.
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &size) != 1 || size != digest.size())
    fatal("unable to compute an MD5 digest");
  return digest;
}

std::string Md5::finish_hex() {
  const auto digest = finish();
  return lower_hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

std::string md5_hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes);
  return md5.finish_hex();
}

std::string lower_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps both indexes within 0 to 15: byte 0xAF gives 10 and 15, hence "af". A
  // negative char would index before the table.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::expected<std::string, std::string> md5_file(const std::filesystem::path& path,
                                                 std::optional<ByteRange> range,
                                                 const std::function<void(std::uint64_t)>& on_read) {
  // Not waited on should a FIFO have taken the file's place: its read ends or fails at once.
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return std::unexpected(failure("cannot open", path));
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::uint64_t offset = range ? range->offset : 0;
  // Without a range the limit is out of reach, so the end of the file stops the loop.
  std::uint64_t left = range ? range->length : UINT64_MAX;
  if (offset > 0 && ::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return std::unexpected(failure("cannot seek in", path));
  // One piece of memory, whatever the size of the file.
  auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  Md5 md5;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
    const ssize_t got = ::read(file.fd, buffer.get(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(failure("cannot read", path));
    }
    // End of file before the range is used up is no error; the digest covers what was read.
    if (got == 0) break;
    md5.update({buffer.get(), static_cast<std::size_t>(got)});
    // Counts what arrived, not what was asked for, because read may return less than `want`.
    left -= static_cast<std::uint64_t>(got);
    if (on_read) on_read(static_cast<std::uint64_t>(got));
  }
  return md5.finish_hex();
}

std::expected<std::uint64_t, std::string> PathHasher::size() const {
  struct stat st {};
  // Looks the path up afresh, as md5 does, so a file replaced between the two calls can give a
  // size and digest that do not belong together.
  if (::stat(path_.c_str(), &st) != 0) return std::unexpected(failure("cannot read the size of", path_));
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::string, std::string> PathHasher::md5(std::optional<ByteRange> range) const {
  return md5_file(path_, range);
}

std::expected<std::vector<std::string>, std::string> default_segments_md5(const LocalFileHasher& file) {
  auto size = file.size();
  if (!size) return std::unexpected(std::move(size.error()));
  std::vector<std::string> digests;
  // The size is taken once. For 250 MiB the offsets are 0, 100 and 200 MiB; the last range asks
  // for 100 MiB but covers the 50 that remain.
  for (std::uint64_t offset = 0; offset < *size; offset += kDefaultSegmentSize) {
    auto digest = file.md5(ByteRange{offset, kDefaultSegmentSize});
    if (!digest) return std::unexpected(std::move(digest.error()));
    digests.push_back(std::move(*digest));
  }
  return digests;
}

}  // namespace zembu_common::utils::digest
