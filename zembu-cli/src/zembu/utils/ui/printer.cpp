#include <cstdio>
#include <descriptor/style.hpp>
#include <optional>
#include <string>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/mask.hpp>

namespace zembu::utils::ui::printer {
namespace {

using descriptor::Attribute;
using descriptor::Colour;

/// The two spans of a status line: an empty one in `colour`, then the message in bold, in
/// `message_colour` when set, made safe as `safe` says.
std::string status_line(Colour colour, std::optional<Colour> message_colour, std::string_view message,
                        descriptor::Safe safe) {
  std::string line = descriptor::styled("", {.foreground = colour}).text;
  line +=
      descriptor::styled(message, {.foreground = message_colour, .attributes = {Attribute::Bold}}, safe).text;
  line += '\n';
  return line;
}

void write_or_stop(descriptor::Writer& out, const std::string& line, std::string_view failure) {
  if (!out.write(line)) fatal(failure);
}

}  // namespace

// A success line is one line whatever ids it echoes; failures and warnings may carry an error text
// of several lines.
void Printer::println_success(descriptor::Writer& out, std::string_view message) {
  write_or_stop(out,
                status_line(descriptor::colour::dark_green, std::nullopt, message, descriptor::Safe::OneLine),
                "can't write on stdout");
}

void Printer::println_success(std::string_view message) {
  auto out = stdout_();
  println_success(out, message);
}

// Failures and warnings quote what the run was refused, and a refusal may echo anything the run
// sent: both show what the log shows of it, the run's secrets masked.
void Printer::eprintln_fail(std::string_view message) {
  auto out = stderr_();
  write_or_stop(out,
                status_line(descriptor::colour::dark_red, descriptor::colour::dark_red,
                            zembu_common::log::mask_line(message), descriptor::Safe::Lines),
                "can't write on stderr");
}

void Printer::println_warn(std::string_view message) {
  auto out = stderr_();
  write_or_stop(out,
                status_line(descriptor::colour::dark_yellow, descriptor::colour::dark_yellow,
                            zembu_common::log::mask_line(message), descriptor::Safe::Lines),
                "can't write on stderr");
}

}  // namespace zembu::utils::ui::printer
