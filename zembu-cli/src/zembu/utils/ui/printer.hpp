// The terminal printer: objects and lists as tables, descriptions, JSON or YAML; coloured status
// lines, prompts, Markdown help pages and banners.
//
// Printer is a set of operations without state. Status lines are one write each: an empty coloured
// span followed by the bold message and a line end, for example a failure line is
//   ESC[38;5;1m ESC[39m ESC[38;5;1m ESC[1m message ESC[0m "\n"
// Status lines, help pages and banners go through the filtering writers, so with colour off they
// are the bare text. Messages often carry names and error texts from the platform: in a success
// line every control character of theirs is shown as an escape (the line stays one line), in a
// failure or warning line their control sequences are removed before they are styled.
#pragma once

#include <cstddef>
#include <descriptor/writer.hpp>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <zembu/utils/ui/markdown.hpp>
#include <zembu/utils/ui/output.hpp>
#include <zembu/utils/ui/prompt.hpp>
#include <zembu/utils/ui/stream.hpp>

namespace zembu::utils::ui::printer {

struct Printer {
  /// One value as a one-row table, a description, compact JSON and a line end, or a YAML document.
  template <Printable T>
  static Printed print_object(const T& item, const Output& output);
  /// Values as one table (nothing at all for none), a JSON array and a line end, or a YAML
  /// sequence; the description form is refused with "not implemented", printing nothing.
  template <PrintableList Items>
  static Printed print_list(const Items& items, const Output& output);
  /// The compact JSON of a value (a list item by item) and a line end.
  template <JsonForm T>
  static Printed print_json(const T& value);
  /// The YAML document of a value.
  template <JsonForm T>
  static Printed print_yaml(const T& value);
  /// Reads `source` to its end: tables of 100 items as each batch fills, JSON or YAML once at the
  /// end; the first error element ends it at once, with what was printed before staying. The
  /// source's errors and the printer's own come back as the command layer's error.
  template <PrintableSource S>
  static std::expected<void, error::Error> print_stream(S&& source, const Output& output);

  /// A success line on `out`; stops the program if it cannot be written.
  static void println_success(descriptor::Writer& out, std::string_view message);
  /// A success line through stdout_().
  static void println_success(std::string_view message);
  /// A failure line (dark red) through stderr_(); stops the program if it cannot be written.
  static void eprintln_fail(std::string_view message);
  /// A warning line (dark yellow) through stderr_(); stops the program if it cannot be written.
  static void println_warn(std::string_view message);

  /// The index of the label the user picks from a menu on the standard-error terminal.
  static std::expected<std::size_t, PromptError> ask_select(std::string_view question,
                                                            std::span<const std::string> labels);
  /// A non-empty line the user types.
  static std::expected<std::string, PromptError> ask_input(std::string_view question);
  /// true on yes; a no is the error "Operation cancelled by user".
  static std::expected<bool, PromptError> confirm(std::string_view question);
  /// A non-empty secret typed without echo.
  static std::expected<std::string, PromptError> ask_password(std::string_view question);
  /// A line the user types; Enter alone answers the empty text.
  static std::expected<std::string, PromptError> ask_input_or_empty(std::string_view question);
  /// A secret typed without echo; Enter alone answers the empty text.
  static std::expected<std::string, PromptError> ask_password_or_empty(std::string_view question);

  // The questions of a dialogue: one that cannot be asked or answered (no terminal, input closed,
  // interrupted) fails with the Dialogue kind naming why ("IO error: not a terminal").
  /// y or n, with no default answer.
  static std::expected<bool, PromptError> ask_yes_no(std::string_view question);
  /// A non-empty line the user types; with `default_answer`, shown after the question, Enter alone
  /// answers it.
  static std::expected<std::string, PromptError> ask_text(
      std::string_view question, std::optional<std::string_view> default_answer = std::nullopt);
  /// A non-empty secret typed without echo, asked once.
  static std::expected<std::string, PromptError> ask_hidden(std::string_view question);

  /// The help page through stdout_(), unless `hidden` (the login help was already shown); stops the
  /// program if it cannot be written.
  static void print_help(std::string_view markdown, bool hidden);
  /// `markdown` as terminal text in `style`.
  static std::string render_markdown(std::string_view markdown, const MarkdownStyle& style);
  /// A help page rendered in the help style.
  static std::string gen_help(std::string_view markdown);
  /// The info banner through stderr_(), then a flush of standard output.
  static std::expected<void, std::error_code> print_info_banner(std::string_view markdown);
  /// The warning banner through stderr_(), then a flush of standard output.
  static std::expected<void, std::error_code> print_warning_banner(std::string_view markdown);
};

}  // namespace zembu::utils::ui::printer

#include <zembu/utils/ui/print.hpp>  // IWYU pragma: export
