// UUIDs: request ids, installation ids, unpredictable file names. Written in the hyphenated
// lower-case form and read in any of the usual text forms, so that a file edited by hand or by
// another tool still loads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::utils::uuid {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  /// A random version-4 UUID.
  static Uuid new_v4();
  /// Reads "67e55044-10b1-426f-9247-bb680e5fe0c8", the same 32 digits without hyphens, either in
  /// braces, or behind "urn:uuid:"; hexadecimal digits in either case. Nothing for any other text.
  static std::optional<Uuid> parse(std::string_view text);

  /// The 36-character hyphenated lower-case form.
  std::string text() const;
  /// Whether all 16 bytes are zero: the id of a store that has none yet.
  bool is_nil() const { return *this == Uuid{}; }
  bool operator==(const Uuid&) const = default;
};

/// A UUID is its hyphenated text in JSON.
void json_write(zembu_grpc::json::Emitter& e, const Uuid& uuid);
/// Reads a UUID text; anything else is refused with the reader's error.
bool json_read(zembu_grpc::json::Reader& r, Uuid& uuid);

}  // namespace zembu_common::utils::uuid
