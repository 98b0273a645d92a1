// What a reading may show, judged from the bytes a text holds alone: an escape is written with
// characters of its own (a number, a name), so where those are missing no reading can show what
// the escape would stand for. A text of a few kinds of bytes thus spells few characters however
// many layers read it, and a value holding others stands nowhere in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zembu_common::log::masking {

/// A set of bytes.
class ByteSet {
 public:
  ByteSet() = default;
  /// The bytes of `text`.
  static ByteSet of(std::string_view text) {
    // Marked in a table first: a store a byte, where setting bits would wait on each other.
    std::array<unsigned char, 256> seen{};
    for (const char c : text) seen[static_cast<unsigned char>(c)] = 1;
    ByteSet set;
    for (unsigned byte = 0; byte < 256; ++byte)
      if (seen[byte] != 0) set.add(static_cast<unsigned char>(byte));
    return set;
  }

  void add(unsigned char byte) { words_[byte >> 6] |= std::uint64_t{1} << (byte & 63); }
  bool has(unsigned char byte) const { return ((words_[byte >> 6] >> (byte & 63)) & 1) != 0; }
  ByteSet& operator|=(const ByteSet& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
    return *this;
  }
  /// Whether every byte of this set is in `other`.
  bool within(const ByteSet& other) const {
    std::uint64_t outside = 0;
    for (std::size_t i = 0; i < words_.size(); ++i) outside |= words_[i] & ~other.words_[i];
    return outside == 0;
  }
  auto operator<=>(const ByteSet&) const = default;
  std::size_t hash() const {
    std::uint64_t mixed = 0;
    for (const std::uint64_t word : words_) mixed = (mixed ^ word) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(mixed ^ (mixed >> 29));
  }

 private:
  std::array<std::uint64_t, 4> words_{};
};

/// Every byte a character shown by a reading of up to `layers` layers of escapes (those that
/// escapes.hpp reads, in any mix, "+" both ways) may hold, where the text's bytes are `text`: at
/// most, never less. Each layer adds what an escape spelled with the characters of the layer below
/// may stand for, in any order; a character past ASCII adds every byte past ASCII.
ByteSet shown_within(const ByteSet& text, std::size_t layers);

}  // namespace zembu_common::log::masking
