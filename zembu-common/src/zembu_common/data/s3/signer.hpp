// Request signing for the S3 API (signature version 4): the canonical request of what goes on the
// wire, the string to sign over it and the derived key, with the headers that carry them.
//
// The path is signed exactly as it is sent (S3 normalises nothing), the query pairs are encoded and
// sorted here, and every header of the request (`host` among them) is signed. A body held whole is
// signed by its SHA-256; a streamed one, read only while it is sent, as UNSIGNED-PAYLOAD.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::data::s3::signer {

using QueryPair = std::pair<std::string, std::string>;

/// The payload hash of a body that is not hashed before it is sent.
inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";

/// `text` as SigV4 encodes URI components: ASCII letters, digits and "-._~" kept, every other byte
/// as "%XX" (upper-case hexadecimal); "/" kept too with `keep_slash` (paths, copy sources).
std::string uri_encode(std::string_view text, bool keep_slash);
/// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
/// The query pairs encoded and sorted by name, then value, joined as name=value&...: both the
/// canonical query and the query string sent.
std::string canonical_query(std::span<const QueryPair> query);

/// Who signs, and for which region; the texts are borrowed for the call.
struct SigningKey {
  std::string_view access_key;
  std::string_view secret_key;
  std::optional<std::string_view> session_token;
  std::string_view region;
};

/// What of a request the signature covers besides its headers.
struct Signable {
  std::string_view method;
  /// The path as sent, already encoded.
  std::string_view encoded_path;
  std::span<const QueryPair> query;
  /// The SHA-256 of the body in hexadecimal, or kUnsignedPayload.
  std::string_view payload_hash;
};

/// Adds x-amz-date (for `now`), x-amz-content-sha256 and, with a session token,
/// x-amz-security-token to `headers`, then the Authorization header signing all of them. The
/// token and the authorization are marked sensitive, so that no diagnostic shows them.
void sign(const Signable& request, std::vector<utils::http_client::Header>& headers, const SigningKey& key,
          std::chrono::system_clock::time_point now);

}  // namespace zembu_common::data::s3::signer
