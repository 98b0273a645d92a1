// The automaton compiled from the registered values.
#include <algorithm>
#include <zembu_common/log/mask/automaton.hpp>

namespace zembu_common::log::masking {

// Builds the trie in the order the values come, renumbers it into flat arrays, links the failures
// and last fills the filter tables, which read those arrays.
Matcher::Matcher(const std::vector<std::string>& values) {
  // The trie, node 0 its root.
  std::vector<std::vector<std::pair<unsigned char, std::uint32_t>>> children(1);
  std::vector<std::uint32_t> ends(1, 0);
  for (const std::string& value : values) {
    std::uint32_t node = 0;
    for (const char c : value) {
      const auto byte = static_cast<unsigned char>(c);
      // The table spares a search among the root's children. Zero can mean "none" because the root
      // is nobody's child.
      if (node == 0 && root_[byte] != 0) {
        node = root_[byte];
        continue;
      }
      auto& kids = children[node];
      const auto found = std::ranges::find(kids, byte, &std::pair<unsigned char, std::uint32_t>::first);
      if (found != kids.end()) {
        node = found->second;
        continue;
      }
      const auto added = static_cast<std::uint32_t>(children.size());
      // Must come before `children` grows: growing may move its elements and leave `kids`
      // dangling.
      kids.emplace_back(byte, added);
      if (node == 0) root_[byte] = added;
      children.emplace_back();
      ends.push_back(0);
      node = added;
    }
    // A repeated value writes the same length again; an empty one leaves the root at 0, which
    // means no value ends there.
    ends[node] = static_cast<std::uint32_t>(value.size());
    if (value.size() >= 3) {
      const std::uint32_t triple = triple_of(reinterpret_cast<const unsigned char*>(value.data()));
      // Two triples may share a bit, so a set bit means "perhaps" and only a clear one rules a
      // beginning out.
      triples_[triple >> 6] |= std::uint64_t{1} << (triple & 63);
    } else {
      triples_only_ = false;
    }
    longest_value_ = std::max(longest_value_, value.size());
    if (!value.empty()) value_bytes_.push_back({static_cast<unsigned char>(value[0]), ByteSet::of(value)});
  }
  // Sorting brings equal entries together for unique. "abc" and "acb" merge, having the same first
  // byte and the same set.
  std::ranges::sort(value_bytes_);
  value_bytes_.erase(std::ranges::unique(value_bytes_).begin(), value_bytes_.end());
  // Numbered again breadth first, shallower nodes first, their children side by side.
  std::vector<std::uint32_t> order{0};
  std::vector<std::uint32_t> number(children.size(), 0);
  // `order` grows during the loop, which is why it goes by index.
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto& kids = children[order[i]];
    // child() searches long runs of labels by halving, which needs them sorted by byte.
    std::ranges::sort(kids);
    for (const auto& kid : kids) {
      number[kid.second] = static_cast<std::uint32_t>(order.size());
      order.push_back(kid.second);
    }
  }
  const std::size_t count = order.size();
  first_.assign(count + 1, 0);
  fail_.assign(count, 0);
  longest_.assign(count, 0);
  root_.fill(0);  // numbered again below
  for (std::size_t i = 0; i < count; ++i) {
    first_[i] = static_cast<std::uint32_t>(label_.size());
    for (const auto& [byte, kid] : children[order[i]]) {
      label_.push_back(byte);
      target_.push_back(number[kid]);
      if (i == 0) root_[byte] = number[kid];
    }
  }
  first_[count] = static_cast<std::uint32_t>(label_.size());
  // Parents come before children, so the failure links step() follows are already set. With "abc"
  // and "bc", the node for "abc" fails to the one for "bc". `firsts_` is still 0 here, which keeps
  // step() off the unfilled `seconds_`.
  for (std::size_t i = 0; i < count; ++i)
    for (std::uint32_t e = first_[i]; e < first_[i + 1]; ++e) {
      const std::uint32_t kid = target_[e];
      // From the root, step() would return `kid` itself, a link that never ends.
      fail_[kid] = i == 0 ? 0 : step(fail_[i], label_[e]);
      const std::uint32_t ending = ends[order[kid]];
      // A value ending here is longer than any found through the failure link. With "abcd" and
      // "bc", the node for "abc" takes 2 from "bc".
      longest_[kid] = ending > 0 ? ending : longest_[fail_[kid]];
    }
  make_filters();
}

void Matcher::make_filters() {
  firsts_ = first_[1] - first_[0];
  seconds_.assign(std::size_t{firsts_} << 8, 0);
  for (std::uint32_t node = 1; node <= firsts_; ++node)
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t kid = child(node, static_cast<unsigned char>(byte));
      // A node of one byte fails to the root, so its missing moves are the root's.
      seconds_[(node - 1) << 8 | byte] = kid != 0 ? kid : root_[byte];
    }
  pairs_.assign(std::size_t{1} << 16, 0);
  // Past a few hundred pairs, most pairs of letters begin a value.
  many_ = triples_only_ && first_[firsts_ + 1] - first_[1] > 256;
  for (std::size_t byte = 0; byte < 256; ++byte)
    bytes_[byte] = static_cast<unsigned char>(kCallsFor[byte] | (root_[byte] != 0 ? kBeginsValue : 0));
  for (std::size_t first = 0; first < 256; ++first) {
    unsigned char* row = &pairs_[first << 8];
    const std::uint32_t node = root_[first];
    if (kCallsFor[first] == 0 && node == 0) continue;
    // A value of one byte begins whatever follows it.
    const bool whole = node != 0 && longest_[node] > 0;
    // Bit 0 marks a value's beginning, bits 1 to 4 the first byte's escape, bits 5 to 7 the
    // second's. "+" is masked out of the second, as 8 << 5 would not fit a byte.
    for (std::size_t second = 0; second < 256; ++second)
      row[second] = static_cast<unsigned char>(
          kCallsFor[first] << kEscapeFirst |
          (node == 0 ? 0
                     : (kCallsFor[second] & kSpellsAny) << kEscapeSecond | (whole ? kPairBeginsValue : 0)));
    if (node == 0) continue;
    // Follows the loop above because that one assigns whole entries and would wipe these bits.
    for (std::uint32_t e = first_[node]; e < first_[node + 1]; ++e) row[label_[e]] |= kPairBeginsValue;
    // "+" may be read as a blank.
    if (child(node, ' ') != 0) row[static_cast<unsigned char>('+')] |= kPairBeginsValue;
  }
}

}  // namespace zembu_common::log::masking
