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

/// Reads `view` through `matcher` once: the span of every value found goes to `spans`, the places
/// it can be cut at to `cuts`, when given. What its bytes call for.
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
  for (std::size_t index = 0;; ++index) {
    // In no value, the bytes where none begins are passed over, up to the first escape of each
    // kind the view shows (what it calls for).
    if (node == 0 && cuts == nullptr) view.skip(matcher, kAllKinds & ~calls);
    if (!view.next(piece)) break;
    begins[index & wrap] = piece.begin;
    calls |= kCallsFor[piece.byte];
    node = matcher.step(node, piece.byte);
    if (const std::uint32_t length = matcher.longest_ending(node); length > 0 && spans != nullptr)
      spans->add(begins[(index + 1 - length) & wrap], piece.end);
    if (cuts != nullptr && node == 0 && view.clean()) cuts->at(piece.end);
  }
  if (cuts != nullptr) cuts->open(view.open());
  return calls;
}

// How many layers of escapes a view undoes at most.
constexpr std::size_t kLayers = 3;

/// The view of `plain` that `depth` decoders make, "+" a blank when `blank`.
template <std::size_t depth, bool blank>
auto view_of(const Plain& plain) {
  if constexpr (depth == 0) {
    return plain;
  } else {
    using Below = decltype(view_of<depth - 1, blank>(plain));
    return Any<Below, blank>(view_of<depth - 1, blank>(plain));
  }
}

/// `text` as one decoder reads it.
template <bool blank>
std::string decoded(std::string_view text) {
  auto view = view_of<1, blank>(Plain(text));
  std::string out;
  for (Piece piece; view.next(piece);) out += static_cast<char>(piece.byte);
  return out;
}

using Shown = std::array<unsigned, kLayers + 1>;

/// Reads the views of `depth` layers and more, "+" a blank, each where the one below shows an
/// escape; what each shows goes to `shown`.
template <std::size_t depth, class Read>
void read_blank(const Plain& plain, Read& read, Shown& shown) {
  if constexpr (depth <= kLayers) {
    if ((shown[depth - 1] & kAllKinds) == 0) return;
    shown[depth] = read(view_of<depth, true>(plain));
    read_blank<depth + 1>(plain, read, shown);
  }
}

/// Reads the views of `depth` layers and more, "+" itself, each where the one below (showing
/// `below`) holds an escape and where it differs from the view "+" a blank gives: a view below it
/// held a "+".
template <std::size_t depth, class Read>
void read_kept(const Plain& plain, Read& read, const Shown& blank, unsigned below, bool differs) {
  if constexpr (depth <= kLayers) {
    differs = differs || (blank[depth - 1] & kPlus) != 0;
    if (!differs) return read_kept<depth + 1>(plain, read, blank, blank[depth], false);
    if ((below & kSpellsAny) == 0) return;
    read_kept<depth + 1>(plain, read, blank, read(view_of<depth, false>(plain)), true);
  }
}

/// Reads `text` through `read` in each of its views: as it is, and with every escape of every kind
/// decoded, once, twice and three times (escapes.hpp), "+" read as a blank and as itself. A view
/// that would be the same as the one it decodes (nothing in it to decode) is not read, so that a
/// text without escapes is read once.
template <class Read>
void each_view(std::string_view text, Read read) {
  const Plain plain(text);
  Shown shown{read(plain)};
  read_blank<1>(plain, read, shown);
  read_kept<1>(plain, read, shown, shown[0], false);
}

}  // namespace zembu_common::log::masking
