// The automaton that finds every registered value at once in a view of a text (Aho-Corasick over
// bytes), and the tables that let a reading pass over bytes where no value can begin.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/log/mask/alphabet.hpp>

namespace zembu_common::log::masking {

// The registered values are found in every view of a text at once, by one automaton over bytes
// (Aho-Corasick): a view is the text as a reader decodes it, each decoded byte carrying the span of
// the text it was read from, so that a value found in a view masks what spells it in the text.

// What a view's bytes call for: the escapes that a reading of it would decode.
constexpr unsigned kEscapes = 1;  // "\": the string escapes of JSON, Python and C
constexpr unsigned kPercent = 2;  // "%": percent-encoding
constexpr unsigned kRefs = 4;     // "&": character references
constexpr unsigned kPlus = 8;     // "+": a blank, or itself
// The kinds whose escape may spell any byte.
constexpr unsigned kSpellsAny = kEscapes | kPercent | kRefs;

constexpr std::array<unsigned char, 256> kCallsFor = [] {
  std::array<unsigned char, 256> calls{};
  calls['\\'] = kEscapes;
  calls['%'] = kPercent;
  calls['&'] = kRefs;
  calls['+'] = kPlus;
  return calls;
}();
constexpr unsigned kAllKinds = kSpellsAny | kPlus;

// The kinds of escape a byte may continue, right after the byte that begins one: a view that shows
// an escape's first byte alone ("C:\data", "100%", "a & b") calls for no reading of it.
constexpr std::array<unsigned char, 256> kContinues = [] {
  std::array<unsigned char, 256> kinds{};
  for (const char c : std::string_view("\"'\\/abfnrtv01234567xuU"))
    kinds[static_cast<unsigned char>(c)] |= kEscapes;
  for (const char c : std::string_view("0123456789abcdefABCDEFu"))
    kinds[static_cast<unsigned char>(c)] |= kPercent;
  for (int c = 0; c < 256; ++c)
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#')
      kinds[c] |= kRefs;
  return kinds;
}();

/// The kinds of escape that `first` followed by `second` begins ("+" alone is one).
constexpr unsigned escape_begun(unsigned char first, unsigned char second) {
  return (kCallsFor[first] & kContinues[second]) | (kCallsFor[second] & kPlus);
}

// What a byte is to a reading in no value, besides the kind of escape it begins (kCallsFor): the
// first byte of a value.
constexpr unsigned char kBeginsValue = 16;
// What a pair of bytes is, a bit for each: the beginning of a value (a "+" second counted as the
// blank it may stand for); the first byte an escape of a kind (the kind's bit moved up 1); the
// first byte that of a value and the second an escape of a kind that may spell any byte (the
// kind's bit moved up 5).
constexpr unsigned char kPairBeginsValue = 1;
constexpr unsigned kEscapeFirst = 1;
constexpr unsigned kEscapeSecond = 5;

/// Where a reading in no value has to stop passing over the bytes of a view: at each escape of the
/// kinds it is made for (those of the decoders reading the view, and those the view has not shown
/// yet), and where a value may begin.
class Filter {
 public:
  Filter(const std::array<unsigned char, 256>& bytes, const unsigned char* pairs, unsigned escapes)
      : bytes_(bytes.data()),
        pairs_(pairs),
        escape_mask_(static_cast<unsigned char>(escapes)),
        byte_mask_(static_cast<unsigned char>(escapes | kBeginsValue)),
        pair_mask_(static_cast<unsigned char>(kPairBeginsValue | escapes << kEscapeFirst |
                                              (escapes & kSpellsAny) << kEscapeSecond)) {}

  /// Whether `byte` is an escape.
  [[gnu::always_inline]] bool escape(unsigned char byte) const { return (bytes_[byte] & escape_mask_) != 0; }
  /// Whether a value may begin with `byte`.
  [[gnu::always_inline]] bool begins(unsigned char byte) const { return (bytes_[byte] & kBeginsValue) != 0; }
  /// Whether `byte` may begin a value or is an escape.
  [[gnu::always_inline]] bool stops(unsigned char byte) const { return (bytes_[byte] & byte_mask_) != 0; }
  /// Whether a value may begin at `first`, followed by `second`, or `first` is an escape.
  [[gnu::always_inline]] bool stops(unsigned char first, unsigned char second) const {
    return (pairs_[static_cast<unsigned>(first) << 8 | second] & pair_mask_) != 0;
  }
  /// The bits of `first` followed by `second` that stop the reading.
  [[gnu::always_inline]] unsigned pair(unsigned char first, unsigned char second) const {
    return pairs_[static_cast<unsigned>(first) << 8 | second] & pair_mask_;
  }
  /// As stops, at one of the first `count` bytes from `at` (`count` + 1 of them read).
  template <std::size_t count>
  [[gnu::always_inline]] bool stops_any(const unsigned char* at) const {
    unsigned any = 0;
    for (std::size_t i = 0; i < count; ++i) any |= pairs_[static_cast<unsigned>(at[i]) << 8 | at[i + 1]];
    return (any & pair_mask_) != 0;
  }

 private:
  const unsigned char* bytes_;
  const unsigned char* pairs_;
  unsigned char escape_mask_;
  unsigned char byte_mask_;
  unsigned char pair_mask_;
};

/// The registered values compiled: the trie of their bytes, each node (a beginning of a value)
/// with its children in order, its failure link (the longest proper end of it that begins a value)
/// and the longest value that ends it. The root's moves are a table.
class Matcher {
 public:
  Matcher() { make_filters(); }

  explicit Matcher(const std::vector<std::string>& values);

  /// The node after `node` reads `byte`.
  [[gnu::always_inline]] std::uint32_t step(std::uint32_t node, unsigned char byte) const {
    if (node <= firsts_) return node == 0 ? root_[byte] : after_first(node, byte);
    for (; node != 0; node = fail_[node])
      if (const std::uint32_t next = child(node, byte); next != 0) return next;
    return root_[byte];
  }

  /// Whether a value may begin at `at`, where the view's bytes stand as they are up to an escape of
  /// `filter`: the trie is walked a few bytes from its root, up to the first escape.
  [[gnu::always_inline]] bool may_begin(const unsigned char* at, const unsigned char* end,
                                        const Filter& filter) const {
    // Most often the first three bytes tell.
    if (triples_only_ && end - at >= 3 && !begins_triple(at) && !filter.escape(at[1]) &&
        !filter.escape(at[2]))
      return false;
    return may_begin_walked(at, end, filter);
  }

  /// Whether the first pairs of bytes tell little, most of them beginning some value: what passes
  /// over a text tells by the first three bytes then (may_begin_any).
  bool many() const { return many_; }

  /// Whether a value may begin or an escape stand at one of the first `count` bytes from `at`, as
  /// their first three bytes tell (`count` + 2 of them read); only where many() holds.
  template <std::size_t count>
  [[gnu::always_inline]] bool may_begin_any(const unsigned char* at, const Filter& filter) const {
    unsigned any = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned pair = filter.pair(at[i], at[i + 1]);
      any |=
          (pair & ~unsigned{kPairBeginsValue}) | (pair & (static_cast<unsigned>(begins_triple(at + i)) |
                                                          static_cast<unsigned>(filter.escape(at[i + 2]))));
    }
    return any != 0;
  }

  /// As may_begin, the trie walked.
  bool may_begin_walked(const unsigned char* at, const unsigned char* end, const Filter& filter) const {
    std::uint32_t node = root_[*at];
    if (node == 0) return false;
    if (longest_[node] > 0 || end - at < 4 || filter.escape(at[1]) || filter.escape(at[2]) ||
        filter.escape(at[3]))
      return true;
    node = after_first(node, at[1]);
    if (node <= firsts_) return false;  // no child: the byte alone begins anew
    if (longest_[node] > 0) return true;
    if (!begins_triple(at)) return false;
    node = child(node, at[2]);
    if (node == 0) return false;
    return longest_[node] > 0 || child(node, at[3]) != 0;
  }

  /// The node of the trie after `node` reads `byte`, where the bytes read from where it began go on
  /// with one; 0 where none does (no failure link followed: a reading that began elsewhere is its own).
  [[gnu::always_inline]] std::uint32_t extended(std::uint32_t node, unsigned char byte) const {
    return node == 0 ? root_[byte] : child(node, byte);
  }

  /// The length of the longest value that the bytes read up to `node` end with; 0 for none.
  std::uint32_t longest_ending(std::uint32_t node) const { return longest_[node]; }

  std::size_t longest_value() const { return longest_value_; }

  /// The bytes of a value: its first, and all of them.
  struct Bytes {
    unsigned char first = 0;
    ByteSet all;
    auto operator<=>(const Bytes&) const = default;
  };
  /// The bytes of each value, the same ones once.
  const std::vector<Bytes>& value_bytes() const { return value_bytes_; }

  /// Where a reading in no value stops in a view whose escapes of the kinds `escapes` stop it.
  [[gnu::always_inline]] Filter filter(unsigned escapes) const {
    return Filter(bytes_, pairs_.data(), escapes);
  }

 private:
  /// What each byte and each pair of bytes is to a reading in no value (see Filter).
  void make_filters();

  /// The node after a first byte `node` reads `byte`: its child, or where the byte alone leads.
  [[gnu::always_inline]] std::uint32_t after_first(std::uint32_t node, unsigned char byte) const {
    return seconds_[(node - 1) << 8 | byte];
  }

  /// Where the first three bytes from `at` stand in triples_.
  static std::uint32_t triple_of(const unsigned char* at) {
    const std::uint32_t bytes = std::uint32_t{at[0]} << 16 | std::uint32_t{at[1]} << 8 | at[2];
    return (bytes * 0x9E3779B1U) >> (32 - kTripleBits);
  }
  /// Whether a value may begin with the three bytes from `at`.
  bool begins_triple(const unsigned char* at) const {
    const std::uint32_t triple = triple_of(at);
    return ((triples_[triple >> 6] >> (triple & 63)) & 1) != 0;
  }

  /// The child of the node `node` (no root) by `byte`; 0 for none.
  [[gnu::always_inline]] std::uint32_t child(std::uint32_t node, unsigned char byte) const {
    const std::uint32_t begin = first_[node], end = first_[node + 1];
    if (end - begin > 8) {
      const auto* found = std::lower_bound(&label_[begin], &label_[end - 1] + 1, byte);
      return found != &label_[end - 1] + 1 && *found == byte ? target_[found - label_.data()] : 0;
    }
    for (std::uint32_t e = begin; e < end; ++e)
      if (label_[e] == byte) return target_[e];
    return 0;
  }

  std::array<std::uint32_t, 256> root_{};
  // The nodes of one byte, 1 to firsts_ (numbered first), each with a table of its moves.
  std::uint32_t firsts_ = 0;
  std::vector<std::uint32_t> seconds_;
  // The first three bytes of the values, hashed: a bit set for each.
  static constexpr unsigned kTripleBits = 19;
  std::vector<std::uint64_t> triples_ = std::vector<std::uint64_t>(std::size_t{1} << (kTripleBits - 6));
  bool triples_only_ = true;  // every value is three bytes long or more
  bool many_ = false;
  std::array<unsigned char, 256> bytes_{};
  std::vector<unsigned char> pairs_;
  std::vector<std::uint32_t> first_{0, 0};  // node i's children: first_[i] to first_[i + 1]
  std::vector<unsigned char> label_;
  std::vector<std::uint32_t> target_;
  std::vector<std::uint32_t> fail_{0};
  std::vector<std::uint32_t> longest_{0};
  std::size_t longest_value_ = 0;
  std::vector<Bytes> value_bytes_;
};

}  // namespace zembu_common::log::masking
