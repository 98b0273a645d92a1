// The decoders of escapes: JSON strings, percent-encoding, XML and HTML character references.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <zembu_common/log/mask/automaton.hpp>
#include <zembu_common/log/mask/decoder.hpp>

namespace zembu_common::log::masking {

/// A JSON string's content decoded: every escape ("\"", "\/", "\n", "\u00e4", a surrogate pair).
template <class Source>
class Json : public Decoder<Source> {
  /// What each byte after "\\" stands for, 0 for none but "u".
  static constexpr std::array<unsigned char, 256> kMeant = [] {
    std::array<unsigned char, 256> meant{};
    constexpr std::string_view kNamed = "\"\\/bfnrt", kStandsFor = "\"\\/\b\f\n\r\t";
    for (std::size_t i = 0; i < kNamed.size(); ++i)
      meant[static_cast<unsigned char>(kNamed[i])] = static_cast<unsigned char>(kStandsFor[i]);
    return meant;
  }();

 public:
  explicit Json(Source source) : Decoder<Source>(std::move(source)) {}

  [[gnu::always_inline]] bool next(Piece& piece) {
    if (this->take(piece)) return true;
    if (!this->pull(piece)) return false;
    if (piece.byte != '\\') return true;
    Piece after;
    if (!this->pull(after)) return this->cut_short(piece);
    if (const unsigned char meant = kMeant[after.byte]; meant != 0) {
      piece = {meant, piece.begin, after.end};
      return true;
    }
    return unicode(piece, after);
  }

  /// Passes over the bytes where no value begins and no escape of the kinds `escapes` stands in
  /// its view, its own escapes whose bytes are neither passed whole. The JSON view and the JSON
  /// view of the JSON view are read straight from the text, a raw byte or an escape at a time;
  /// over another decoder, it stops at each of its escapes.
  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    if (!this->idle()) return;
    if constexpr (std::is_same_v<Source, Plain>) {
      Plain& text = this->source();
      text.move_to(pass_once(matcher, escapes, text.here(), text.end()));
    } else if constexpr (std::is_same_v<Source, Json<Plain>>) {
      if (!this->source().clean()) return;
      Plain& text = this->source().source();
      text.move_to(pass_twice(matcher, escapes, text.here(), text.end()));
    } else {
      this->pass(matcher, escapes, kEscapes);
    }
  }

 private:
  // Eight escaped backslashes: a run of them is passed eight bytes at a time.
  static constexpr std::uint64_t kBackslashes = 0x5C5C5C5C5C5C5C5C;

  static bool backslashes(const unsigned char* at, const unsigned char* end) {
    if (end - at < 8) return false;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word == kBackslashes;
  }

  /// Whether one of the UTF-8 bytes of `point` stops `filter`.
  static bool stops_point(const Filter filter, char32_t point) {
    if (point < 0x80) return filter.stops(static_cast<unsigned char>(point));
    const auto stops = [&](char32_t byte) { return filter.stops(static_cast<unsigned char>(byte)); };
    if (point < 0x800) return stops(0xC0 | (point >> 6)) || stops(0x80 | (point & 0x3F));
    return stops(0xE0 | (point >> 12)) || stops(0x80 | ((point >> 6) & 0x3F)) || stops(0x80 | (point & 0x3F));
  }

  /// The character of the "\\u" escape at `at`; none for another escape, a broken one or a
  /// surrogate, which are read the slow way.
  static std::optional<char32_t> unicode_at(const unsigned char* at, const unsigned char* end) {
    static constexpr std::array<unsigned char, 256> kHex = [] {
      std::array<unsigned char, 256> hex{};
      hex.fill(16);
      for (unsigned char c = 0; c < 10; ++c) hex['0' + c] = c;
      for (unsigned char c = 0; c < 6; ++c) hex['a' + c] = hex['A' + c] = static_cast<unsigned char>(10 + c);
      return hex;
    }();
    if (end - at < 6 || at[0] != '\\' || at[1] != 'u') return std::nullopt;
    const unsigned a = kHex[at[2]], b = kHex[at[3]], c = kHex[at[4]], d = kHex[at[5]];
    if ((a | b | c | d) > 15) return std::nullopt;
    const auto point = static_cast<char32_t>(a << 12 | b << 8 | c << 4 | d);
    if (Decoder<Source>::surrogate(point)) return std::nullopt;
    return point;
  }

  // A "\\u" escape passed is passed again unread where it stands again, as in a text of one
  // language: its six bytes, read as a word of eight, held in the low bytes.
  static constexpr std::uint64_t kSixBytes = (std::uint64_t{1} << 48) - 1;
  static constexpr std::uint64_t kNoEscape = ~std::uint64_t{0};
  static std::uint64_t six_bytes(const unsigned char* at, const unsigned char* end) {
    if (end - at < 8) return kNoEscape;
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return std::endian::native == std::endian::little ? word & kSixBytes : kNoEscape;
  }

  /// The JSON view of the text from `at`, where no escape is read in part: the first place where a
  /// value may begin in it or an escape of the kinds `escapes` stands (or one it reads the slow
  /// way: a surrogate, a broken escape).
  static const unsigned char* pass_once(const Matcher& matcher, unsigned escapes, const unsigned char* at,
                                        const unsigned char* end) {
    const Filter raw = matcher.filter(escapes | kEscapes);
    const Filter decoded = matcher.filter(escapes);
    std::uint64_t passed = kNoEscape;
    while (end - at >= 2) {
      if (!raw.stops(at[0], at[1])) {
        ++at;
        continue;
      }
      if (at[0] != '\\') {
        if (raw.escape(at[0]) || matcher.may_begin(at, end, raw)) break;
        ++at;
        continue;
      }
      if (const unsigned char meant = kMeant[at[1]]; meant != 0) {
        if (decoded.stops(meant)) break;
        at += 2;
        if (meant == '\\')
          while (backslashes(at, end)) at += 8;
        continue;
      }
      const std::uint64_t escape = six_bytes(at, end);
      if (escape == kNoEscape || escape != passed) {
        if (const auto point = unicode_at(at, end); !point || stops_point(decoded, *point)) break;
        passed = escape;
      }
      at += 6;
    }
    if (end - at == 1 && !raw.stops(*at)) ++at;
    return at;
  }

  /// A byte of the JSON view read straight from the text at `at`: a raw byte or a short escape; no
  /// length where the quick reading stops (a "\u" escape, a broken one, the end).
  struct Unit {
    unsigned char byte = 0;
    std::size_t length = 0;
  };
  static Unit unit(const unsigned char* at, const unsigned char* end) {
    if (at == end) return {};
    if (*at != '\\') return {*at, 1};
    if (end - at < 2 || kMeant[at[1]] == 0) return {};
    return {kMeant[at[1]], 2};
  }

  /// As pass_once, for the JSON view of the JSON view: its short escapes spelled with short escapes.
  static const unsigned char* pass_twice(const Matcher& matcher, unsigned escapes, const unsigned char* at,
                                         const unsigned char* end) {
    const Filter inner = matcher.filter(escapes | kEscapes);
    const Filter decoded = matcher.filter(escapes);
    std::uint64_t passed = kNoEscape;
    while (true) {
      const Unit first = unit(at, end);
      if (first.length == 0) {
        // A character of the first decoding, spelled "\\u": passed when it is no escape of the second.
        const std::uint64_t escape = six_bytes(at, end);
        if (escape == kNoEscape || escape != passed) {
          const auto point = unicode_at(at, end);
          if (!point || *point == '\\' || stops_point(inner, *point)) break;
          passed = escape;
        }
        at += 6;
        continue;
      }
      const Unit second = unit(at + first.length, end);
      if (first.byte != '\\') {
        if (inner.stops(first.byte) && (second.length == 0 || inner.stops(first.byte, second.byte))) break;
        at += first.length;
        continue;
      }
      const unsigned char meant = second.length == 0 ? 0 : kMeant[second.byte];
      if (meant == 0 || decoded.stops(meant)) break;
      at += first.length + second.length;
      if (meant == '\\')
        while (backslashes(at, end)) at += 8;
    }
    return at;
  }

  /// "\\" and `after` read, which is no short escape.
  bool unicode(Piece& piece, const Piece& after) {
    this->start(piece);
    this->keep(after);
    if (after.byte != 'u') return this->literal(piece);
    const auto unit = this->digits(4, 16);
    if (!unit) return this->literal(piece);
    if (*unit < 0xD800 || *unit > 0xDBFF)
      return this->surrogate(*unit) ? this->literal(piece) : this->decoded_point(*unit, piece);
    Piece backslash, u;
    if (!this->more(backslash) || backslash.byte != '\\' || !this->more(u) || u.byte != 'u')
      return this->literal(piece);
    const auto low = this->digits(4, 16);
    if (!low || *low < 0xDC00 || *low > 0xDFFF) return this->literal(piece);
    return this->decoded_point(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), piece);
  }
};

/// Percent-encoding decoded, in either case of hexadecimal, with "+" for a blank.
template <class Source>
class Percent : public Decoder<Source> {
 public:
  explicit Percent(Source source) : Decoder<Source>(std::move(source)) {}

  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    this->pass(matcher, escapes, kPercent);
  }

  [[gnu::always_inline]] bool next(Piece& piece) {
    if (!this->pull(piece)) return false;
    if (piece.byte == '+') {
      piece.byte = ' ';
      return true;
    }
    if (piece.byte != '%') return true;
    this->start(piece);
    const auto byte = this->digits(2, 16);
    return byte ? this->decoded(static_cast<unsigned char>(*byte), piece) : this->literal(piece);
  }
};

/// XML and HTML character references decoded: by name (HTML's names of ASCII characters, XML's
/// five among them), decimal and hexadecimal. As an HTML reader reads them, the names older pages
/// wrote bare and the numbers also stand without their ";", ending at the first byte that cannot
/// continue them, which is read again; at the end of the text such a reference stays as it stands
/// (a byte to come could continue it).
template <class Source>
class Xml : public Decoder<Source> {
 public:
  explicit Xml(Source source) : Decoder<Source>(std::move(source)) {}

  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    this->pass(matcher, escapes, kRefs);
  }

  [[gnu::always_inline]] bool next(Piece& piece) {
    if (this->take(piece)) return true;
    if (!this->pull(piece)) return false;
    return piece.byte != '&' || reference(piece);
  }

 private:
  struct Name {
    std::string_view name;
    char meant;
    bool bare = false;  // also read without its ";"
  };
  // Case counts, as in HTML: "QUOT" is a name, "Quot" none.
  static constexpr std::array<Name, 45> kNames = {{
      {"Tab", '\t'},         {"NewLine", '\n'},
      {"excl", '!'},         {"quot", '"', true},
      {"QUOT", '"', true},   {"num", '#'},
      {"dollar", '$'},       {"percnt", '%'},
      {"amp", '&', true},    {"AMP", '&', true},
      {"apos", '\''},        {"lpar", '('},
      {"rpar", ')'},         {"ast", '*'},
      {"midast", '*'},       {"plus", '+'},
      {"comma", ','},        {"period", '.'},
      {"sol", '/'},          {"colon", ':'},
      {"semi", ';'},         {"lt", '<', true},
      {"LT", '<', true},     {"equals", '='},
      {"gt", '>', true},     {"GT", '>', true},
      {"quest", '?'},        {"commat", '@'},
      {"lsqb", '['},         {"lbrack", '['},
      {"bsol", '\\'},        {"rsqb", ']'},
      {"rbrack", ']'},       {"Hat", '^'},
      {"lowbar", '_'},       {"UnderBar", '_'},
      {"grave", '`'},        {"DiacriticalGrave", '`'},
      {"lcub", '{'},         {"lbrace", '{'},
      {"verbar", '|'},       {"vert", '|'},
      {"VerticalLine", '|'}, {"rcub", '}'},
      {"rbrace", '}'},
  }};

  static const Name* named(std::string_view name) {
    const auto* found = std::ranges::find(kNames, name, &Name::name);
    return found == kNames.end() ? nullptr : found;
  }

  /// "&" read.
  bool reference(Piece& piece) {
    this->start(piece);
    Piece after;
    if (!this->more(after)) return this->literal(piece);
    if (after.byte == '#') return number(piece);
    std::array<char, kLongestEscape> name{};
    std::size_t length = 0;
    while (after.byte != ';') {
      name[length++] = static_cast<char>(after.byte);
      const std::string_view read(name.data(), length);
      if (std::ranges::none_of(kNames, [&](const Name& known) { return known.name.starts_with(read); })) {
        // A bare name ends at the byte that continues no name.
        if (const Name* bare = named(read.substr(0, length - 1)); bare != nullptr && bare->bare) {
          this->give_back_last();
          return this->decoded(static_cast<unsigned char>(bare->meant), piece);
        }
        return this->literal(piece);
      }
      if (!this->more(after)) return this->literal(piece);
    }
    if (const Name* known = named(std::string_view(name.data(), length)); known != nullptr)
      return this->decoded(static_cast<unsigned char>(known->meant), piece);
    return this->literal(piece);
  }

  /// "&#" read: a decimal or hexadecimal reference, its ";" or the first byte that is no digit of
  /// its base ending it.
  bool number(Piece& piece) {
    Piece after;
    if (!this->more(after)) return this->literal(piece);
    int base = 10;
    int longest = 7;  // digits: 1114111 or 10FFFF
    if (after.byte == 'x' || after.byte == 'X') {
      base = 16;
      longest = 6;
      if (!this->more(after)) return this->literal(piece);
    }
    char32_t point = 0;
    int count = 0;
    for (; after.byte != ';'; ++count) {
      const int digit = this->digit_of(after.byte, base);
      if (digit < 0) {
        if (count == 0) return this->literal(piece);
        this->give_back_last();
        break;
      }
      if (count == longest) return this->literal(piece);
      point = point * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
      if (!this->more(after)) return this->literal(piece);
    }
    if (count == 0 || point > 0x10FFFF || this->surrogate(point)) return this->literal(piece);
    return this->decoded_point(point, piece);
  }
};

}  // namespace zembu_common::log::masking
