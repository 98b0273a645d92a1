/*
 * Turns a stream of events into JSON text appended to the caller's string. Each key, scalar and
 * opening bracket first passes before_value(), which places the comma and the line break from the
 * entry count of the innermost level. Keys and strings then go through append_quoted(), and the
 * first one that is not UTF-8 has its path built from the same stack of levels. Calls must nest
 * properly: key() and close() use the innermost level without checking that there is one.
 */
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <zembu_grpc/json/emitter.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc::json {

namespace {

/// Lays out the shortest digits of a value: plain decimals for exponents from -5 to 15, exponent
/// form beyond (the digits of 1e20 are "1", its exponent 20).
template <class F>
void append_digits(std::string& out, F value) {
  // The shortest scientific form of a double takes at most 24 characters, so the buffer cannot run
  // out.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so the plus of "e+01" is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  const int n = static_cast<int>(digits.size());
  // For 12.5 the text is "1.25e+01": digits "125", exponent 1, point 2.
  const int point = exponent + 1;  // digits before the decimal point
  // Negative zero gives "-0.0", its sign being written already.
  if (value == 0) {
    out += "0.0";
  } else if (point >= n && point <= 16) {
    // A whole number: 1500 has digits "15" and point 4, so two zeros follow and the result is
    // "1500.0".
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // 0.00025 has digits "25" and point -3, hence three zeros after "0.".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", exponent);
  }
}

}  // namespace

// Kept apart from the double overload because widening first would spell 0.1f as
// 0.10000000149011612.
void append_shortest(std::string& out, float value) {
  append_digits(out, value);
}
void append_shortest(std::string& out, double value) {
  append_digits(out, value);
}

bool append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // The bytes copied as they are: printable ASCII but the quote and the backslash.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
  }();
  out += '"';
  bool valid = true;
  // Characters that need no change only extend the run; it is flushed when something must be
  // escaped or replaced, and once more at the end.
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (kPlain[c]) continue;
    if (c >= 0x80) {
      const std::size_t length = char_length_at(text, i);
      // A C1 control (U+0080-U+009F, "\xc2\x80"-"\xc2\x9f") is escaped as a C0 one is: a
      // terminal may read U+009B as the start of a sequence.
      if (length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
        out.append(text, run, i - run);
        const auto control = static_cast<unsigned char>(text[i + 1]);
        out += "\\u00";
        out += hex[control >> 4];
        out += hex[control & 15];
        run = i + 2;
        // Together with the loop's own step this passes both bytes of the character.
        ++i;
        continue;
      }
      if (length != 0) {
        i += length - 1;
        continue;
      }
      out.append(text, run, i - run);
      // Only one byte is skipped, so two stray bytes in a row give two replacement characters.
      run = i + 1;
      out += "\xef\xbf\xbd";  // U+FFFD
      valid = false;
      continue;
    }
    out.append(text, run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text, run);
  out += '"';
  return valid;
}

void JsonEmitter::newline() {
  out_ += '\n';
  out_.append(2 * levels_.size(), ' ');
}

void JsonEmitter::before_value() {
  // The value after a key belongs to an entry that key() has already counted, so it gets no comma
  // or line break.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.count++ != 0) out_ += ',';
  if (pretty_) newline();
}

void JsonEmitter::open(char bracket, bool /*empty*/) {
  // Runs before the push so that the container counts as an entry of its parent, not of itself.
  before_value();
  out_ += bracket;
  levels_.push_back(Level{.array = bracket == '['});
}

void JsonEmitter::quoted(std::string_view text, bool is_key) {
  // append_quoted() comes first in the condition, so the text is written even when an earlier path
  // is already kept.
  if (append_quoted(out_, text) || invalid_text_at_) return;
  std::string path;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const Level& level = levels_[i];
    if (level.array) {
      // before_value() has already counted the current element, so the second one has count 2 and
      // index 1.
      fmt::format_to(std::back_inserter(path), "[{}]", level.count - 1);
    } else if (!(is_key && i + 1 == levels_.size())) {
      if (!path.empty()) path += '.';
      path += level.key;
    }
  }
  invalid_text_at_ = std::move(path);
}

void JsonEmitter::close(char bracket) {
  bool had_entries = levels_.back().count != 0;
  // Popped before newline() so that the bracket lines up with the parent's indentation.
  levels_.pop_back();
  if (pretty_ && had_entries) newline();
  out_ += bracket;
}

void JsonEmitter::key(std::string_view key) {
  before_value();
  // Only a view is stored, so the key's characters must stay alive until its value is completely
  // written, nested values included: quoted() may read them for a path.
  levels_.back().key = key;
  quoted(key, true);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonEmitter::string(std::string_view text) {
  before_value();
  quoted(text, false);
}

void JsonEmitter::integer(std::int64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonEmitter::unsigned_integer(std::uint64_t value) {
  before_value();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void JsonEmitter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void JsonEmitter::null() {
  before_value();
  out_ += "null";
}

void JsonEmitter::floating(float value) {
  before_value();
  // JSON has no notation for NaN or the infinities.
  if (std::isfinite(value))
    append_shortest(out_, value);
  else
    out_ += "null";
}

}  // namespace zembu_grpc::json
