// The decoder of a view: every escape its source shows, of any kind, read at once (escapes.hpp),
// "+" read as a blank or as itself. Read over itself it gives the views of two and three layers
// in any order, and any mix of kinds in each.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <zembu_common/log/mask/automaton.hpp>
#include <zembu_common/log/mask/decoder.hpp>
#include <zembu_common/log/mask/escapes.hpp>

namespace zembu_common::log::masking {

/// Whether the decoder of layer `depth` (1 the first over the text) reads "+" as a blank, in a
/// chain of decoders that does so at the layers of the bits of `blanks` (the first bit the first
/// layer): a form's blank is a "+" read by the layer over the form's alone, and a "+" that layer
/// decodes from an escape ("%2B") is itself to every layer above it.
template <unsigned blanks>
constexpr bool blank_at(std::size_t depth) {
  return ((blanks >> (depth - 1)) & 1U) != 0;
}

// Bits of `blanks` past those of the layers: the chain reads "\xHH" past ASCII as a character;
// the chain reads a "\" right after one a reference decoded as the second of a pair a layer below
// wrote ("&#92;\\6": the first spelled by a layer of references over "\\6"), not as an escape.
constexpr unsigned kPoints = 1U << 8;
constexpr unsigned kPairBelow = 1U << 9;
// The chain's first layer reads the escapes of one kind alone (the kind's bit moved up 10): that of
// the outermost layer of a text that shows escapes of several kinds, where the others are a lower
// layer's that the first would read a layer early ("&#x25;5Cu&#48;0036" over "%5Cu0036").
constexpr unsigned kFirstOnly = 10;

/// Whether the decoder of layer `depth` of a chain of `blanks` reads an escape that `first` begins.
template <unsigned blanks>
constexpr bool reads_at(std::size_t depth, unsigned char first) {
  constexpr unsigned only = (blanks >> kFirstOnly) & kSpellsAny;
  return only == 0 || depth != 1 || (kCallsFor[first] & only) != 0;
}

/// A character of a view read straight from the text: its bytes and how many bytes of the text
/// spell it; no bytes where the quick reading gives way to the decoders (a broken escape, the end).
struct Unit {
  std::array<unsigned char, 8> bytes{};
  std::size_t size = 0;
  std::size_t length = 0;
  bool exact = true;  // read from its own bytes alone, none after them looked at
};

template <std::size_t depth, unsigned blanks>
Unit unit_at(const unsigned char* at, const unsigned char* end);

/// The units of the view below, one after another from `at`, for the grammar of escapes.
template <std::size_t depth, unsigned blanks>
struct Units {
  Units(const unsigned char* from, const unsigned char* to) : at(from), end(to) {}

  const unsigned char* at;
  const unsigned char* end;
  // Where each unit read ends, from the first's start (left unset: read only where written).
  std::array<std::size_t, kLongestEscape> ends;
  std::size_t count = 0;
  bool broken = false;
  bool exact = true;
  unsigned char last = 0;  // the last unit read

  bool next(unsigned char& byte) {
    if (count == kLongestEscape) return false;
    const std::size_t from = count == 0 ? 0 : ends[count - 1];
    const Unit unit = unit_at<depth, blanks>(at + from, end);
    if (unit.size == 0) {
      broken = at + from != end;
      return false;
    }
    ends[count++] = from + unit.length;
    exact = exact && unit.exact;
    // A character of many bytes continues no escape.
    byte = unit.size == 1 ? unit.bytes[0] : 0x80;
    last = byte;
    return true;
  }
};

/// The unit at `at` of the view that `depth` decoders make of the text.
template <std::size_t depth, unsigned blanks>
Unit unit_at(const unsigned char* at, const unsigned char* end) {
  if constexpr (depth == 0) {
    if (at == end) return {};
    return {{*at}, 1, 1};
  } else {
    // The escapes JSON writes most, read straight from the text.
    if (depth == 1 && end - at >= 2 && at[0] == '\\' && reads_at<blanks>(1, '\\')) {
      if (const unsigned char meant = escapes::kShort[at[1]]; meant != 0) return {{meant}, 1, 2};
      if (at[1] == 'u' && end - at >= 6) {
        char32_t point = 0;
        int digit = 0;
        for (int i = 2; i < 6 && digit >= 0; ++i) {
          digit = escapes::digit_of(at[i], 16);
          point = point << 4 | static_cast<char32_t>(digit);
        }
        if (digit >= 0 && !escapes::surrogate(point)) {
          const Escape escape = escapes::of_point(point, 5);
          Unit out;
          for (const char byte : escape.text()) out.bytes[out.size++] = static_cast<unsigned char>(byte);
          out.length = 6;
          return out;
        }
      }
    }
    Unit first = unit_at<depth - 1, blanks>(at, end);
    if (first.size != 1 || kCallsFor[first.bytes[0]] == 0) return first;
    if (first.bytes[0] == '+') {
      if (blank_at<blanks>(depth)) first.bytes[0] = ' ';
      return first;
    }
    if (!reads_at<blanks>(depth, first.bytes[0])) return first;
    Units<depth - 1, blanks> units(at + first.length, end);
    const Escape escape = read_escape(first.bytes[0], units, (blanks & kPoints) != 0);
    if (escape.none() || units.broken) return {};
    // A "\" a reference decodes before a "\" is read both ways, by the decoders (Any::next).
    if (first.bytes[0] == '&' && escape.size == 1 && escape.bytes[0] == '\\') {
      const std::size_t past = first.length + (escape.used == 0 ? 0 : units.ends[escape.used - 1]);
      if (end - at > static_cast<std::ptrdiff_t>(past) && at[past] == '\\') return {};
    }
    // A reference ended by an escape may be one a layer above spelled part of (Any::next).
    if (first.bytes[0] == '&' && units.count == escape.used + 1 &&
        (kCallsFor[units.last] & (kEscapes | kPercent)) != 0)
      return {};
    Unit out;
    for (const char byte : escape.text()) out.bytes[out.size++] = static_cast<unsigned char>(byte);
    out.length = first.length + (escape.used == 0 ? 0 : units.ends[escape.used - 1]);
    out.exact = first.exact && units.exact && units.count == escape.used;
    return out;
  }
}

/// The view `depth` decoders make of the text from `at`, none read in part: the first place where
/// a value may begin in it or an escape of the kinds `escapes` stands (or one the quick reading
/// leaves to the decoders). Plain bytes are passed as the text's own reading passes them.
/// A run of the `length` bytes `bytes` (of 8 at most) from `at`: where it ends.
inline const unsigned char* past_run(std::uint64_t bytes, std::size_t length, const unsigned char* at,
                                     const unsigned char* end) {
  if (8 % length == 0) {
    std::uint64_t word = bytes;
    for (std::size_t filled = length; filled < 8; filled *= 2) word |= word << (8 * filled);
    for (std::uint64_t next = 0; end - at >= 8 && (std::memcpy(&next, at, 8), next == word);) at += 8;
  }
  const std::uint64_t mask = length == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
  for (std::uint64_t next = 0; end - at >= 8 && (std::memcpy(&next, at, 8), (next & mask) == bytes);)
    at += length;
  return at;
}

/// The view `depth` decoders make of the text from `at`, none read in part: the first place where
/// a value may begin in it or an escape of the kinds `escapes` stands (or one the quick reading
/// leaves to the decoders). Plain bytes are passed as the text's own reading passes them, and a
/// unit passed is passed again unread where its bytes stand again (a run of one escape, as a text
/// of one language or a quoted path holds).
template <std::size_t depth, unsigned blanks>
const unsigned char* pass_over(const Matcher& matcher, unsigned escapes, const unsigned char* at,
                               const unsigned char* end) {
  const Filter raw = matcher.filter(escapes | kAllKinds);
  const Filter decoded = matcher.filter(escapes);
  while (end - at >= 2) {
    while (end - at > 10 && !raw.stops_any<8>(at)) at += 8;
    if (!raw.stops(at[0], at[1])) {
      ++at;
      continue;
    }
    if (!raw.escape(at[0])) {
      if (matcher.may_begin(at, end, raw)) break;
      ++at;
      continue;
    }
    const Unit unit = unit_at<depth, blanks>(at, end);
    if (unit.size == 0) break;
    // A byte that may begin an escape stops the reading where the next begins one with it.
    bool stops = false;
    for (std::size_t i = 0; i < unit.size && !stops; ++i) {
      const unsigned char byte = unit.bytes[i];
      if (decoded.begins(byte)) stops = true;
      if (stops || !decoded.escape(byte)) continue;
      if (byte == '+') {
        stops = true;
        continue;
      }
      const Unit next = unit_at<depth, blanks>(at + unit.length, end);
      stops = unit.size != 1 || next.size == 0 || (escape_begun(byte, next.bytes[0]) & escapes) != 0;
    }
    if (stops) break;
    if (!unit.exact || unit.length > 8 || end - at < 16 || std::endian::native != std::endian::little) {
      at += unit.length;
      continue;
    }
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, at, unit.length);
    at = past_run(bytes, unit.length, at + unit.length, end);
  }
  if (end - at == 1 && !raw.stops(*at)) ++at;
  return at;
}

/// The view of `Source` with every escape decoded; "+" a blank where `blanks` says so, else itself.
template <class Source, unsigned blanks>
class Any : public Decoder<Source> {
 public:
  explicit Any(Source source) : Decoder<Source>(std::move(source)) {}

  [[gnu::always_inline]] bool next(Piece& piece) {
    if (this->take(piece)) return true;
    if (!this->pull(piece)) return false;
    const bool after_backslash = after_backslash_;
    after_backslash_ = false;
    if (kCallsFor[piece.byte] == 0) return true;
    if (piece.byte == '+') {
      if constexpr (blank_at<blanks>(Decoder<Source>::kDepth)) piece.byte = ' ';
      return true;
    }
    if constexpr (((blanks >> kFirstOnly) & kSpellsAny) != 0)
      if (!reads_at<blanks>(Decoder<Source>::kDepth, piece.byte)) return true;
    if (after_backslash && piece.byte == '\\') {
      escapes::met_pair_below = true;
      // So are the ones after it: a layer of references leaves a run of them as it stands or not.
      if constexpr ((blanks & kPairBelow) != 0) {
        after_backslash_ = true;
        return true;
      }
    }
    this->start(piece);
    Reader reader{*this};
    const Escape escape = read_escape(piece.byte, reader, (blanks & kPoints) != 0);
    if (escape.none() || (piece.byte == '&' && continued_below(escape, reader))) return this->literal(piece);
    this->keep(escape.used);
    after_backslash_ = piece.byte == '&' && escape.text() == "\\";
    return this->decoded(escape.text(), piece);
  }

  /// Passes over the bytes where no value begins and no escape of the kinds `escapes` stands in
  /// this view: straight over the text where no decoder of the chain holds a piece, else over the
  /// source up to its next escape.
  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    if (!this->idle() || after_backslash_) return;
    if (this->clean()) {
      Plain& text = this->text();
      text.move_to(pass_over<Decoder<Source>::kDepth, blanks>(matcher, escapes, text.here(), text.end()));
    } else {
      this->source().skip(matcher, escapes | kAllKinds);
    }
  }

 private:
  /// The source's bytes as units of the grammar, each piece kept for the escape.
  struct Reader {
    Any& decoder;
    bool next(unsigned char& byte) { return decoder.more(byte); }
  };

  /// Whether `escape`, a reference read without its ";", ended at a piece that begins an escape of
  /// another kind standing for what would continue it (";", a digit, a letter): then the reference is a lower
  /// layer's whose end a layer above spelled ("&#34\u003B", "&quot\u003B"), left for the next
  /// view to read whole over what this one decodes.
  bool continued_below(const Escape& escape, Reader& reader) {
    if (this->reading() != escape.used + 2) return false;
    const unsigned char ender = this->last_read().byte;
    // A reference a reference follows is most often one of a run written bare ("&#50&#48"): of one
    // layer, whose next reads after it.
    if ((kCallsFor[ender] & (kEscapes | kPercent)) == 0) return false;
    const Escape next = read_escape(ender, reader);
    if (next.size != 1) return false;
    const auto c = static_cast<unsigned char>(next.bytes[0]);
    return c == ';' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }

  bool after_backslash_ = false;  // the last piece given is a "\" a reference decoded, or one after it
};

}  // namespace zembu_common::log::masking
