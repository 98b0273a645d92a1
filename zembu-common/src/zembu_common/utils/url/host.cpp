#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ranges>
#include <vector>
#include <zembu_common/utils/url/host.hpp>
#include <zembu_common/utils/url/percent.hpp>

namespace zembu_common::utils::url {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return hex_value(c) >= 0;
}

/// Characters that no host may hold.
constexpr std::string_view kForbiddenHost{"\0\t\n\r #/:<>?@[\\]^|", 17};

bool forbidden_in_host(char c) {
  return kForbiddenHost.find(c) != std::string_view::npos;
}
/// A domain further excludes the C0 controls, "%" and DEL.
bool forbidden_in_domain(char c) {
  const auto b = static_cast<unsigned char>(c);
  return forbidden_in_host(c) || b < 0x20 || c == '%' || b == 0x7F;
}

/// Numbers past this are out of range for any IPv4 part; larger ones saturate here.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 33;

/// One part of an IPv4 address; nothing when it is empty or has a digit outside its radix.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const bool valid = radix == 16 ? is_hex_digit(c) : is_digit(c) && static_cast<unsigned>(c - '0') < radix;
    if (!valid) return std::nullopt;
    value = std::min(value * radix + static_cast<unsigned>(hex_value(c)), kTooLarge);
  }
  return value;
}

/// The dot-separated parts of `input`, without the empty part after one trailing dot.
std::vector<std::string_view> ipv4_parts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (auto part : std::views::split(input, '.')) parts.emplace_back(part.begin(), part.end());
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

/// Whether the last part of a domain is a number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view input) {
  const auto parts = ipv4_parts(input);
  const std::string_view last = parts.back();
  if (last.empty()) return false;
  return std::ranges::all_of(last, is_digit) || parse_ipv4_number(last).has_value();
}

std::expected<std::string, ParseReason> parse_opaque_host(std::string_view input) {
  if (std::ranges::any_of(input, forbidden_in_host))
    return std::unexpected(ParseReason::InvalidDomainCharacter);
  std::string out;
  percent_encode(out, input, kC0ControlSet);
  return out;
}

/// Domains are taken in ASCII only: international names need a mapping this client has no use for,
/// and are refused. ASCII labels are lower-cased; "xn--" labels are kept as written.
std::expected<std::string, ParseReason> parse_domain(std::string_view input) {
  std::string domain = percent_decode(input);
  if (std::ranges::any_of(domain, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return std::unexpected(ParseReason::InvalidInternationalDomainName);
  std::ranges::transform(domain, domain.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; });
  if (std::ranges::any_of(domain, forbidden_in_domain))
    return std::unexpected(ParseReason::InvalidDomainCharacter);
  if (!ends_in_number(domain)) return domain;
  auto address = parse_ipv4(domain);
  if (!address) return std::unexpected(address.error());
  return serialize_ipv4(*address);
}

}  // namespace

std::expected<std::string, ParseReason> parse_host(std::string_view input, bool opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::unexpected(ParseReason::InvalidIpv6Address);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return "[" + serialize_ipv6(*address) + "]";
  }
  return opaque ? parse_opaque_host(input) : parse_domain(input);
}

std::expected<std::uint32_t, ParseReason> parse_ipv4(std::string_view input) {
  const auto parts = ipv4_parts(input);
  if (parts.size() > 4) return std::unexpected(ParseReason::InvalidIpv4Address);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected(ParseReason::InvalidIpv4Address);
    numbers.push_back(*number);
  }
  const std::uint64_t last = numbers.back();
  numbers.pop_back();
  // The leading numbers are one byte each; the last fills the bytes they leave.
  if (std::ranges::any_of(numbers, [](std::uint64_t n) { return n > 255; }) ||
      last >= (std::uint64_t{1} << (8 * (4 - numbers.size()))))
    return std::unexpected(ParseReason::InvalidIpv4Address);
  std::uint64_t address = last;
  for (std::size_t i = 0; i < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::expected<Ipv6Address, ParseReason> parse_ipv6(std::string_view input) {
  const auto failure = std::unexpected(ParseReason::InvalidIpv6Address);
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t i = 0;
  const auto at = [&input](std::size_t k) { return k < input.size() ? input[k] : '\0'; };
  const auto at_end = [&input, &i] { return i >= input.size(); };
  if (at(0) == ':') {
    if (at(1) != ':') return failure;
    i = 2;
    compress = ++piece;
  }
  while (!at_end()) {
    if (piece == 8) return failure;
    if (input[i] == ':') {
      if (compress) return failure;
      ++i;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    for (; length < 4 && !at_end() && is_hex_digit(input[i]); ++length, ++i)
      value = value * 16 + hex_value(input[i]);
    if (at(i) == '.') {
      // A dotted IPv4 address fills the last two pieces.
      if (length == 0 || piece > 6) return failure;
      i -= length;
      unsigned numbers_seen = 0;
      while (!at_end()) {
        if (numbers_seen > 0) {
          if (input[i] != '.' || numbers_seen >= 4) return failure;
          ++i;
        }
        if (!is_digit(at(i))) return failure;
        std::optional<unsigned> number;
        for (; is_digit(at(i)); ++i) {
          if (number == 0u) return failure;  // no leading zeros
          number = number.value_or(0) * 10 + static_cast<unsigned>(input[i] - '0');
          if (*number > 255) return failure;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *number);
        if (++numbers_seen % 2 == 0) ++piece;
      }
      if (numbers_seen != 4) return failure;
      break;
    }
    if (at(i) == ':') {
      if (++i >= input.size()) return failure;
    } else if (!at_end()) {
      return failure;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Move the pieces after "::" to the end and leave zeros in between.
    std::size_t swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps)
      std::swap(address[piece], address[*compress + swaps - 1]);
  } else if (piece != 8) {
    return failure;
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of zero pieces, if it is at least two long.
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t start = 0; start < 8;) {
    std::size_t end = start;
    while (end < 8 && address[end] == 0) ++end;
    if (end - start > best_length) best_start = start, best_length = end - start;
    start = end == start ? start + 1 : end;
  }
  std::string out;
  for (std::size_t piece = 0; piece < 8; ++piece) {
    if (piece == best_start) {
      out += piece == 0 ? "::" : ":";
      piece += best_length - 1;
      continue;
    }
    fmt::format_to(std::back_inserter(out), "{:x}", address[piece]);
    if (piece != 7) out += ':';
  }
  return out;
}

}  // namespace zembu_common::utils::url
