// The host parser: domains, IPv4 and IPv6 addresses and the opaque hosts of non-special schemes,
// each returned in its serialized form.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <zembu_common/utils/url/record.hpp>

namespace zembu_common::utils::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

/// The serialized host of `input` (an authority's host text, not empty unless `opaque`): an opaque
/// host for non-special schemes, else an IPv6 address between brackets, an IPv4 address or a
/// lower-case ASCII domain.
std::expected<std::string, ParseReason> parse_host(std::string_view input, bool opaque);

/// The IPv4 address written as up to four numbers in decimal, octal ("0" prefix) or hexadecimal
/// ("0x" prefix), the last one filling the remaining bytes.
std::expected<std::uint32_t, ParseReason> parse_ipv4(std::string_view input);
/// The IPv6 address of `input` (without brackets), with "::" and a trailing dotted IPv4 part.
std::expected<Ipv6Address, ParseReason> parse_ipv6(std::string_view input);

/// Dotted decimal.
std::string serialize_ipv4(std::uint32_t address);
/// Lower-case hexadecimal pieces with the first longest run of two or more zero pieces as "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace zembu_common::utils::url
