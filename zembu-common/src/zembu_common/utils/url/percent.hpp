// Percent-encoding of URL components: the encode sets and the byte-wise encoder and decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zembu_common::utils::url {

/// A set of bytes to percent-encode. Every set holds the C0 controls and every byte above 0x7E,
/// so text is encoded as its UTF-8 bytes; only the printable ASCII members differ between sets.
class EncodeSet {
 public:
  /// This set with each of `chars` (printable ASCII) added.
  constexpr EncodeSet plus(std::string_view chars) const {
    EncodeSet out = *this;
    for (char c : chars) out.bits_[static_cast<unsigned char>(c) / 64] |= std::uint64_t{1} << (c % 64);
    return out;
  }
  constexpr bool contains(unsigned char c) const {
    return c < 0x20 || c > 0x7E || ((bits_[c / 64] >> (c % 64)) & 1) != 0;
  }

 private:
  std::uint64_t bits_[2] = {0, 0};
};

inline constexpr EncodeSet kC0ControlSet{};
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.plus(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.plus(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.plus("'");
inline constexpr EncodeSet kPathSet = kQuerySet.plus("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.plus("/:;=@[\\]|");
/// What one path segment encodes: it may hold neither a separator nor an escape of its own.
inline constexpr EncodeSet kSegmentSet = kC0ControlSet.plus(" \"#%/<>?`{}");
/// The same in the URL of a special scheme (http, https, ...), where "\\" separates too.
inline constexpr EncodeSet kSpecialSegmentSet = kSegmentSet.plus("\\");

/// The value of a hexadecimal digit, -1 for any other character.
int hex_value(char c);

/// Appends `bytes` to `out`, each byte in `set` as "%" and two upper-case hexadecimal digits.
void percent_encode(std::string& out, std::string_view bytes, const EncodeSet& set);
/// Appends one byte to `out`, percent-encoded when it is in `set`.
void percent_encode(std::string& out, char byte, const EncodeSet& set);
/// The bytes of `text` with every "%" and two hexadecimal digits replaced by the byte they name;
/// any other "%" stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace zembu_common::utils::url
