// Entity tags: the label an object store puts on every object. For an object stored in one piece
// it is the MD5 of its bytes; for an S3 object uploaded in parts it is a digest of the parts'
// digests, "-" and the number of parts; a Swift static large object's tag is the MD5 of its
// segments' digest texts. The tag is held parsed, and can be rebuilt from a local file's pieces to
// tell whether the file is already in the store.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace zembu_grpc::json {
class Emitter;
class Reader;
}  // namespace zembu_grpc::json

namespace zembu_common::model::e_tag {

/// Why a part digest is not hexadecimal text.
struct HexError {
  enum class Kind { OddLength, InvalidCharacter } kind = Kind::OddLength;
  char32_t character = 0;  // InvalidCharacter: the character found
  std::size_t index = 0;   // InvalidCharacter: its byte index in the digest

  /// "odd number of hexadecimal digits", "invalid hexadecimal character 'g' at index 3".
  std::string text() const;
  bool operator==(const HexError&) const = default;
};

/// An entity tag, single or multipart. Its texts are kept exactly as the store gave them, so two
/// tags are equal only when they are of the same kind and their texts are equal byte for byte.
struct ETag {
  /// A tag without a part count: normally the 32 hexadecimal digits of an MD5 digest.
  struct Md5 {
    std::string digest;
    bool operator==(const Md5&) const = default;
  };
  /// A tag of the form digest, "-", count; the count is kept as its digits ("02" is not "2").
  struct Multipart {
    std::string digest;
    std::string part_count;
    bool operator==(const Multipart&) const = default;
  };

  std::variant<Md5, Multipart> value;

  /// Parses the text a store gave (an ETag header, a listing's ETag or slo_etag), quotes included:
  /// a text ending in a quoted part loses everything outside that part (a W/ prefix too); then a
  /// text ending in "-" and decimal digits (of any script), with something before, is multipart,
  /// split at its last "-". Never fails: anything else is Md5 holding the text.
  static ETag from(std::string_view text);
  /// The tag of an object made of parts with these digests, in part order: with `multipart` the S3
  /// tag (the MD5 of the digests' bytes, decoded from hexadecimal, "-" and the number of parts);
  /// without it the Swift large object's tag (the MD5 of the digest texts one after the other).
  /// Only the hexadecimal decoding fails.
  static std::expected<ETag, HexError> from_multiple(std::span<const std::string> digests, bool multipart);

  bool is_multipart() const { return std::holds_alternative<Multipart>(value); }
  /// The digest of either kind.
  const std::string& digest() const;
  /// The digest, or digest "-" count for a multipart tag; never quoted.
  std::string text() const;
  /// `Md5("…")` or `Multipart("…", "…")`, the texts quoted and escaped.
  std::string debug() const;
  bool operator==(const ETag&) const = default;
};

/// The JSON and YAML form: a string holding the text form; reading parses it as from() does.
void json_write(zembu_grpc::json::Emitter& e, const ETag& tag);
bool json_read(zembu_grpc::json::Reader& r, ETag& tag);

}  // namespace zembu_common::model::e_tag
