// The views of a text (the text as each reader decodes it) and one reading of them through the
// automaton: the spans where values stand, and where a text can be cut.
#pragma once

#include <algorithm>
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

/// Reads `text` through `read` in each of its views: as it is; JSON escapes decoded, once and twice
/// (JSON quoted inside a string); percent-encoding decoded; character references decoded; and one
/// over another (the percent-encoding of a JSON-escaped value, JSON escapes of a percent-encoded
/// one, a JSON-escaped value in an XML page, a value percent-encoded twice, the percent-encoding of
/// an XML-escaped value, references spelling a percent-encoded one). A view that would be the same as the one
/// it decodes (nothing in it to decode) is not read.
template <class Read>
void each_view(std::string_view text, Read read) {
  const Plain plain(text);
  const unsigned calls = read(plain);
  if ((calls & kEscapes) != 0) {
    const unsigned json = read(Json<Plain>(plain));
    if ((json & kEscapes) != 0) read(Json<Json<Plain>>(Json<Plain>(plain)));
    if ((json & kPercent) != 0) read(Percent<Json<Plain>>(Json<Plain>(plain)));
  }
  if ((calls & kPercent) != 0) {
    const unsigned percent = read(Percent<Plain>(plain));
    if ((percent & kEscapes) != 0) read(Json<Percent<Plain>>(Percent<Plain>(plain)));
    if ((percent & kPercent) != 0) read(Percent<Percent<Plain>>(Percent<Plain>(plain)));
    if ((percent & kRefs) != 0) read(Xml<Percent<Plain>>(Percent<Plain>(plain)));
  }
  if ((calls & kRefs) != 0) {
    const unsigned refs = read(Xml<Plain>(plain));
    if ((refs & kEscapes) != 0) read(Json<Xml<Plain>>(Xml<Plain>(plain)));
    if ((refs & kPercent) != 0) read(Percent<Xml<Plain>>(Xml<Plain>(plain)));
  }
}

}  // namespace zembu_common::log::masking
