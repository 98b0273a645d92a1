// Where bytes from the platform go as they arrive: log text, a remote command's output. A writer
// may take part of what it is given; write_all insists, and treats a writer that takes nothing as
// failed rather than trying again for ever.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace zembu_common::ai::ws {

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  /// Writes the start of `bytes`: how many bytes were taken, or the error.
  virtual std::expected<std::size_t, std::error_code> write(std::string_view bytes) = 0;
  /// Pushes what was written on to its destination.
  virtual std::expected<void, std::error_code> flush() = 0;
};

/// The error of a writer that took no byte of a non-empty write.
std::error_code write_zero_error();

/// Writes all of `bytes`, a piece at a time.
std::expected<void, std::error_code> write_all(ByteWriter& writer, std::string_view bytes);

/// Writes to an open file descriptor (not owned): standard output, a terminal. A pipe whose reader
/// has gone is the error EPIPE, never the signal that would end the process.
class FdWriter final : public ByteWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::error_code> write(std::string_view bytes) override;
  /// Nothing to do: every write reached the descriptor.
  std::expected<void, std::error_code> flush() override { return {}; }

 private:
  int fd_;
};

/// Collects everything written in memory; never fails.
class BufferWriter final : public ByteWriter {
 public:
  std::expected<std::size_t, std::error_code> write(std::string_view bytes) override {
    bytes_ += bytes;
    return bytes.size();
  }
  std::expected<void, std::error_code> flush() override { return {}; }
  const std::string& bytes() const& { return bytes_; }
  std::string bytes() && { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace zembu_common::ai::ws
