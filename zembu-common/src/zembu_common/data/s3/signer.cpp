/*
 * Computes S3 request signatures with OpenSSL. sign() completes the header list, folds it with the
 * method, path, query and payload hash into one canonical text, and signs the hash of that text
 * with a key derived through a chain of HMACs. The query goes through canonical_query, which
 * relies on uri_encode, so the signed query follows the same encoding rules as callers get. No
 * state is kept between calls, and a failing OpenSSL call ends in utils::fatal instead of a
 * returned error.
 */
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <zembu_common/data/s3/signer.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_common/utils/fatal.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_common/utils/url/percent.hpp>

namespace zembu_common::data::s3::signer {

namespace {

namespace url = utils::url;
using utils::http_client::Header;

// Every printable ASCII byte but the unreserved ones; the sets hold the rest of the bytes already.
constexpr url::EncodeSet kPathSet = url::kC0ControlSet.plus(" !\"#$%&'()*+,:;<=>?@[\\]^`{|}");
// A slash separates the segments of a path but is plain data inside a query name or value, so
// there it must be encoded.
constexpr url::EncodeSet kComponentSet = kPathSet.plus("/");

constexpr std::string_view kAlgorithm = "AWS4-HMAC-SHA256";
constexpr std::string_view kService = "s3";

using Digest = std::array<unsigned char, 32>;

// Returns raw bytes, not hexadecimal text, because each step of the key derivation uses the digest
// before it as its key.
Digest hmac(std::string_view key, std::string_view message) {
  Digest out{};
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &size))
    utils::fatal("HMAC-SHA256 is not available");
  return out;
}

// The view borrows the digest. A temporary digest may be passed only where the view is used up
// within the same expression, as sign() does for the final signature.
std::string_view bytes_of(const Digest& digest) {
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

/// A header value as signed: outer blanks dropped, inner runs of blanks made one space.
std::string trimmed(std::string_view value) {
  std::string out;
  // A blank is held back until another character follows, so trailing blanks are never written,
  // and leading ones are ignored while out is empty: "  a   b " becomes "a b".
  bool blank = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

/// yyyymmddThhmmssZ in UTC.
std::string amz_date(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // Room for the sixteen characters of the text and the closing null that strftime counts as well.
  std::array<char, 17> text{};
  std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
  return text.data();
}

}  // namespace

std::string uri_encode(std::string_view text, bool keep_slash) {
  std::string out;
  out.reserve(text.size());
  url::percent_encode(out, text, keep_slash ? kPathSet : kComponentSet);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Digest digest{};
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr))
    utils::fatal("SHA-256 is not available");
  return utils::digest::lower_hex(bytes_of(digest));
}

std::string canonical_query(std::span<const QueryPair> query) {
  std::vector<QueryPair> encoded;
  encoded.reserve(query.size());
  for (const auto& [name, value] : query)
    encoded.emplace_back(uri_encode(name, false), uri_encode(value, false));
  // Sorting follows encoding because the order must be that of the encoded text: "{" sorts after
  // "a", but its encoded form "%7B" sorts before it.
  std::ranges::sort(encoded);
  std::string out;
  for (const auto& [name, value] : encoded) {
    // Once a pair is written, out holds at least "=", so this test works even after an empty name.
    // An empty value keeps its equals sign: {"uploads", ""} gives "uploads=".
    if (!out.empty()) out += '&';
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

void sign(const Signable& request, std::vector<Header>& headers, const SigningKey& key,
          std::chrono::system_clock::time_point now) {
  const std::string date_time = amz_date(now);
  // A view into date_time, which must outlive it. Taking the day from the same clock reading keeps
  // the scope and x-amz-date in agreement around midnight.
  const std::string_view day = std::string_view(date_time).substr(0, 8);
  headers.push_back({"x-amz-date", date_time});
  headers.push_back({"x-amz-content-sha256", std::string(request.payload_hash)});
  if (key.session_token) headers.push_back({"x-amz-security-token", std::string(*key.session_token), true});

  // Names in lower case, sorted; a name given twice is signed once with its values joined by ",".
  std::vector<std::pair<std::string, std::string>> signed_headers;
  for (const Header& header : headers) {
    std::string name = utils::text::ascii_lower(header.name);
    // Names are compared in lower case, so "X-A" with value "1" followed by "x-a" with value "2"
    // becomes the single entry "x-a" with "1,2".
    auto same = std::ranges::find(signed_headers, name, &std::pair<std::string, std::string>::first);
    if (same == signed_headers.end())
      signed_headers.emplace_back(std::move(name), trimmed(header.value));
    else
      same->second += "," + trimmed(header.value);
  }
  // Both texts below are built in one pass over this sorted list, so the names stand in the same
  // order as the header lines they refer to.
  std::ranges::sort(signed_headers);
  std::string canonical_headers, names;
  for (const auto& [name, value] : signed_headers) {
    fmt::format_to(std::back_inserter(canonical_headers), "{}:{}\n", name, value);
    if (!names.empty()) names += ';';
    names += name;
  }

  // canonical_headers ends in a newline and the format adds another, which yields the empty line
  // that the canonical form has between the headers and their names.
  const std::string canonical_request =
      fmt::format("{}\n{}\n{}\n{}\n{}\n{}", request.method, request.encoded_path,
                  canonical_query(request.query), canonical_headers, names, request.payload_hash);
  const std::string scope = fmt::format("{}/{}/{}/aws4_request", day, key.region, kService);
  const std::string to_sign =
      fmt::format("{}\n{}\n{}\n{}", kAlgorithm, date_time, scope, sha256_hex(canonical_request));

  std::string secret = "AWS4";
  secret += key.secret_key;
  // The derivation runs day, region, service, "aws4_request", each step keyed by the result of the
  // last. The order is fixed by the signing scheme, and the parts must match those in scope.
  Digest signing = hmac(secret, day);
  std::fill(secret.begin(), secret.end(), '\0');
  for (const std::string_view part : {key.region, kService, std::string_view("aws4_request")})
    signing = hmac(bytes_of(signing), part);
  const std::string signature = utils::digest::lower_hex(bytes_of(hmac(bytes_of(signing), to_sign)));
  // Appended after the header list was read, so the signature does not cover its own header and
  // SignedHeaders does not name it.
  headers.push_back({"Authorization",
                     fmt::format("{} Credential={}/{}, SignedHeaders={}, Signature={}", kAlgorithm,
                                 key.access_key, scope, names, signature),
                     true});
}

}  // namespace zembu_common::data::s3::signer
