/*
 * Turns an absolute URL into a `UrlRecord`: the input is trimmed, walked byte by byte by a state
 * machine that fills a `Components`, and then serialized. Bytes gather in one shared buffer until
 * a delimiter shows what they were, so a state has to empty it before the next one starts, unless
 * it hands its contents over on purpose. States may move the position back to have bytes read
 * again under another state. The first failure ends the parse.
 */
#include <limits>
#include <optional>
#include <utility>
#include <zembu_common/utils/url/host.hpp>
#include <zembu_common/utils/url/parser.hpp>
#include <zembu_common/utils/url/percent.hpp>

namespace zembu_common::utils::url {
namespace {

// Outside the range 0 to 255 that `current` gives for bytes, so no input byte can be mistaken for
// the end.
constexpr int kEof = -1;

bool is_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
char lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
}

/// Two characters, an ASCII letter then ":" or (when not `normalized_only`) "|".
bool is_drive_letter(std::string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// An escaped dot counts as a dot, in either case, so "%2E" cannot slip past as an ordinary
// segment.
bool is_single_dot(std::string_view s) {
  return s == "." || ascii_iequals(s, "%2e");
}
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

/// The input without leading and trailing C0 controls and spaces, and without tabs and newlines.
std::string preprocess(std::string_view input) {
  // The cast matters where `char` is signed: a UTF-8 byte such as 0xC3 would be negative there and
  // be trimmed as a control.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

/// The state machine over the bytes of one input. Non-ASCII bytes are never special, so they
/// travel through it one by one and are percent-encoded where they land.
class Parser {
 public:
  explicit Parser(std::string input) : input_(std::move(input)) {}

  std::expected<Components, ParseReason> run() {
    for (;; ++pointer_) {
      if (auto failure = step(current())) return std::unexpected(*failure);
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return std::move(url_);
    }
  }

 private:
  int current() const {
    return pointer_ < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[pointer_])
               : kEof;
  }
  // What follows the current byte, without that byte itself.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  // Depends on `url_.scheme`, so the answer means something only after the scheme state has stored
  // it.
  bool special() const { return special_scheme(url_.scheme).has_value(); }
  /// Whether `c` ends an authority, a host or a port.
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (c == '\\' && special());
  }
  // With `reconsume` the position steps back by one, which the increment in `run` undoes, so the
  // new state sees the same byte, or the same end of input.
  void enter(State state, bool reconsume = false) {
    state_ = state;
    if (reconsume) --pointer_;
  }
  // The `emplace` makes the query present though still empty, which keeps "a:b?" distinct from
  // "a:b".
  void start_query() { url_.query.emplace(), enter(State::Query); }
  void start_fragment() { url_.fragment.emplace(), enter(State::Fragment); }

  std::optional<ParseReason> step(int c);
  std::optional<ParseReason> scheme(int c);
  std::optional<ParseReason> authority(int c);
  std::optional<ParseReason> host(int c);
  std::optional<ParseReason> port(int c);
  std::optional<ParseReason> file_host(int c);
  void path_start(int c);
  void path(int c);
  void opaque_path(int c);
  void shorten_path();

  std::string input_;
  // Signed, since it drops to -1 when a state restarts or reconsumes at the first byte.
  std::ptrdiff_t pointer_ = 0;
  State state_ = State::SchemeStart;
  std::string buffer_;
  bool at_sign_seen_ = false;
  // While set, ":" belongs to an IPv6 address such as "[::1]" and does not start a port.
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  Components url_;
};

// Handles one byte, or `kEof`, in the current state; a returned reason stops the parse, and
// nothing means go on.
std::optional<ParseReason> Parser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (is_alpha(c)) {
        buffer_ += lower(c);
        enter(State::Scheme);
      } else {
        enter(State::NoScheme, true);
      }
      return std::nullopt;
    case State::Scheme:
      return scheme(c);
    case State::NoScheme:
      return ParseReason::RelativeUrlWithoutBase;
    case State::SpecialAuthoritySlashes:
      if (c == '/' && remaining().starts_with('/')) {
        enter(State::SpecialAuthorityIgnoreSlashes);
        // Skips the second slash, as `c` was the first.
        ++pointer_;
      } else {
        enter(State::SpecialAuthorityIgnoreSlashes, true);
      }
      return std::nullopt;
    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') enter(State::Authority, true);
      return std::nullopt;
    case State::PathOrAuthority:
      if (c == '/')
        enter(State::Authority);
      else
        enter(State::Path, true);
      return std::nullopt;
    case State::Authority:
      return authority(c);
    case State::Host:
      return host(c);
    case State::Port:
      return port(c);
    case State::File:
      url_.scheme = "file";
      // Gives a file URL an empty host from the start, which stays when no host is written, as in
      // "file:/p".
      url_.host.emplace();
      enter(c == '/' || c == '\\' ? State::FileSlash : State::Path, c != '/' && c != '\\');
      return std::nullopt;
    case State::FileSlash:
      enter(c == '/' || c == '\\' ? State::FileHost : State::Path, c != '/' && c != '\\');
      return std::nullopt;
    case State::FileHost:
      return file_host(c);
    case State::PathStart:
      path_start(c);
      return std::nullopt;
    case State::Path:
      path(c);
      return std::nullopt;
    case State::OpaquePath:
      opaque_path(c);
      return std::nullopt;
    case State::Query:
      if (c == '#')
        start_fragment();
      else if (c != kEof)
        percent_encode(*url_.query, static_cast<char>(c), special() ? kSpecialQuerySet : kQuerySet);
      return std::nullopt;
    case State::Fragment:
      if (c != kEof) percent_encode(*url_.fragment, static_cast<char>(c), kFragmentSet);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<ParseReason> Parser::scheme(int c) {
  if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += lower(c);
  } else if (c == ':') {
    url_.scheme = std::exchange(buffer_, {});
    if (url_.scheme == "file") {
      enter(State::File);
    } else if (special()) {
      enter(State::SpecialAuthoritySlashes);
    } else if (remaining().starts_with('/')) {
      enter(State::PathOrAuthority);
      ++pointer_;
    } else {
      url_.opaque_path.emplace();
      enter(State::OpaquePath);
    }
  } else {
    // Not a scheme after all: start over, without one.
    buffer_.clear();
    enter(State::NoScheme);
    pointer_ = -1;
  }
  return std::nullopt;
}

// Gathers bytes until it is known whether they are credentials or a host. An "@" turns the buffer
// into credentials; a delimiter sends the position back to the buffer's start so that the host
// state reads it again.
std::optional<ParseReason> Parser::authority(int c) {
  if (c == '@') {
    // A second "@" shows that the earlier one was part of the credentials, so it is put back in
    // escaped form: with "u:a@b@h" the second round handles "%40b".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      // Only the first ":" separates the name from the password; later ones are password text,
      // even after another "@".
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      percent_encode(password_token_seen_ ? url_.password : url_.username, b, kUserinfoSet);
    }
    buffer_.clear();
  } else if (ends_authority(c)) {
    if (at_sign_seen_ && buffer_.empty()) return ParseReason::EmptyHost;
    // Read the buffer again as the host.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    enter(State::Host);
  } else {
    buffer_ += static_cast<char>(c);
  }
  return std::nullopt;
}

std::optional<ParseReason> Parser::host(int c) {
  const bool port_follows = c == ':' && !inside_brackets_;
  if (port_follows || ends_authority(c)) {
    if (buffer_.empty() && (port_follows || special())) return ParseReason::EmptyHost;
    auto parsed = parse_host(buffer_, !special());
    if (!parsed) return parsed.error();
    url_.host = std::move(*parsed);
    buffer_.clear();
    // The ":" is used up here, while any other delimiter is left for the path start state to look
    // at.
    enter(port_follows ? State::Port : State::PathStart, !port_follows);
    return std::nullopt;
  }
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_ += static_cast<char>(c);
  return std::nullopt;
}

std::optional<ParseReason> Parser::port(int c) {
  if (is_digit(c)) {
    buffer_ += static_cast<char>(c);
    return std::nullopt;
  }
  if (!ends_authority(c)) return ParseReason::InvalidPort;
  if (!buffer_.empty()) {
    unsigned value = 0;
    for (char digit : buffer_) {
      value = value * 10 + static_cast<unsigned>(digit - '0');
      // Tested after each digit, so `value` cannot overflow however long the port is. Leading
      // zeros are harmless: "00081" gives 81.
      if (value > std::numeric_limits<std::uint16_t>::max()) return ParseReason::InvalidPort;
    }
    const auto port = static_cast<std::uint16_t>(value);
    // A port equal to the scheme's default is left unset, so that both spellings of the URL give
    // the same components.
    if (special_scheme(url_.scheme).value_or(SpecialScheme{}).default_port != port) url_.port = port;
    buffer_.clear();
  }
  enter(State::PathStart, true);
  return std::nullopt;
}

// A file URL has no port or credentials, so ":" and "@" join the buffer and `parse_host` refuses
// them, except in a drive letter.
std::optional<ParseReason> Parser::file_host(int c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_ += static_cast<char>(c);
    return std::nullopt;
  }
  if (is_drive_letter(buffer_)) {
    // "file://c:/" names a drive, not a host: the path state takes the buffer as its first segment.
    enter(State::Path, true);
    return std::nullopt;
  }
  if (!buffer_.empty()) {
    auto parsed = parse_host(buffer_, false);
    if (!parsed) return parsed.error();
    url_.host = *parsed == "localhost" ? std::string() : std::move(*parsed);
    buffer_.clear();
  }
  enter(State::PathStart, true);
  return std::nullopt;
}

void Parser::path_start(int c) {
  if (special()) {
    enter(State::Path, c != '/' && c != '\\');
  } else if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c != kEof) {
    enter(State::Path, c != '/');
  }
}

// Gathers one encoded segment and settles it at a slash, "?", "#" or the end. The buffer may
// already hold a drive letter left by `file_host`.
void Parser::path(int c) {
  const bool slash = c == '/' || (c == '\\' && special());
  if (c != kEof && !slash && c != '?' && c != '#') {
    percent_encode(buffer_, static_cast<char>(c), kPathSet);
    return;
  }
  if (is_double_dot(buffer_)) {
    shorten_path();
    // Dots that end the path leave an empty segment to keep the final slash: "/a/b/.." becomes
    // "/a/", but "/a/../b" becomes "/b".
    if (!slash) url_.path.emplace_back();
  } else if (is_single_dot(buffer_)) {
    if (!slash) url_.path.emplace_back();
  } else {
    if (url_.scheme == "file" && url_.path.empty() && is_drive_letter(buffer_)) buffer_[1] = ':';
    url_.path.push_back(buffer_);
  }
  buffer_.clear();
  if (c == '?') start_query();
  if (c == '#') start_fragment();
}

void Parser::shorten_path() {
  // A drive letter is the root of a file path.
  if (url_.scheme == "file" && url_.path.size() == 1 && is_drive_letter(url_.path[0], true)) return;
  // Climbing above the root has no effect, so "/../a" is "/a".
  if (!url_.path.empty()) url_.path.pop_back();
}

// Takes the bytes as they come, with no segments and no dot handling. Of several spaces before "?"
// only the last meets the condition for "%20".
void Parser::opaque_path(int c) {
  if (c == '?') {
    start_query();
  } else if (c == '#') {
    start_fragment();
  } else if (c == ' ' && (remaining().starts_with('?') || remaining().starts_with('#'))) {
    // Encoded so that the space stays when the query or fragment is taken off.
    *url_.opaque_path += "%20";
  } else if (c != kEof) {
    percent_encode(*url_.opaque_path, static_cast<char>(c), kC0ControlSet);
  }
}

}  // namespace

std::expected<UrlRecord, ParseReason> parse(std::string_view input) {
  // Checked before `preprocess` makes its copy, so the limit applies to the raw length, trimmed
  // bytes included.
  if (input.size() >= std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(ParseReason::Overflow);
  auto components = Parser(preprocess(input)).run();
  if (!components) return std::unexpected(components.error());
  return UrlRecord::serialize(*components);
}

}  // namespace zembu_common::utils::url
