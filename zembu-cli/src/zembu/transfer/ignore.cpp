#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <zembu/transfer/ignore.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::transfer::ignore {
namespace {

// The outcomes of matching the rest of a pattern against the rest of a text. The two aborts prune
// the backtracking of the stars around them: AbortAll says no later start in the text can match
// either, AbortToStarStar that only a "**" further out could still help (the text needs a "/" that a
// single star cannot cross).
enum class Outcome { Match, NoMatch, AbortAll, AbortToStarStar };

// The named classes of "[[:name:]]", in ASCII whatever the locale.
constexpr bool is_upper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(unsigned char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_alpha(unsigned char c) {
  return is_upper(c) || is_lower(c);
}
constexpr bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool is_graph(unsigned char c) {
  return c > ' ' && c < 0x7f;
}

struct NamedClass {
  std::string_view name;
  bool (*test)(unsigned char);
};
constexpr std::array<NamedClass, 12> kClasses{{
    {"alnum", [](unsigned char c) { return is_alpha(c) || is_digit(c); }},
    {"alpha", is_alpha},
    {"blank", [](unsigned char c) { return c == ' ' || c == '\t'; }},
    {"cntrl", [](unsigned char c) { return c < ' ' || c == 0x7f; }},
    {"digit", is_digit},
    {"graph", is_graph},
    {"lower", is_lower},
    {"print", [](unsigned char c) { return c == ' ' || is_graph(c); }},
    {"punct", [](unsigned char c) { return is_graph(c) && !is_alpha(c) && !is_digit(c); }},
    {"space", is_space},
    {"upper", is_upper},
    {"xdigit",
     [](unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }},
}};

struct ClassMatch {
  bool matched = false;
  std::size_t close = 0;  // the index of the class's closing "]"
};
struct ClassError {
  std::string_view reason;
};

/// The bracket expression of `p` that starts after its "[" at `i`, tried on the byte `c`. A "]"
/// right after the "[" (or after its "!" or "^") is a member, not the end.
std::expected<ClassMatch, ClassError> match_class(std::string_view p, std::size_t i, unsigned char c) {
  static constexpr ClassError kUnclosed{"unclosed character class"};
  static constexpr ClassError kDangling{"dangling escape"};
  const auto at = [&](std::size_t k) -> unsigned char { return k < p.size() ? p[k] : 0; };
  bool negated = false;
  if (at(i) == '!' || at(i) == '^') {
    negated = true;
    ++i;
  }
  bool matched = false;
  unsigned char previous = 0;  // the member before a "-", 0 when a range cannot start here
  do {
    if (i >= p.size()) return std::unexpected(kUnclosed);
    unsigned char member = at(i);
    if (member == '\\') {
      if (++i >= p.size()) return std::unexpected(kDangling);
      member = at(i);
      matched |= c == member;
    } else if (member == '-' && previous != 0 && i + 1 < p.size() && p[i + 1] != ']') {
      unsigned char last = at(++i);
      if (last == '\\') {
        if (++i >= p.size()) return std::unexpected(kDangling);
        last = at(i);
      }
      matched |= c >= previous && c <= last;
      member = 0;  // a range cannot start at the end of another
    } else if (member == '[' && at(i + 1) == ':') {
      const std::size_t start = i + 2;
      const std::size_t end = p.find(']', start);
      if (end == std::string_view::npos) return std::unexpected(kUnclosed);
      if (end == start || p[end - 1] != ':') {
        matched |= c == '[';  // no ":]": a plain "[" member, the ":" read next
      } else {
        const std::string_view name = p.substr(start, end - 1 - start);
        const auto named = std::ranges::find(kClasses, name, &NamedClass::name);
        if (named == kClasses.end()) return std::unexpected(ClassError{"unknown character class name"});
        matched |= named->test(c);
        i = end;
        member = 0;
      }
    } else {
      matched |= c == member;
    }
    previous = member;
    ++i;
  } while (i >= p.size() || p[i] != ']');
  return ClassMatch{matched != negated, i};
}

/// Matches a pattern against a text. Each call of `from` depends only on where it starts in both,
/// so a pattern of several stars, which reaches the same places by many ways, may keep what it
/// found there (`remember`): then every start and every step of a star's scan is judged once, in
/// time proportional to the pattern times the text, where the plain backtracking grows with the
/// text to the power of the number of stars.
class Matcher {
 public:
  Matcher(std::string_view p, std::string_view t, bool remember) : p_(p), t_(t), remember_(remember) {}

  /// Matches the pattern from `pi` against the text from `ti`.
  Outcome from(std::size_t pi, std::size_t ti) {
    if (!remember_) return walk(pi, ti);
    const std::uint64_t key = key_of(false, pi, ti);
    if (const auto found = known_.find(key); found != known_.end()) return found->second;
    const Outcome outcome = walk(pi, ti);
    known_.emplace(key, outcome);
    return outcome;
  }

 private:
  static std::uint64_t key_of(bool scan, std::size_t pi, std::size_t ti) {
    return (std::uint64_t{scan} << 63) | (std::uint64_t{pi} << 32) | ti;
  }

  Outcome walk(std::size_t pi, std::size_t ti) {
    const std::string_view p = p_, t = t_;
    for (; pi < p.size(); ++pi, ++ti) {
      unsigned char pc = p[pi];
      if (ti >= t.size() && pc != '*') return Outcome::AbortAll;
      const unsigned char tc = ti < t.size() ? t[ti] : 0;
      switch (pc) {
        case '?':
          if (tc == '/') return Outcome::NoMatch;
          continue;
        case '[': {
          const auto members = match_class(p, pi + 1, tc);
          if (!members) return Outcome::AbortAll;
          if (!members->matched || tc == '/') return Outcome::NoMatch;
          pi = members->close;
          continue;
        }
        case '*': {
          const std::size_t first = pi;
          while (pi + 1 < p.size() && p[pi + 1] == '*') ++pi;
          const std::size_t rest = pi + 1;
          // "**" as a whole component crosses folders; "/**/" also stands for no folder at all.
          bool crosses = false;
          if (pi > first) {
            const bool starts_component = first == 0 || p[first - 1] == '/';
            const bool ends_component = rest == p.size() || p[rest] == '/' ||
                                        (p[rest] == '\\' && rest + 1 < p.size() && p[rest + 1] == '/');
            if (starts_component && ends_component) {
              if (rest < p.size() && p[rest] == '/' && from(rest + 1, ti) == Outcome::Match)
                return Outcome::Match;
              crosses = true;
            }
          }
          if (rest == p.size()) {
            if (!crosses && t.find('/', ti) != std::string_view::npos) return Outcome::AbortToStarStar;
            return Outcome::Match;
          }
          return scan(first, rest, crosses, ti);
        }
        case '\\':
          if (++pi >= p.size()) return Outcome::AbortAll;
          pc = p[pi];
          [[fallthrough]];
        default:
          if (tc != pc) return Outcome::NoMatch;
          continue;
      }
    }
    return ti < t.size() ? Outcome::NoMatch : Outcome::Match;
  }

  /// The star at `star` trying the rest of the pattern, from `rest`, at each place of the text from
  /// `start` on. Where a place only sends it on to the next, both have the same outcome: once the
  /// scan ends, every place it passed is known to end as it did.
  Outcome scan(std::size_t star, std::size_t rest, bool crosses, std::size_t start) {
    const std::string_view t = t_;
    std::size_t ti = start;
    Outcome outcome = Outcome::AbortAll;
    for (; ti < t.size(); ++ti) {
      if (remember_) {
        if (const auto found = known_.find(key_of(true, star, ti)); found != known_.end()) {
          outcome = found->second;
          break;
        }
      }
      const Outcome there = from(rest, ti);
      if (there != Outcome::NoMatch) {
        if (!crosses || there != Outcome::AbortToStarStar) {
          outcome = there;
          break;
        }
      } else if (!crosses && t[ti] == '/') {
        outcome = Outcome::AbortToStarStar;
        break;
      }
    }
    if (remember_)
      for (std::size_t passed = start; passed <= ti && passed < t.size(); ++passed)
        known_.insert_or_assign(key_of(true, star, passed), outcome);
    return outcome;
  }

  std::string_view p_, t_;
  bool remember_;
  std::unordered_map<std::uint64_t, Outcome> known_;
};

/// `line` without its trailing spaces, but for one escaped by "\".
std::string_view trim_trailing_spaces(std::string_view line) {
  std::optional<std::size_t> first_trailing;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (!first_trailing) first_trailing = i;
      continue;
    }
    if (line[i] == '\\' && ++i >= line.size()) return line;
    first_trailing.reset();
  }
  return first_trailing ? line.substr(0, *first_trailing) : line;
}

}  // namespace

bool wildmatch(std::string_view pattern, std::string_view text) {
  // One run of stars backtracks over the text once at most: only more are worth remembering.
  std::size_t runs = 0;
  for (std::size_t i = 0; i < pattern.size() && runs < 2; ++i)
    if (pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*')) ++runs;
  return detail::wildmatch_remembering(pattern, text, runs >= 2);
}

bool detail::wildmatch_remembering(std::string_view pattern, std::string_view text, bool remember) {
  return Matcher(pattern, text, remember).from(0, 0) == Outcome::Match;
}

std::string invalid_reason(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i >= pattern.size()) return "dangling escape";
    } else if (pattern[i] == '[') {
      const auto members = match_class(pattern, i + 1, 0);
      if (!members) return std::string(members.error().reason);
      i = members->close;
    }
  }
  return {};
}

IgnoreFile IgnoreFile::parse(std::string_view text) {
  IgnoreFile file;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = trim_trailing_spaces(line);

    Pattern pattern;
    std::string_view glob = line;
    if (glob.starts_with('!')) {
      pattern.negated = true;
      glob.remove_prefix(1);
    }
    if (glob.ends_with('/')) {
      pattern.dir_only = true;
      glob.remove_suffix(1);
    }
    pattern.anchored = glob.find('/') != std::string_view::npos;
    if (glob.starts_with('/')) glob.remove_prefix(1);
    if (std::string reason = invalid_reason(glob); !reason.empty()) {
      file.problems_.push_back({number, std::string(line), std::move(reason)});
      continue;
    }
    if (glob.empty()) continue;  // "/" or "!": nothing to match
    pattern.glob = glob;
    file.patterns_.push_back(std::move(pattern));
  }
  return file;
}

std::expected<IgnoreFile, std::string> IgnoreFile::read(const std::string& path) {
  auto text = zembu_common::utils::platform::read_file(path, kMaxBytes);
  if (!text) return std::unexpected(text.error().text());
  return parse(*text);
}

Match IgnoreFile::match(std::string_view path, bool is_dir) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (wildmatch(it->glob, it->anchored ? path : name)) return it->negated ? Match::Include : Match::Exclude;
  }
  return Match::None;
}

}  // namespace zembu::transfer::ignore
