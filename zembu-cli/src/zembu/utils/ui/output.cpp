/*
 * Gives print errors their text and carries writer results into the printer's Printed type. JSON
 * and YAML text passes through put, whose failures become Custom with the system's message, while
 * table and description failures keep their error code as Io.
 */
#include <fmt/format.h>

#include <cstdio>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::utils::ui::printer {

std::string PrintError::text() const {
  return kind == Kind::Io ? "IO error: " + code.message() : detail;
}

std::string PrintError::debug() const {
  return kind == Kind::Io ? fmt::format("Io({:?})", code.message()) : fmt::format("Custom({:?})", detail);
}

namespace detail {

Printed put(std::string_view text) {
  if (auto written = PrinterStream(stdout, true).write_raw(text); !written)
    return std::unexpected(PrintError::custom(written.error().message()));
  return {};
}

Printed put_emitted(std::string_view text, const std::expected<void, zembu_grpc::json::WriteError>& written) {
  // A failed write of the text wins over the writer's own error.
  if (auto r = put(text); !r) return r;
  if (written) return {};
  (void)PrinterStream(stdout, true).flush();  // the cut text goes out before the error is shown
  return std::unexpected(PrintError::custom(written.error().text()));
}

void end_json_line() {
  // There is no result to return here, so a lost line feed ends the run.
  if (!put("\n")) fatal("failed printing to stdout");
}

Printed from_writer(const descriptor::Result& written) {
  if (!written) return std::unexpected(PrintError::io(written.error()));
  return {};
}

}  // namespace detail
}  // namespace zembu::utils::ui::printer
