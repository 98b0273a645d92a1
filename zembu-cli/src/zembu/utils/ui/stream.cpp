/*
 * Sends the printer's text to the C streams stdout and stderr. stdout_() and stderr_() copy the
 * current colour flag into each writer they build, so a later set_colours() reaches only writers
 * built after it. Both kinds of writer end in PrinterStream::write_raw(): one call at a time, or
 * in gathered chunks through BatchedStream, whose finish() must run for the last piece to come
 * out.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <descriptor/ansi.hpp>
#include <string>
#include <system_error>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_common/log/mask.hpp>

namespace zembu::utils::ui::printer {
namespace {

std::atomic<bool> out_colour{true};
std::atomic<bool> err_colour{true};

descriptor::Result stream_error() {
  // Callers clear errno first, so zero here means the call failed without giving a reason. EIO
  // stands in, because an error code of 0 reads as no error.
  int code = errno ? errno : EIO;
  return std::unexpected(std::error_code(code, std::system_category()));
}

}  // namespace

bool colour_for(int fd, bool no_color_option) {
  const char* variable = std::getenv("NO_COLOR");
  return !no_color_option && (variable == nullptr || *variable == '\0') && isatty(fd) == 1;
}

void set_colours(bool out, bool err) {
  out_colour.store(out, std::memory_order_relaxed);
  err_colour.store(err, std::memory_order_relaxed);
}

void set_no_color(bool off) {
  set_colours(!off, !off);
}

descriptor::Result PrinterStream::write(std::string_view text) {
  // Standard error tells what the run was refused and warned of, which may quote what it holds: it
  // shows what the log shows, the run's secrets masked.
  std::string masked;
  // The view now points into `masked`, which is declared outside the branch so that it outlives
  // the write below.
  if (stream_ == stderr) text = masked = zembu_common::log::mask_line(text);
  if (colour_) return write_raw(text);
  return write_raw(descriptor::strip_ansi(text, descriptor::Keep::LineFeed));
}

descriptor::Result BatchedStream::write(std::string_view text) {
  if (!failed_) return failed_;
  if (out_.colour())
    pending_ += text;
  else
    descriptor::append_stripped(pending_, text, descriptor::Keep::LineFeed);
  // The buffer goes out whole, not cut at kChunk: 65,530 bytes gathered plus a piece of 10 hands
  // on 65,540.
  if (pending_.size() >= kChunk) {
    failed_ = out_.write_raw(pending_);
    pending_.clear();
  }
  return failed_;
}

descriptor::Result BatchedStream::finish() {
  if (!failed_) return failed_;
  failed_ = out_.write_raw(pending_);
  pending_.clear();
  if (!failed_) return failed_;
  return out_.flush();
}

descriptor::Result PrinterStream::write_raw(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) return stream_error();
  if (bytes.find('\n') != std::string_view::npos) return flush();
  return {};
}

descriptor::Result PrinterStream::flush() {
  errno = 0;
  if (std::fflush(stream_) != 0) return stream_error();
  return {};
}

PrinterStream stdout_() {
  return PrinterStream(stdout, out_colour.load(std::memory_order_relaxed));
}
PrinterStream stderr_() {
  return PrinterStream(stderr, err_colour.load(std::memory_order_relaxed));
}

}  // namespace zembu::utils::ui::printer
