// Escape sequences and control characters in text bound for a terminal.
//
// Text is read the way a VT500-series terminal reads it (ECMA-48 syntax): escape sequences (CSI
// such as the SGR colour codes, two-character ESC sequences), control strings (OSC, DCS, SOS, PM,
// APC up to their terminator) and C1 controls are never printed, so they are always dropped. What
// happens to the C0 controls outside a sequence (and DEL) is the caller's choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace descriptor {

/// Which C0 controls (and DEL) survive stripping.
enum class Keep : std::uint8_t {
  LineFeed = 1,
  Tab = 2,
  Delete = 4,
};
constexpr Keep operator|(Keep a, Keep b) {
  return Keep(std::uint8_t(a) | std::uint8_t(b));
}
constexpr bool has(Keep set, Keep one) {
  return (std::uint8_t(set) & std::uint8_t(one)) != 0;
}

/// The printed characters of `text`, with the C0 controls of `keep`; every escape sequence, control
/// string and C1 control removed. Bytes that are not UTF-8 pass through, except those in 0x80-0x9F.
std::string strip_ansi(std::string_view text, Keep keep);
/// The same, appended to `out`.
void append_stripped(std::string& out, std::string_view text, Keep keep);

/// Text from the platform or from files made safe to show as one cell or one value: every C0 and
/// C1 control and DEL is written as a visible escape ("\n", "\r", "\t", else "\x" and two hex
/// digits), so that a name can neither start a line of its own nor reach the terminal as a
/// sequence. Bytes that are not UTF-8 pass through, except those in 0x80-0x9F, escaped alike.
std::string sanitize(std::string_view text);

/// The display width of a cell: the UTF-8 length in bytes of what remains once escape sequences and
/// C0 controls other than line feed are removed (DEL counts as printed).
std::size_t display_width(std::string_view text);

}  // namespace descriptor
