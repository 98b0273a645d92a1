#include <fmt/format.h>

#include <array>
#include <cmath>
#include <zembu_grpc/json/yaml.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc::yaml {

namespace {

bool any_of_words(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text == w) return true;
  return false;
}

bool is_digits(std::string_view s, std::string_view alphabet) {
  if (s.empty()) return false;
  for (char c : s)
    if (alphabet.find(c) == std::string_view::npos) return false;
  return true;
}

/// Whether a plain scalar with this text would read back as null, a boolean or a number.
bool reads_as_other_type(std::string_view s) {
  if (any_of_words(s, {"~",     "null",  "Null",  "NULL",  "true",  "True", "TRUE", "false", "False", "FALSE",
                       "y",     "Y",     "yes",   "Yes",   "YES",   "n",    "N",    "no",    "No",    "NO",
                       "on",    "On",    "ON",    "off",   "Off",   "OFF",  ".inf", ".Inf",  ".INF",  "+.inf",
                       "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN"}))
    return true;
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (body.starts_with("0x")) return is_digits(body.substr(2), "0123456789abcdefABCDEF");
  if (body.starts_with("0o")) return is_digits(body.substr(2), "01234567");
  if (body.starts_with("0b")) return is_digits(body.substr(2), "01");
  // [digits][.digits][e[+-]digits], with at least one digit in the mantissa.
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == body.size();
}

/// Characters a YAML scalar cannot hold unescaped: controls other than line break, DEL, C1 controls
/// and the byte-order mark.
bool needs_escape(char32_t c) {
  return (c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f) || c == 0xfeff;
}

/// Whether the text may stand as a plain scalar in block context.
bool plain_allowed(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  constexpr std::string_view indicators = "#,[]{}&*!|>'\"%@`";
  char first = s.front();
  bool followed_by_space = s.size() == 1 || s[1] == ' ';
  if (indicators.find(first) != std::string_view::npos) return false;
  if ((first == '-' || first == '?' || first == ':') && followed_by_space) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ':' && (i + 1 == s.size() || s[i + 1] == ' ')) return false;
    if (s[i] == '#' && i > 0 && s[i - 1] == ' ') return false;
  }
  return !reads_as_other_type(s);
}

void append_double_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    char32_t c = next_code_point(s, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (needs_escape(c))
          fmt::format_to(std::back_inserter(out), fmt::runtime(c <= 0xff ? "\\x{:02X}" : "\\u{:04X}"),
                         static_cast<std::uint32_t>(c));
        else
          out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

}  // namespace

void append_string(std::string& out, std::string_view text, int indent) {
  bool escapes = false;
  for (std::size_t i = 0; i < text.size() && !escapes;) escapes = needs_escape(next_code_point(text, i));
  if (escapes) {
    append_double_quoted(out, text);
  } else if (text.find('\n') != std::string_view::npos) {
    // A literal block: "|-" without a final line break, "|" with one, "|+" with more.
    std::size_t last = text.find_last_not_of('\n');
    std::size_t trailing = last == std::string_view::npos ? text.size() : text.size() - last - 1;
    out += '|';
    if (text.front() == ' ' || text.front() == '\n') out += '2';
    out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
    std::string_view body = text.substr(0, text.size() - std::min<std::size_t>(trailing, 1));
    std::size_t start = 0;
    while (start <= body.size()) {
      std::size_t end = body.find('\n', start);
      if (end == std::string_view::npos) end = body.size();
      out += '\n';
      std::string_view line = body.substr(start, end - start);
      if (!line.empty()) {
        out.append(static_cast<std::size_t>(indent), ' ');
        out += line;
      }
      start = end + 1;
    }
  } else if (plain_allowed(text)) {
    out += text;
  } else {
    out += '\'';
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    out += '\'';
  }
}

void YamlEmitter::begin_entry(int indent) {
  if (inline_) {
    inline_ = false;
    return;
  }
  if (!out_.empty()) out_ += '\n';
  out_.append(static_cast<std::size_t>(indent), ' ');
}

void YamlEmitter::key(std::string_view key) {
  const Frame& frame = stack_.back();
  begin_entry(frame.indent);
  append_string(out_, key, frame.indent + 2);
  out_ += ':';
  after_key_ = true;
}

void YamlEmitter::open(bool mapping, bool empty) {
  int indent = 0;
  if (after_key_) {
    after_key_ = false;
    if (empty) {
      out_ += mapping ? " {}" : " []";
    } else {
      // A mapping under a key is indented; a sequence stays at the key's indentation.
      indent = stack_.back().indent + (mapping ? 2 : 0);
    }
  } else if (!stack_.empty()) {
    int parent = stack_.back().indent;
    begin_entry(parent);
    out_ += empty ? (mapping ? "- {}" : "- []") : "- ";
    indent = parent + 2;
    inline_ = !empty;  // the first entry continues the line of the dash
  } else if (empty) {
    out_ += mapping ? "{}" : "[]";
  }
  stack_.push_back(Frame{mapping, empty, indent});
}

void YamlEmitter::close() {
  stack_.pop_back();
  end_document_if_done();
}

void YamlEmitter::end_document_if_done() {
  if (stack_.empty()) out_ += '\n';
}

void YamlEmitter::scalar(std::string_view text, bool is_string) {
  int indent = stack_.empty() ? 0 : stack_.back().indent + 2;
  if (after_key_) {
    after_key_ = false;
    out_ += ' ';
  } else if (!stack_.empty()) {
    begin_entry(stack_.back().indent);
    out_ += "- ";
  }
  if (is_string)
    append_string(out_, text, indent);
  else
    out_ += text;
  end_document_if_done();
}

void YamlEmitter::string(std::string_view text) {
  scalar(text, true);
}
void YamlEmitter::integer(std::int64_t value) {
  scalar(std::to_string(value), false);
}
void YamlEmitter::unsigned_integer(std::uint64_t value) {
  scalar(std::to_string(value), false);
}
void YamlEmitter::boolean(bool value) {
  scalar(value ? "true" : "false", false);
}
void YamlEmitter::null() {
  scalar("null", false);
}

void YamlEmitter::floating(float value) {
  std::string text;
  if (std::isnan(value))
    text = ".nan";
  else if (std::isinf(value))
    text = value < 0 ? "-.inf" : ".inf";
  else
    json::append_shortest(text, value);
  scalar(text, false);
}

}  // namespace zembu_grpc::yaml
