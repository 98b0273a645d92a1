// The printer's writers on standard output and standard error.
//
// Colour is off for the whole run when --no-color is given or standard output is not a terminal;
// the entry path decides it once with set_no_color(). While it is off, these writers remove every
// escape sequence and every control character but the line feed from what they write, so tables,
// descriptions, failure and warning lines come out plain.
#pragma once

#include <cstddef>
#include <cstdio>
#include <descriptor/writer.hpp>
#include <string>
#include <string_view>

namespace zembu::utils::ui::printer {

/// Sets the run's no-colour flag; the entry path calls it once, before any command runs.
void set_no_color(bool off);
/// Whether colour is off for the run.
bool no_color();

/// A writer on one of the process's streams. Each write is filtered on its own when colour is off,
/// and reaches the stream whole: the stream is flushed whenever a piece holds a line end.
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
