/*
 * Converts UUIDs between their 16 bytes, their text forms and JSON, and makes random ones through
 * libuuid. Parsing strips any wrapping, checks and removes the hyphens, and ends in one digit
 * decoder, so all accepted forms share the same checks. The JSON functions go through the same
 * parser and formatter, so any accepted form is written back hyphenated and in lower case.
 */
#include <uuid/uuid.h>

#include <algorithm>
#include <cstddef>
#include <zembu_common/utils/uuid.hpp>

namespace zembu_common::utils::uuid {
namespace {

constexpr std::string_view kDigits = "0123456789abcdef";
// Where the hyphens stand in the 36-character form.
constexpr std::array<std::size_t, 4> kHyphens = {8, 13, 18, 23};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// 32 hexadecimal digits, nothing else.
std::optional<Uuid> from_digits(std::string_view digits) {
  if (digits.size() != 32) return std::nullopt;
  Uuid uuid;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_value(digits[2 * i]), low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit of a pair is the upper half: "6f" gives 6 << 4 | 15, which is 0x6f.
    uuid.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return uuid;
}

/// The 36-character form with its four hyphens in place.
std::optional<Uuid> from_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = std::find(kHyphens.begin(), kHyphens.end(), i) != kHyphens.end();
    // Refuses both a missing hyphen at its place and a hyphen anywhere else.
    if (hyphen_place != (text[i] == '-')) return std::nullopt;
    if (!hyphen_place) digits += text[i];
  }
  return from_digits(digits);
}

}  // namespace

Uuid Uuid::new_v4() {
  Uuid uuid;
  uuid_generate_random(uuid.bytes.data());
  return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // The prefix is matched in lower case only; "URN:UUID:" falls through to the last form and fails
  // its length check.
  if (text.starts_with("urn:uuid:")) return from_hyphenated(text.substr(9));
  if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    return from_hyphenated(text.substr(1, 36));
  if (text.size() == 32) return from_digits(text);
  return from_hyphenated(text);
}

std::string Uuid::text() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Counted in bytes, two digits each: 4, 6, 8 and 10 put the hyphens at text positions 8, 13,
    // 18 and 23, where kHyphens expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0f];
  }
  return out;
}

void json_write(zembu_grpc::json::Emitter& e, const Uuid& uuid) {
  e.string(uuid.text());
}

bool json_read(zembu_grpc::json::Reader& r, Uuid& uuid) {
  std::string text;
  if (!zembu_grpc::json::read_text(r, text, "a UUID string")) return false;
  auto parsed = Uuid::parse(text);
  if (!parsed) return r.fail("invalid UUID `" + text + "`");
  // Assigned only after a successful parse, so a refused text leaves the caller's value untouched.
  uuid = *parsed;
  return true;
}

}  // namespace zembu_common::utils::uuid
