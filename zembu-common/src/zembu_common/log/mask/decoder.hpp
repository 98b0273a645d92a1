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
  /// How many decoders read the text: none.
  static constexpr std::size_t kDepth = 0;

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

  /// The text, for a decoder that passes over its bytes and its own escapes at once.
  Plain& text() { return *this; }
  // The text's bytes.
  const unsigned char* here() const { return data() + at_; }
  const unsigned char* end() const { return data() + text_.size(); }
  void move_to(const unsigned char* at) { at_ = static_cast<std::size_t>(at - data()); }

 private:
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(text_.data()); }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The longest escape a decoder reads, in pieces: the longest character reference by name is 33
// ("&CounterClockwiseContourIntegral;"), and a numeric one may hold leading zeros up to this.
constexpr std::size_t kLongestEscape = 64;

/// What a decoder shares with the next: reading an escape piece by piece, and when it is none,
/// giving its first byte as it is and reading what followed again, so that a broken escape never
/// ends a view.
template <class Source>
class Decoder {
 public:
  static constexpr std::size_t kDepth = Source::kDepth + 1;

  bool clean() const { return idle() && source_.clean(); }
  std::size_t open() const { return std::min(open_, source_.open()); }
  /// The text every decoder of the chain reads.
  Plain& text() { return source_.text(); }

 protected:
  explicit Decoder(Source source) : source_(std::move(source)) {}

  Source& source() { return source_; }

  /// Whether it holds nothing read but not given: a reading may pass over its source.
  [[gnu::always_inline]] bool idle() const { return held_ == 0 && given_ == made_; }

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

  /// The escape's next byte, its piece kept; none at the end of the text or past the longest escape.
  bool more(unsigned char& byte) {
    Piece piece;
    if (reading_ == kLongestEscape || !pull(piece)) {
      ended_ = reading_ < kLongestEscape;
      return false;
    }
    read_[reading_++] = piece;
    byte = piece.byte;
    return true;
  }

  /// How many pieces the escape read holds, its first among them, and the last of them.
  std::size_t reading() const { return reading_; }
  const Piece& last_read() const { return read_[reading_ - 1]; }

  /// The escape read holds `used` pieces after its first: those read past them are read again.
  /// One that the end of the text cut short is where a text cut there must be cut back to.
  void keep(std::size_t used) {
    if (ended_) open_ = std::min(open_, read_[0].begin);
    while (reading_ > used + 1) back_[held_++] = read_[--reading_];
  }

  /// The escape read was none: its first byte as it is, the rest to be read again.
  bool literal(Piece& piece) {
    keep(0);
    piece = read_[0];
    return true;
  }

  /// The escape read stands for `bytes`, each spanning the escape.
  bool decoded(std::string_view bytes, Piece& piece) {
    made_ = 0;
    given_ = 0;
    for (const char byte : bytes)
      output_[made_++] = {static_cast<unsigned char>(byte), read_[0].begin, read_[reading_ - 1].end};
    return take(piece);
  }

 private:
  Source source_;
  std::array<Piece, kLongestEscape> back_{};  // read again next, the last first
  std::size_t held_ = 0;
  std::array<Piece, 8> output_{};  // the bytes a decoded escape stands for
  std::size_t made_ = 0, given_ = 0;
  std::array<Piece, kLongestEscape> read_{};
  std::size_t reading_ = 0;
  bool ended_ = false;
  std::size_t open_ = kNone;
};

}  // namespace zembu_common::log::masking
