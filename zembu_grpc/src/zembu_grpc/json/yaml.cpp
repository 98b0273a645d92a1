#include <fmt/format.h>

#include <array>
#include <cmath>
#include <utility>
#include <zembu_grpc/json/yaml.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc::yaml {

namespace {

bool any_of_words(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text == w) return true;
  return false;
}

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kDigitsOrUnderscore = "0123456789_";

/// A cursor over the text of a would-be plain scalar, for recognising the forms that readers
/// resolve to numbers and timestamps. Each form is matched greedily: in all of them a run of
/// digits is followed by something that is not a digit, so no backtracking is needed.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool done() const { return i == s.size(); }
  bool peek(std::string_view set) const { return i < s.size() && set.find(s[i]) != std::string_view::npos; }
  bool eat(std::string_view set) {
    if (!peek(set)) return false;
    ++i;
    return true;
  }
  std::size_t run(std::string_view set, std::size_t most = std::string_view::npos) {
    std::size_t n = 0;
    while (n < most && eat(set)) ++n;
    return n;
  }
  /// [eE][-+]?[0-9]+ to the end, the sign required when `signed_only`.
  bool exponent_to_end(bool signed_only) {
    if (!eat("eE")) return false;
    if (!eat("+-") && signed_only) return false;
    return run(kDigits) > 0 && done();
  }
  /// (:[0-5]?[0-9])+, the base-60 groups of times like 1:30:00.
  bool sexagesimal_groups() {
    std::size_t groups = 0;
    while (eat(":")) {
      std::size_t start = i, n = run(kDigits, 3);
      if (n == 0 || n > 2 || (n == 2 && s[start] > '5')) return false;
      ++groups;
    }
    return groups > 0;
  }
};

/// Numbers in the union of the forms that YAML 1.1 and 1.2 readers resolve: digits with
/// underscores, radix prefixes, exponents with or without a sign, base-60 values like 1:30.
bool reads_as_number(std::string_view s) {
  bool sign = !s.empty() && (s.front() == '+' || s.front() == '-');
  std::string_view body = s.substr(sign ? 1 : 0);
  if (body.empty()) return false;
  // 0b101, 0o17, 0x1F, each letter with the digits it takes.
  for (auto [letter, alphabet] : {std::pair<std::string_view, std::string_view>{"b", "01_"},
                                  {"o", "01234567_"},
                                  {"x", "0123456789abcdefABCDEF_"}}) {
    if (Cursor c{body}; c.eat("0") && c.eat(letter) && c.run(alphabet) > 0 && c.done()) return true;
  }
  if (body.front() == '.') {
    // A fraction without integer digits (.5): readers take an exponent without a sign (.5e3)
    // only where no underscore is among the digits.
    Cursor c{body, 1};
    std::size_t start = c.i;
    if (c.run(kDigitsOrUnderscore) == 0) return false;
    if (c.done()) return true;
    bool underscores = body.substr(start, c.i - start).find('_') != std::string_view::npos;
    return c.exponent_to_end(underscores);
  }
  // Without a sign only a leading digit makes readers try a number at all ("_1" stays text).
  bool leading_digit = Cursor{body}.peek(kDigits);
  if (!sign && !leading_digit) return false;
  Cursor c{body};
  c.run(kDigitsOrUnderscore);
  if (c.done()) return true;  // an integer
  if (!leading_digit) return false;
  if (c.peek(":")) {
    Cursor groups = c;
    if (!groups.sexagesimal_groups()) return false;
    if (groups.done()) return body.front() != '0';  // 1:30 is 90, 0:30 stays text
    if (!groups.eat(".")) return false;
    groups.run(kDigitsOrUnderscore);
    return groups.done();
  }
  if (c.eat(".")) {
    c.run(kDigitsOrUnderscore);
    return c.done() || c.exponent_to_end(false);
  }
  return c.exponent_to_end(false);
}

/// Dates (2024-01-31) and times with a date (2024-1-31 10:00:00.5 +01:00, 2024-01-31T10:00:00Z).
bool reads_as_timestamp(std::string_view s) {
  Cursor c{s};
  if (c.run(kDigits, 4) != 4 || !c.eat("-")) return false;
  std::size_t month = c.run(kDigits, 3);
  if (month == 0 || month > 2 || !c.eat("-")) return false;
  std::size_t day = c.run(kDigits, 3);
  if (day == 0 || day > 2) return false;
  if (c.done()) return month == 2 && day == 2;
  if (!c.eat("Tt") && c.run(" \t") == 0) return false;
  std::size_t hour = c.run(kDigits, 3);
  if (hour == 0 || hour > 2) return false;
  for (int field = 0; field < 2; ++field)
    if (!c.eat(":") || c.run(kDigits, 3) != 2) return false;
  if (c.eat(".")) c.run(kDigits);
  if (c.done()) return true;
  c.run(" \t");  // only before a zone
  if (c.eat("Z")) return c.done();
  if (!c.eat("+-")) return false;
  std::size_t zone = c.run(kDigits, 3);
  if (zone == 0 || zone > 2) return false;
  if (c.eat(":") && c.run(kDigits, 3) != 2) return false;
  return c.done();
}

/// Whether a plain scalar with this text would read back as something other than this string
/// under a YAML 1.1 or a YAML 1.2 reader: null, a boolean, a number, a timestamp, or the merge and
/// value keys that some readers refuse to load.
bool reads_as_other_type(std::string_view s) {
  return any_of_words(s,
                      {"~",     "null",  "Null",  "NULL",  "true",  "True", "TRUE", "false", "False", "FALSE",
                       "y",     "Y",     "yes",   "Yes",   "YES",   "n",    "N",    "no",    "No",    "NO",
                       "on",    "On",    "ON",    "off",   "Off",   "OFF",  ".inf", ".Inf",  ".INF",  "+.inf",
                       "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN",  "<<",    "="}) ||
         reads_as_number(s) || reads_as_timestamp(s);
}

/// Characters a YAML scalar cannot hold unescaped: controls other than line feed, DEL and the C1
/// controls, the line and paragraph separators (line breaks to YAML 1.1 readers, which would
/// split or refuse the scalar), the byte-order mark, and the noncharacters U+FFFE and U+FFFF that
/// readers refuse anywhere in the stream.
bool needs_escape(char32_t c) {
  return (c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0xfeff ||
         c == 0xfffe || c == 0xffff;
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

/// A literal block of text holding a line feed: each line at `indent`, empty lines left empty.
void append_literal(std::string& out, std::string_view text, int indent) {
  // The chomping indicator keeps exactly the final line breaks: "|-" for none, "|" for one,
  // "|+" for more, and also for text of line breaks only, where "|" would keep none of them.
  std::size_t last = text.find_last_not_of('\n');
  std::size_t trailing = last == std::string_view::npos ? text.size() : text.size() - last - 1;
  bool keep = trailing > 1 || last == std::string_view::npos;
  out += '|';
  // Readers take the indentation from the first line with content, so a leading space (or an
  // empty first line before one) needs it stated: two past the enclosing collection.
  if (text.front() == ' ' || text.front() == '\n') out += '2';
  out += trailing == 0 ? "-" : keep ? "+" : "";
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
}

void append_single_quoted(std::string& out, std::string_view text) {
  out += '\'';
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

/// A scalar that reads back as `text`: double quotes where a character needs an escape, or for a
/// line feed where no block may stand (`block` false); a literal block for other multi-line text;
/// otherwise plain, or single quotes where plain text would be taken for syntax or another type.
void append_scalar(std::string& out, std::string_view text, int indent, bool block) {
  bool escapes = false;
  for (std::size_t i = 0; i < text.size() && !escapes;) escapes = needs_escape(next_code_point(text, i));
  bool multiline = text.find('\n') != std::string_view::npos;
  if (escapes || (multiline && !block))
    append_double_quoted(out, text);
  else if (multiline)
    append_literal(out, text, indent);
  else if (plain_allowed(text))
    out += text;
  else
    append_single_quoted(out, text);
}

}  // namespace

void append_string(std::string& out, std::string_view text, int indent) {
  append_scalar(out, text, indent, true);
}

void append_key(std::string& out, std::string_view text) {
  append_scalar(out, text, 0, false);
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
  std::string text;
  append_key(text, key);
  // Readers look for the ':' of a key on one line only this many characters ahead; a longer key
  // is marked as one by "? " and its ':' starts the next line.
  constexpr std::size_t kLongestImplicitKey = 1024;
  std::size_t characters = 0;
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  if (characters > kLongestImplicitKey) {
    out_ += "? ";
    out_ += text;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(frame.indent), ' ');
  } else {
    out_ += text;
  }
  out_ += ':';
  after_key_ = true;
}

void YamlEmitter::open(bool mapping, bool empty) {
  int indent = 0;
  const std::string tag = std::exchange(tag_, {});
  if (after_key_) {
    after_key_ = false;
    if (!tag.empty()) out_ += ' ' + tag;  // the entries follow on the lines below
    if (empty) {
      out_ += mapping ? " {}" : " []";
    } else {
      // A mapping under a key is indented; a sequence stays at the key's indentation.
      indent = stack_.back().indent + (mapping ? 2 : 0);
    }
  } else if (!stack_.empty()) {
    int parent = stack_.back().indent;
    begin_entry(parent);
    if (!tag.empty()) {
      // "- !tag", the entries on the lines below.
      out_ += "- " + tag;
      if (empty) out_ += mapping ? " {}" : " []";
    } else {
      out_ += empty ? (mapping ? "- {}" : "- []") : "- ";
      inline_ = !empty;  // the first entry continues the line of the dash
    }
    indent = parent + 2;
  } else {
    if (!tag.empty()) out_ += tag + (empty ? " " : "");
    if (empty) out_ += mapping ? "{}" : "[]";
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
  // Two past the enclosing collection; a lone scalar's literal block is indented as well, since
  // readers want block content right of the first column.
  int indent = stack_.empty() ? 2 : stack_.back().indent + 2;
  if (after_key_) {
    after_key_ = false;
    out_ += ' ';
  } else if (!stack_.empty()) {
    begin_entry(stack_.back().indent);
    out_ += "- ";
  }
  if (!tag_.empty()) out_ += std::exchange(tag_, {}) + ' ';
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

void YamlEmitter::begin_variant(std::string_view name) {
  tag_ = "!" + std::string(name);
}

}  // namespace zembu_grpc::yaml
