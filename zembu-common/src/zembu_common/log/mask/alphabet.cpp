/*
 * Works out an upper bound on the bytes that nested decoding of a text can show, from the set of
 * its bytes alone. shown_within starts with that set and passes it through one_layer_up
 * repeatedly, each pass adding what escapes spelled with the set so far could stand for. Order and
 * number of occurrences are ignored, so the result may hold bytes that no reading shows. The
 * entity names are turned into byte sets once, on first use, and shared by later calls.
 */
#include <vector>
#include <zembu_common/log/mask/alphabet.hpp>
#include <zembu_common/log/mask/entities.hpp>
#include <zembu_common/log/mask/escapes.hpp>

namespace zembu_common::log::masking {
namespace {

/// The digits of `base` among `set`, by value.
std::array<bool, 16> digits_in(const ByteSet& set, int base) {
  std::array<bool, 16> digits{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const int digit = escapes::digit_of(static_cast<unsigned char>(byte), base);
    if (digit >= 0 && set.has(static_cast<unsigned char>(byte))) digits[digit] = true;
  }
  return digits;
}

bool any(const std::array<bool, 16>& digits) {
  for (const bool digit : digits)
    if (digit) return true;
  return false;
}

/// Adds to `out` every ASCII character a number of `fewest` to `most` digits of `base`, each among
/// `digits`, may stand for (leading zeros written where it has fewer).
void add_ascii_numbers(ByteSet& out, const std::array<bool, 16>& digits, int base, std::size_t fewest,
                       std::size_t most) {
  for (unsigned number = 0; number < 0x80; ++number) {
    std::size_t length = 0;
    bool spelled = true;
    // Digits come off lowest first, and the exit test follows the count, so 0 has length 1. In
    // base 16, 65 gives 1, then 4: length 2.
    for (unsigned rest = number;; rest /= base) {
      spelled = spelled && digits[rest % base];
      ++length;
      if (rest < static_cast<unsigned>(base)) break;
    }
    // A number shorter than `fewest` needs zeros in front: with `fewest` 4, 0x41 is written 0041,
    // so the digit 0 must be in the set too.
    if (spelled && length <= most && (length >= fewest || digits[0]))
      out.add(static_cast<unsigned char>(number));
  }
}

void add_past_ascii(ByteSet& out) {
  for (unsigned byte = 0x80; byte < 256; ++byte) out.add(static_cast<unsigned char>(byte));
}

/// The bytes of each name of a character reference, beside what the name stands for.
struct NamedBytes {
  ByteSet name;
  std::string_view value;
};

const std::vector<NamedBytes>& named_bytes() {
  static const std::vector<NamedBytes> named = [] {
    std::vector<NamedBytes> all;
    for (const Entity& entity : html_entities()) all.push_back({ByteSet::of(entity.name), entity.value});
    return all;
  }();
  return named;
}

/// What one layer more may show where a layer shows `below`.
ByteSet one_layer_up(const ByteSet& below) {
  // Starting from `below` means a layer never loses a byte. The tests read `below`, not `out`, so
  // what this layer adds cannot feed the same layer.
  ByteSet out = below;
  // Only these begin anything that reads otherwise.
  if (!below.has('+') && !below.has('%') && !below.has('\\') && !below.has('&')) return out;
  const std::array<bool, 16> hex = digits_in(below, 16), decimal = digits_in(below, 10),
                             octal = digits_in(below, 8);
  bool past_ascii = false;
  const auto byte_pairs = [&] {
    for (unsigned high = 0; high < 16; ++high)
      for (unsigned low = 0; low < 16; ++low)
        if (hex[high] && hex[low]) out.add(static_cast<unsigned char>(high << 4 | low));
  };
  if (below.has('+')) out.add(' ');
  if (below.has('%')) {
    byte_pairs();
    if (below.has('u') && any(hex)) {
      add_ascii_numbers(out, hex, 16, 4, 4);
      past_ascii = true;
    }
  }
  if (below.has('\\')) {
    // A zero entry counts as no short escape; the zero byte comes in through the octal digit 0
    // instead.
    for (unsigned byte = 0; byte < 256; ++byte)
      if (escapes::kShort[byte] != 0 && below.has(static_cast<unsigned char>(byte)))
        out.add(escapes::kShort[byte]);
    if (any(octal)) {
      // Octal of one to three digits, a byte or, past ASCII, a character.
      for (unsigned a = 0; a < 8; ++a) {
        if (!octal[a]) continue;
        out.add(static_cast<unsigned char>(a));
        for (unsigned b = 0; b < 8; ++b) {
          if (!octal[b]) continue;
          out.add(static_cast<unsigned char>(a * 8 + b));
          // Two digits reach 63 at most, but three can pass a byte: 101 gives 65, while 400 is 256
          // and is left to the bytes past ASCII.
          for (unsigned c = 0; c < 8; ++c)
            if (octal[c] && a * 64 + b * 8 + c <= 0xFF)
              out.add(static_cast<unsigned char>(a * 64 + b * 8 + c));
        }
      }
      past_ascii = true;
    }
    if (below.has('x') && any(hex)) {
      byte_pairs();
      past_ascii = true;
    }
    if (below.has('U') && any(hex)) {
      add_ascii_numbers(out, hex, 16, 8, 8);
      past_ascii = true;
    }
    if (below.has('u') && any(hex)) {
      add_ascii_numbers(out, hex, 16, 4, 4);
      if (below.has('{') && below.has('}')) add_ascii_numbers(out, hex, 16, 1, 6);
      past_ascii = true;
    }
  }
  if (below.has('&')) {
    if (below.has('#')) {
      if (any(decimal)) {
        // One digit is enough and leading zeros have no limit, so 6 and 5 alone give "A" (65).
        add_ascii_numbers(out, decimal, 10, 1, SIZE_MAX);
        past_ascii = true;
      }
      if ((below.has('x') || below.has('X')) && any(hex)) {
        add_ascii_numbers(out, hex, 16, 1, SIZE_MAX);
        past_ascii = true;
      }
    }
    // Names are compared as sets, so one counts even where its letters stand apart or in another
    // order in the text.
    for (const NamedBytes& named : named_bytes())
      if (named.name.within(below))
        for (const char c : named.value) out.add(static_cast<unsigned char>(c));
  }
  if (past_ascii) add_past_ascii(out);
  return out;
}

}  // namespace

ByteSet shown_within(const ByteSet& text, std::size_t layers) {
  ByteSet shown = text;
  for (std::size_t layer = 0; layer < layers; ++layer) {
    ByteSet more = one_layer_up(shown);
    // The next set depends on this one alone, so once a layer adds nothing, later ones cannot
    // either. From "%", "4" and "1" the first layer adds "A" and "D" (0x41, 0x44), which are hex
    // digits themselves, so the second adds "J" (0x4A).
    if (more == shown) break;
    shown = more;
  }
  return shown;
}

}  // namespace zembu_common::log::masking
