// The views of a text (the text as each reader decodes it) and one reading of them through the
// automaton: the spans where values stand, and where a text can be cut.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/mask/automaton.hpp>
#include <zembu_common/log/mask/decoders.hpp>

namespace zembu_common::log::masking {

/// The spans of the text where registered values stand; spans that overlap are one.
class Spans {
 public:
  void add(std::size_t begin, std::size_t end) {
    if (!spans_.empty() && begin >= spans_.back().first && begin < spans_.back().second) {
      spans_.back().second = std::max(spans_.back().second, end);
      return;
    }
    spans_.emplace_back(begin, end);
  }

  /// Adds every span of `other`.
  void add(const Spans& other) { spans_.insert(spans_.end(), other.spans_.begin(), other.spans_.end()); }

  /// `text` with kMask in place of each span.
  std::string masked(std::string_view text) {
    std::string out;
    std::ranges::sort(spans_);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans_.size();) {
      const std::size_t begin = spans_[i].first;
      std::size_t end = spans_[i].second;
      for (++i; i < spans_.size() && spans_[i].first < end; ++i) end = std::max(end, spans_[i].second);
      out += text.substr(copied, begin - copied);
      out += kMask;
      copied = end;
    }
    out += text.substr(copied);
    return out;
  }

  /// `text` up to `end` with kMask in place of each span, as far as it stands before `end`.
  std::string masked_before(std::string_view text, std::size_t end) {
    std::erase_if(spans_,
                  [end](const std::pair<std::size_t, std::size_t>& span) { return span.first >= end; });
    for (auto& span : spans_) span.second = std::min(span.second, end);
    return masked(text.substr(0, end));
  }

  bool empty() const { return spans_.empty(); }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

/// The places of a text where a view of it can be cut without cutting a value that begins before
/// them (no beginning of a value pending there, no escape read in part), in every view read.
class Cuts {
 public:
  explicit Cuts(std::size_t size) : votes_(size + 1, 0) {}

  void view() {
    ++views_;
    ++votes_[0];
    last_ = 0;
  }
  void at(std::size_t place) {
    if (place == last_) return;
    ++votes_[place];
    last_ = place;
  }
  void open(std::size_t place) { limit_ = std::min(limit_, place); }

  /// The last place every view can be cut at.
  std::size_t last() const {
    std::size_t place = std::min(limit_, votes_.size() - 1);
    while (votes_[place] != views_) --place;
    return place;
  }

 private:
  std::vector<std::uint8_t> votes_;
  std::uint8_t views_ = 0;
  std::size_t last_ = 0;
  std::size_t limit_ = kNone;
};

// What a view's bytes call for besides the escapes they begin: a "+" decoded from an escape, which
// a layer over a form reads as a blank where the one that decoded it did not.
constexpr unsigned kDecodedPlus = 32;

/// Reads `view` through `matcher` once: the span of every value found goes to `spans`, the places
/// it can be cut at to `cuts`, when given. What its bytes call for: the kinds of the escapes that
/// begin in it.
template <class View>
unsigned scan(const Matcher& matcher, View view, Spans* spans, Cuts* cuts) {
  // Where each of the last bytes began in the text, as far back as the longest value.
  const std::size_t ring = std::bit_ceil(std::max<std::size_t>(matcher.longest_value(), 1));
  std::vector<std::size_t> begins(ring);
  const std::size_t wrap = ring - 1;
  unsigned calls = 0;
  std::uint32_t node = 0;
  if (cuts != nullptr) cuts->view();
  Piece piece;
  // The byte before, and where it ended in the text.
  unsigned char last = 0;
  std::size_t last_end = kNone;
  for (std::size_t index = 0;; ++index) {
    // In no value, the bytes where none begins are passed over, up to the first escape of each
    // kind the view shows (what it calls for).
    // The byte after one that may begin an escape not yet shown is read: it tells whether it does.
    if (node == 0 && cuts == nullptr && (kCallsFor[last] & ~calls) == 0)
      view.skip(matcher, kAllKinds & ~calls);
    if (!view.next(piece)) break;
    begins[index & wrap] = piece.begin;
    calls |= escape_begun(piece.begin == last_end ? last : 0, piece.byte);
    if (piece.byte == '+' && piece.end - piece.begin > 1) calls |= kDecodedPlus;
    last = piece.byte;
    last_end = piece.end;
    node = matcher.step(node, piece.byte);
    if (const std::uint32_t length = matcher.longest_ending(node); length > 0 && spans != nullptr)
      spans->add(begins[(index + 1 - length) & wrap], piece.end);
    if (cuts != nullptr && node == 0 && view.clean()) cuts->at(piece.end);
  }
  if (cuts != nullptr) cuts->open(view.open());
  return calls;
}

// How many layers of escapes a view of a line undoes at most; a view of an answer undoes one more,
// since the lines that show a part of an answer read its JSON once before they mask what they show.
constexpr std::size_t kLayers = 3;
constexpr std::size_t kAnswerLayers = kLayers + 1;

/// The view of `plain` that `depth` decoders make, "+" a blank at the layers of `blanks`.
template <std::size_t depth, unsigned blanks>
auto view_of(const Plain& plain) {
  if constexpr (depth == 0) {
    return plain;
  } else {
    using Below = decltype(view_of<depth - 1, blanks>(plain));
    return Any<Below, blanks>(view_of<depth - 1, blanks>(plain));
  }
}

/// `text` as one decoder reads it.
template <bool blank>
std::string decoded(std::string_view text) {
  auto view = view_of < 1, blank ? 1U : 0U > (Plain(text));
  std::string out;
  for (Piece piece; view.next(piece);) out += static_cast<char>(piece.byte);
  return out;
}

// What each view of a chain shows (scan), by its depth; kUnread for a view not read.
using Shown = std::array<unsigned, kAnswerLayers + 1>;
constexpr unsigned kUnread = ~0U;

/// Reads the views of `depth` layers and more of the chain that reads "+" as a blank at the layers
/// of `blanks`, each where the one below (showing `below`) holds an escape; what each shows goes
/// to `shown`, when given.
template <std::size_t layers, std::size_t depth, unsigned blanks, class Read>
void read_chain(const Plain& plain, Read& read, unsigned below, Shown* shown) {
  if constexpr (depth <= layers) {
    if ((below & kSpellsAny) == 0) return;
    const unsigned seen = read(view_of<depth, blanks>(plain));
    if (shown != nullptr) (*shown)[depth] = seen;
    read_chain<layers, depth + 1, blanks>(plain, read, seen, shown);
  }
}

/// Reads, for each layer from `depth` on, the chain that reads "+" as a blank at that layer alone,
/// where the view below it in the chain that keeps "+" (`kept`) was read and shows a "+" that reads
/// otherwise there: the text's own "+" at the first layer, one decoded from an escape above it.
template <std::size_t layers, std::size_t depth, class Read>
void read_blanks(const Plain& plain, Read& read, const Shown& kept) {
  if constexpr (depth <= layers) {
    const unsigned below = kept[depth - 1];
    if (below != kUnread && (below & (depth == 1 ? kPlus : kDecodedPlus)) != 0) {
      constexpr unsigned kBlanks = 1U << (depth - 1);
      read_chain<layers, depth + 1, kBlanks>(plain, read, read(view_of<depth, kBlanks>(plain)), nullptr);
    }
    read_blanks<layers, depth + 1>(plain, read, kept);
  }
}

/// Reads `text` through `read` in each of its views: as it is, and with every escape of every kind
/// decoded, once and up to `layers` times (escapes.hpp), "+" read as itself and as a blank at any
/// one layer, "\xHH" past ASCII as a byte and as a character. A view that would be the same as the one it
/// decodes (nothing in it to decode) is not read, so that a text without escapes is read once.
/// What the views show: whether a choice of a layer, or of an escape's reading, may hide a value from
/// them.
template <std::size_t layers, class Read>
bool each_view(std::string_view text, Read read) {
  const Plain plain(text);
  Shown kept;
  kept.fill(kUnread);
  escapes::met_high_byte = false;
  escapes::met_pair_below = false;
  escapes::met_octal_run = false;
  kept[0] = read(plain);
  read_chain<layers, 1, 0U>(plain, read, kept[0], &kept);
  read_blanks<layers, 1>(plain, read, kept);
  // "\xHH" past ASCII is a byte in a repr of bytes and a character in a repr of a text: read both
  // ways where a view met one.
  if (escapes::met_high_byte) read_chain<layers, 1, kPoints>(plain, read, kept[0], nullptr);
  // A "\\" after one a reference decoded begins an escape, or is the second of a pair below it.
  if (escapes::met_pair_below) read_chain<layers, 1, kPairBelow>(plain, read, kept[0], nullptr);
  // Where the text shows escapes of several kinds, those of one are the outermost layer's.
  if (const unsigned kinds = kept[0] & kSpellsAny; std::popcount(kinds) >= 2) {
    if ((kinds & kEscapes) != 0)
      read_chain<layers, 1, kEscapes << kFirstOnly>(plain, read, kEscapes, nullptr);
    if ((kinds & kPercent) != 0)
      read_chain<layers, 1, kPercent << kFirstOnly>(plain, read, kPercent, nullptr);
    if ((kinds & kRefs) != 0) read_chain<layers, 1, kRefs << kFirstOnly>(plain, read, kRefs, nullptr);
  }
  // Escapes of one kind read once are read as they were written. Where the text shows escapes of
  // several kinds, or its reading shows escapes again, a layer may have left some of them for the
  // one above it to read, which no view knows; and some escapes read more than one way even where
  // one layer wrote them all: "\xHH" past ASCII, a byte of a text that is no UTF-8 or a character,
  // each on its own; "\0" before a digit, a NUL to a writer without octal escapes.
  return std::popcount(kept[0] & kSpellsAny) >= 2 || (kept[1] != kUnread && (kept[1] & kSpellsAny) != 0) ||
         escapes::met_high_byte || escapes::met_octal_run;
}

}  // namespace zembu_common::log::masking
