#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/emitter.hpp>
#include <zembu_grpc/json/reader.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc::json {

namespace {
constexpr int kDepthLimit = 128;

bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string Error::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Kind::Negative:
      return fmt::format("integer `{}`", n.i);
    case Number::Kind::Float:
      break;
  }
  std::string out = "floating point `";
  if (std::isnan(n.f))
    out += "NaN";
  else if (std::isinf(n.f))
    out += n.f < 0 ? "-inf" : "inf";
  else
    append_shortest(out, n.f);
  out += '`';
  return out;
}

Error Reader::at(std::size_t index, std::string message) const {
  Error e{std::move(message), 1, 0};
  for (std::size_t i = 0; i < index; ++i) {
    if (input_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

bool Reader::fail(std::string message) {
  error_ = at(pos_, std::move(message));
  return false;
}

bool Reader::fail_at_next(std::string message) {
  error_ = at(std::min(input_.size(), pos_ + 1), std::move(message));
  return false;
}

void Reader::skip_blanks() {
  while (pos_ < input_.size() && is_blank(input_[pos_])) ++pos_;
}

Reader::Kind Reader::peek() {
  skip_blanks();
  if (pos_ == input_.size()) return Kind::End;
  switch (input_[pos_]) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      return input_[pos_] == '-' || is_digit(input_[pos_]) ? Kind::Number : Kind::Invalid;
  }
}

bool Reader::read_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ == input_.size()) return fail_at_next("EOF while parsing a value");
    if (input_[pos_] != c) return fail_at_next("expected ident");
    ++pos_;
  }
  return true;
}

bool Reader::read_null() {
  return read_literal("null");
}

bool Reader::read_bool(bool& out) {
  out = input_[pos_] == 't';
  return read_literal(out ? "true" : "false");
}

bool Reader::read_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = input_[pos_] == '-';
  if (negative) ++pos_;
  auto eof_or_invalid = [&] {
    return pos_ == input_.size() ? fail_at_next("EOF while parsing a value") : fail_at_next("invalid number");
  };
  if (pos_ == input_.size() || !is_digit(input_[pos_])) return eof_or_invalid();
  if (input_[pos_] == '0') {
    ++pos_;
    if (pos_ < input_.size() && is_digit(input_[pos_])) return fail_at_next("invalid number");
  } else {
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  bool is_float = false;
  if (pos_ < input_.size() && input_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ == input_.size() || !is_digit(input_[pos_])) return eof_or_invalid();
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  if (pos_ < input_.size() && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < input_.size() && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
    if (pos_ == input_.size() || !is_digit(input_[pos_])) return eof_or_invalid();
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  const char* first = input_.data() + start;
  const char* last = input_.data() + pos_;
  if (!is_float) {
    // Integers beyond 64 bits are read as floating point, as JSON readers commonly do.
    if (negative) {
      if (std::from_chars(first, last, out.i).ec == std::errc{}) {
        out.kind = Number::Kind::Negative;
        return true;
      }
    } else if (std::from_chars(first, last, out.u).ec == std::errc{}) {
      out.kind = Number::Kind::Unsigned;
      return true;
    }
  }
  out.kind = Number::Kind::Float;
  auto [ptr, ec] = std::from_chars(first, last, out.f);
  if (ec != std::errc{} || std::isinf(out.f)) return fail("number out of range");
  return true;
}

bool Reader::read_string(std::string& out) {
  ++pos_;  // the opening quote
  out.clear();
  return read_string_body(out);
}

bool Reader::read_string_body(std::string& out) {
  std::size_t run = pos_;  // start of the bytes not yet copied
  for (;;) {
    // Copy runs of plain bytes at once.
    while (pos_ < input_.size()) {
      auto c = static_cast<unsigned char>(input_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == input_.size()) return fail("EOF while parsing a string");
    std::string_view chunk = input_.substr(run, pos_ - run);
    if (!is_valid_utf8(chunk)) return fail("invalid unicode code point");
    out.append(chunk);
    char c = input_[pos_++];
    if (c == '"') return true;
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (pos_ == input_.size()) return fail("EOF while parsing a string");
    switch (input_[pos_++]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](char32_t& v) {
          if (input_.size() - pos_ < 4) {
            pos_ = input_.size();
            return fail("EOF while parsing a string");
          }
          v = 0;
          for (int i = 0; i < 4; ++i) {
            char h = input_[pos_++];
            int d = is_digit(h)              ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (d < 0) return fail("invalid escape");
            v = v * 16 + static_cast<char32_t>(d);
          }
          return true;
        };
        char32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xdc00 && cp <= 0xdfff) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xd800 && cp <= 0xdbff) {
          if (input_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
          pos_ += 2;
          char32_t low = 0;
          if (!hex4(low)) return false;
          if (low < 0xdc00 || low > 0xdfff) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
    run = pos_;
  }
}

bool Reader::enter() {
  if (++depth_ >= kDepthLimit) return fail_at_next("recursion limit exceeded");
  ++pos_;
  fresh_ = true;
  return true;
}

bool Reader::begin_object() {
  return enter();
}
bool Reader::begin_array() {
  return enter();
}

bool Reader::next_key(std::string& key, bool& more) {
  const bool first = std::exchange(fresh_, false);
  skip_blanks();
  if (pos_ == input_.size()) return fail_at_next("EOF while parsing an object");
  if (input_[pos_] == '}') {
    ++pos_;
    more = false;
    return true;
  }
  if (!first) {
    if (input_[pos_] != ',') return fail_at_next("expected `,` or `}`");
    ++pos_;
    skip_blanks();
    if (pos_ == input_.size()) return fail_at_next("EOF while parsing a value");
    if (input_[pos_] == '}') return fail_at_next("trailing comma");
  }
  if (input_[pos_] != '"') return fail_at_next("key must be a string");
  more = true;
  return read_string(key);
}

bool Reader::colon() {
  skip_blanks();
  if (pos_ == input_.size()) return fail_at_next("EOF while parsing an object");
  if (input_[pos_] != ':') return fail_at_next("expected `:`");
  ++pos_;
  return true;
}

bool Reader::next_element(bool& more) {
  const bool first = std::exchange(fresh_, false);
  skip_blanks();
  if (pos_ == input_.size()) return fail_at_next("EOF while parsing a list");
  if (input_[pos_] == ']') {
    ++pos_;
    more = false;
    return true;
  }
  if (!first) {
    if (input_[pos_] != ',') return fail_at_next("expected `,` or `]`");
    ++pos_;
    skip_blanks();
    if (pos_ < input_.size() && input_[pos_] == ']') return fail_at_next("trailing comma");
  }
  more = true;
  return true;
}

bool Reader::skip_value() {
  std::string scratch;
  switch (peek()) {
    case Kind::Null:
      return read_null();
    case Kind::Bool: {
      bool b;
      return read_bool(b);
    }
    case Kind::Number: {
      Number n;
      return read_number(n);
    }
    case Kind::String:
      return read_string(scratch);
    case Kind::Array: {
      if (!begin_array()) return false;
      bool more;
      while (next_element(more) && more)
        if (!skip_value()) return false;
      leave();
      return error_.message.empty();
    }
    case Kind::Object: {
      if (!begin_object()) return false;
      bool more;
      while (next_key(scratch, more) && more)
        if (!colon() || !skip_value()) return false;
      leave();
      return error_.message.empty();
    }
    case Kind::End:
      return fail_at_next("EOF while parsing a value");
    case Kind::Invalid:
      break;
  }
  return fail_at_next("expected value");
}

bool Reader::finish() {
  skip_blanks();
  return pos_ == input_.size() || fail_at_next("trailing characters");
}

std::string Reader::describe_next() {
  std::string text;
  switch (peek()) {
    case Kind::Null:
      return read_null() ? "null" : "";
    case Kind::Bool: {
      bool b = false;
      read_bool(b);
      return b ? "boolean `true`" : "boolean `false`";
    }
    case Kind::Number: {
      Number n;
      return read_number(n) ? describe_number(n) : "";
    }
    case Kind::String: {
      if (!read_string(text)) return "";
      std::string out = "string ";
      debug::write_string(out, text);
      return out;
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
    case Kind::End:
    case Kind::Invalid:
      break;
  }
  return "";
}

}  // namespace zembu_grpc::json
