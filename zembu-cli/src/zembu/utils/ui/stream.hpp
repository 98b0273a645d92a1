// The printer's writers on standard output and standard error.
//
// One rule decides colour for every writer of the program, each stream on its own: colour only
// when the stream is a terminal, --no-color is not given and NO_COLOR is unset or empty. The entry
// path applies it once with set_colours(). While a stream's colour is off, its writer removes every
// escape sequence and every control character but the line feed from what it writes, so tables,
// descriptions, status lines, help pages and banners come out plain in a pipe or a file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <descriptor/writer.hpp>
#include <string>
#include <string_view>

namespace zembu::utils::ui::printer {

/// Whether what is written to the file descriptor `fd` may be coloured: `fd` is a terminal,
/// `no_color_option` (--no-color) is off and NO_COLOR is unset or empty.
bool colour_for(int fd, bool no_color_option);
/// Sets the run's colour of standard output and of standard error; the entry path calls it once,
/// before any command runs.
void set_colours(bool out, bool err);
/// Turns colour off (or on) for both streams.
void set_no_color(bool off);

/// A writer on one of the process's streams. Each write is filtered on its own when colour is off,
/// masked on standard error (zembu_common::log::mask_line), and reaches the stream whole: the
/// stream is flushed whenever a piece holds a line end.
class PrinterStream final : public descriptor::Writer {
 public:
  /// A writer on `stream` that passes escape sequences through when `colour` is set.
  PrinterStream(std::FILE* stream, bool colour) : stream_(stream), colour_(colour) {}

  descriptor::Result write(std::string_view text) override;
  /// Writes `bytes` unfiltered.
  descriptor::Result write_raw(std::string_view bytes);
  descriptor::Result flush();
  bool colour() const { return colour_; }

 private:
  std::FILE* stream_;
  bool colour_;
};

/// A writer for one table or description on a PrinterStream: each piece is filtered on its own,
/// exactly as the stream would, but the pieces are gathered and handed on in large chunks, with a
/// single flush at finish(). A table of a hundred rows costs a few writes, not one per line, and
/// still reaches the terminal whole as soon as it is done. Nothing fails before a chunk is handed
/// on; the error of the first chunk that could not be written is returned from then on.
class BatchedStream final : public descriptor::Writer {
 public:
  explicit BatchedStream(PrinterStream& out) : out_(out) {}

  descriptor::Result write(std::string_view text) override;
  /// Writes what is gathered and flushes the stream.
  descriptor::Result finish();

 private:
  static constexpr std::size_t kChunk = 64 * 1024;

  PrinterStream& out_;
  std::string pending_;
  descriptor::Result failed_;
};

/// The filtering writer on standard output, following the run's colour choice.
PrinterStream stdout_();
/// The filtering writer on standard error, following the run's colour choice.
PrinterStream stderr_();

}  // namespace zembu::utils::ui::printer
