#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <zembu_common/model/e_tag.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::model::e_tag {

namespace {

/// The first code point of every run of ten decimal digits (general category Nd) of Unicode 15.
constexpr std::array<char32_t, 68> kDigitZeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};

bool is_decimal_digit(char32_t c) {
  auto run = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), c);
  return run != kDigitZeros.begin() && c - *(run - 1) < 10;
}

/// Whether `text` is one or more decimal digits and nothing else. Texts that are not well-formed
/// UTF-8 hold no digit run a pattern over characters would find, so they never are.
bool all_digits(std::string_view text) {
  if (text.empty() || !zembu_grpc::is_valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();)
    if (!is_decimal_digit(zembu_grpc::next_code_point(text, i))) return false;
  return true;
}

/// The text inside the last quoted part at the end of `text` (a quote, at least one character, a
/// closing quote that ends the text), where the opening quote is the last one that leaves a
/// character before the closing quote; none when there is no such part, or when the text holds a
/// line feed, which no part of the pattern crosses.
std::optional<std::string_view> quoted_part(std::string_view text) {
  if (text.size() < 3 || text.back() != '"' || text.find('\n') != std::string_view::npos) return std::nullopt;
  const std::size_t open = text.rfind('"', text.size() - 3);
  if (open == std::string_view::npos) return std::nullopt;
  return text.substr(open + 1, text.size() - open - 2);
}

/// The character that starts at byte `i`, or that byte itself when no well-formed one does.
char32_t character_at(std::string_view text, std::size_t i) {
  if (zembu_grpc::char_length_at(text, i) == 0) return static_cast<unsigned char>(text[i]);
  return zembu_grpc::next_code_point(text, i);
}

/// Feeds the bytes that the hexadecimal text `digest` stands for.
std::expected<void, HexError> feed_hex(zembu_common::utils::digest::Md5& md5, std::string_view digest) {
  if (digest.size() % 2 != 0) return std::unexpected(HexError{HexError::Kind::OddLength});
  std::string bytes(digest.size() / 2, '\0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int value = utils::url::hex_value(digest[i]);
    if (value < 0) {
      return std::unexpected(HexError{HexError::Kind::InvalidCharacter, character_at(digest, i), i});
    }
    bytes[i / 2] = static_cast<char>(i % 2 == 0 ? value << 4 : bytes[i / 2] | value);
  }
  md5.update(bytes);
  return {};
}

}  // namespace

std::string HexError::text() const {
  if (kind == Kind::OddLength) return "odd number of hexadecimal digits";
  std::string shown;
  zembu_grpc::append_utf8(shown, character);
  return fmt::format("invalid hexadecimal character '{}' at index {}", shown, index);
}

ETag ETag::from(std::string_view text) {
  if (auto inner = quoted_part(text)) text = *inner;
  const std::size_t dash = text.rfind('-');
  if (dash != std::string_view::npos && dash > 0 && text.find('\n') == std::string_view::npos &&
      all_digits(text.substr(dash + 1)))
    return {Multipart{std::string(text.substr(0, dash)), std::string(text.substr(dash + 1))}};
  return {Md5{std::string(text)}};
}

std::expected<ETag, HexError> ETag::from_multiple(std::span<const std::string> digests, bool multipart) {
  zembu_common::utils::digest::Md5 md5;
  for (const std::string& digest : digests) {
    if (!multipart) {
      md5.update(digest);
    } else if (auto fed = feed_hex(md5, digest); !fed) {
      return std::unexpected(fed.error());
    }
  }
  std::string digest = md5.finish_hex();
  if (multipart) return ETag{Multipart{std::move(digest), std::to_string(digests.size())}};
  return ETag{Md5{std::move(digest)}};
}

const std::string& ETag::digest() const {
  return std::visit([](const auto& kind) -> const std::string& { return kind.digest; }, value);
}

std::string ETag::text() const {
  if (const auto* parts = std::get_if<Multipart>(&value)) return parts->digest + "-" + parts->part_count;
  return digest();
}

std::string ETag::debug() const {
  std::string out;
  if (const auto* parts = std::get_if<Multipart>(&value)) {
    out = "Multipart(";
    zembu_grpc::debug::write_string(out, parts->digest);
    out += ", ";
    zembu_grpc::debug::write_string(out, parts->part_count);
  } else {
    out = "Md5(";
    zembu_grpc::debug::write_string(out, digest());
  }
  out += ')';
  return out;
}

void json_write(zembu_grpc::json::Emitter& e, const ETag& tag) {
  e.string(tag.text());
}

bool json_read(zembu_grpc::json::Reader& r, ETag& tag) {
  std::string_view text;  // from() copies what it keeps
  if (!zembu_grpc::json::read_text(r, text, "a string")) return false;
  tag = ETag::from(text);
  return true;
}

}  // namespace zembu_common::model::e_tag
