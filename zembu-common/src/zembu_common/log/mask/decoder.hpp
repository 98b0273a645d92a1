// The text as a source of pieces (a byte of a view and the span of the text it stands for), and
// what every decoder of escapes shares.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <zembu_common/log/mask/automaton.hpp>

namespace zembu_common::log::masking {

constexpr std::size_t kNone = std::string_view::npos;

/// A byte of a view of a text and the span [begin, end) of the text it stands for.
struct Piece {
  unsigned char byte = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// The text as it is, a byte at a time. Every view is read from it through decoders, each a
/// source of pieces like this one: next, clean (it holds nothing read but not yet given) and open
/// (where an escape begins that the end of the text cut short, or kNone).
class Plain {
 public:
  explicit Plain(std::string_view text) : text_(text) {}
  [[gnu::always_inline]] bool next(Piece& piece) {
    if (at_ == text_.size()) return false;
    piece = {static_cast<unsigned char>(text_[at_]), at_, at_ + 1};
    ++at_;
    return true;
  }
  static bool clean() { return true; }
  static std::size_t open() { return kNone; }
  /// Passes over the bytes where no value begins and no escape of the kinds `escapes` stands.
  [[gnu::always_inline]] void skip(const Matcher& matcher, unsigned escapes) {
    const Filter filter = matcher.filter(escapes);
    const unsigned char* at = here();
    const unsigned char* const end = this->end();
    while (true) {
      while (end - at > 10 &&
             (!filter.stops_any<8>(at) || (matcher.many() && !matcher.may_begin_any<8>(at, filter))))
        at += 8;
      while (end - at >= 2 && !filter.stops(at[0], at[1])) ++at;
      if (end - at < 2 || filter.escape(*at) || matcher.may_begin(at, end, filter)) break;
      ++at;
    }
    if (end - at == 1 && !filter.stops(*at)) ++at;
    move_to(at);
  }

  // The text's bytes, for a decoder that passes over them and its own escapes at once.
  const unsigned char* here() const { return data() + at_; }
  const unsigned char* end() const { return data() + text_.size(); }
  void move_to(const unsigned char* at) { at_ = static_cast<std::size_t>(at - data()); }

 private:
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(text_.data()); }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The longest escape a decoder reads: the longest character reference by name,
// "&DiacriticalGrave;" (a surrogate pair, "\ud83d\ude00", is 12).
constexpr std::size_t kLongestEscape = 18;

/// What the decoders share: reading an escape piece by piece, and when it is none, giving its first
/// byte as it is and reading what followed again, so that a broken escape never ends a view.
template <class Source>
class Decoder {
 public:
  bool clean() const { return idle() && source_.clean(); }
  std::size_t open() const { return std::min(open_, source_.open()); }
  /// The source decoded, for a reading that passes over the escapes of both at once.
  Source& source() { return source_; }

 protected:
  explicit Decoder(Source source) : source_(std::move(source)) {}

  /// Whether it holds nothing read but not given: a reading may pass over its source.
  [[gnu::always_inline]] bool idle() const { return held_ == 0 && given_ == made_; }

  /// Passes over the bytes of its source where no value begins, stopping at every escape of its
  /// own kind `own` and of the kinds `escapes` (of the decoders reading this one).
  [[gnu::always_inline]] void pass(const Matcher& matcher, unsigned escapes, unsigned own) {
    if (idle()) source_.skip(matcher, escapes | own);
  }

  /// The next piece of the source, those given back first.
  [[gnu::always_inline]] bool pull(Piece& piece) {
    if (held_ > 0) {
      piece = back_[--held_];
      return true;
    }
    return source_.next(piece);
  }

  /// A decoded piece not yet given, if any.
  [[gnu::always_inline]] bool take(Piece& piece) {
    if (given_ == made_) return false;
    piece = output_[given_++];
    return true;
  }

  /// Starts an escape at `first`.
  [[gnu::always_inline]] void start(const Piece& first) {
    read_[0] = first;
    reading_ = 1;
    ended_ = false;
  }

  /// `piece` began an escape and is the last of the text: it stands as it is.
  bool cut_short(const Piece& piece) {
    open_ = std::min(open_, piece.begin);
    return true;
  }

  /// Adds `piece`, read already, to the escape.
  void keep(const Piece& piece) { read_[reading_++] = piece; }

  /// The escape's next piece.
  [[gnu::always_inline]] bool more(Piece& piece) {
    if (reading_ == kLongestEscape || !pull(piece)) {
      ended_ = reading_ < kLongestEscape;
      return false;
    }
    read_[reading_++] = piece;
    return true;
  }

  /// `count` digits of `base` read with more(), as a number.
  std::optional<char32_t> digits(int count, int base) {
    char32_t value = 0;
    for (int i = 0; i < count; ++i) {
      Piece piece;
      if (!more(piece)) return std::nullopt;
      const int digit = digit_of(piece.byte, base);
      if (digit < 0) return std::nullopt;
      value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
    }
    return value;
  }

  static int digit_of(unsigned char c, int base) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    return digit < base ? digit : -1;
  }

  /// The escape read was none: its first byte as it is, the rest to be read again.
  bool literal(Piece& piece) {
    if (ended_) open_ = std::min(open_, read_[0].begin);
    for (std::size_t i = reading_; i-- > 1;) back_[held_++] = read_[i];
    piece = read_[0];
    return true;
  }

  /// The escape read ends before its last piece, which is read again: an escape without its end
  /// mark ends at the first piece that cannot continue it.
  void give_back_last() { back_[held_++] = read_[--reading_]; }

  /// The escape read stands for `byte`.
  [[gnu::always_inline]] bool decoded(unsigned char byte, Piece& piece) const {
    piece = {byte, read_[0].begin, read_[reading_ - 1].end};
    return true;
  }

  /// The escape read stands for the character `point`: its UTF-8 bytes, each spanning the escape.
  bool decoded_point(char32_t point, Piece& piece) {
    const auto put = [&](char32_t byte) {
      output_[made_++] = {static_cast<unsigned char>(byte), read_[0].begin, read_[reading_ - 1].end};
    };
    made_ = 0;
    given_ = 0;
    if (point < 0x80) {
      put(point);
    } else if (point < 0x800) {
      put(0xC0 | (point >> 6));
      put(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      put(0xE0 | (point >> 12));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    } else {
      put(0xF0 | (point >> 18));
      put(0x80 | ((point >> 12) & 0x3F));
      put(0x80 | ((point >> 6) & 0x3F));
      put(0x80 | (point & 0x3F));
    }
    return take(piece);
  }

  static bool surrogate(char32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

 private:
  Source source_;
  std::array<Piece, kLongestEscape> back_{};  // read again next, the last first
  std::size_t held_ = 0;
  std::array<Piece, 4> output_{};  // the bytes of a decoded character
  std::size_t made_ = 0, given_ = 0;
  std::array<Piece, kLongestEscape> read_{};
  std::size_t reading_ = 0;
  bool ended_ = false;
  std::size_t open_ = kNone;
};

}  // namespace zembu_common::log::masking
