/*
 * Decides whether a server's host key agrees with known-hosts texts. read_files() loads the files,
 * check_texts() runs check() over each text and merges the verdicts, and check() splits a text
 * into lines and words, matches the host field and compares the decoded key. Hosts are matched
 * under the form host_name() builds, whether the entry is hashed or a pattern. The functions keep
 * no state between calls; fingerprint() and ssh_port() are separate helpers for showing a key and
 * finding the port.
 */
#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <ranges>
#include <zembu_common/data/git/known_hosts.hpp>
#include <zembu_common/model/token.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_grpc/platform.hpp>

namespace zembu_common::data::git::known_hosts {

namespace {

/// Standard base64 (padded) decoded; nothing when it is not base64.
std::optional<std::string> decode_base64(std::string_view text) {
  // The token module's decoder takes the URL alphabet, so the padding goes and two characters are
  // swapped: "ab+/cQ==" becomes "ab-_cQ".
  std::string url(text);
  while (!url.empty() && url.back() == '=') url.pop_back();
  std::ranges::replace(url, '+', '-');
  std::ranges::replace(url, '/', '_');
  return model::token::decode_base64url(url);
}

/// OpenSSH's pattern match: "*" any run of characters, "?" any one.
bool glob(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // Tries each length the star could swallow, from nothing up to the whole text, hence "<=":
    // "web*" has to match "web" too.
    for (std::size_t skip = 0; skip <= text.size(); ++skip)
      if (glob(pattern.substr(1), text.substr(skip))) return true;
    return false;
  }
  if (text.empty()) return false;
  if (pattern.front() != '?' && pattern.front() != text.front()) return false;
  return glob(pattern.substr(1), text.substr(1));
}

/// Whether the hashed entry "|1|salt|hash" names `name`: HMAC-SHA1 keyed by the salt.
bool hashed_match(std::string_view entry, std::string_view name) {
  // Drops the "|1|" that names_host() has already found; the entry must begin with it.
  entry.remove_prefix(3);
  const std::size_t bar = entry.find('|');
  if (bar == std::string_view::npos) return false;
  const auto salt = decode_base64(entry.substr(0, bar));
  const auto hash = decode_base64(entry.substr(bar + 1));
  if (!salt || !hash) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &length) == nullptr)
    return false;
  // Compares lengths as well as bytes, so a truncated hash in the file does not match.
  return std::string_view(reinterpret_cast<const char*>(digest), length) == *hash;
}

/// Whether the host field of a line names `name`: a hashed entry, or comma-separated patterns of
/// which one matches and no negated one does.
bool names_host(std::string_view field, std::string_view name) {
  if (field.starts_with("|1|")) return hashed_match(field, name);
  bool matched = false;
  for (const auto part : field | std::views::split(',')) {
    std::string_view pattern(part.begin(), part.end());
    const bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    if (!glob(pattern, name)) continue;
    // A negated match settles the field wherever it stands: for "old.lan", "*.lan,!old.lan" first
    // sets matched and then returns false here. A field of negated patterns alone matches nothing.
    if (negated) return false;
    matched = true;
  }
  return matched;
}

/// The blank-separated words of a line.
std::vector<std::string_view> words(std::string_view line) {
  // The words are views into the line, valid only as long as the text behind it.
  std::vector<std::string_view> out;
  for (std::size_t at = 0; at < line.size();) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

std::string host_name(std::string_view host, int port) {
  if (port == 22) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

Verdict check(std::string_view text, std::string_view host, int port, std::string_view key) {
  const std::string name = host_name(host, port);
  bool listed = false, known = false;
  for (const auto raw : text | std::views::split('\n')) {
    std::string_view line(raw.begin(), raw.end());
    // Lines split at "\n" keep the "\r" of a CRLF file, which would otherwise stick to the last
    // word.
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto fields = words(line);
    if (fields.empty() || fields.front().starts_with('#')) continue;
    std::string_view marker;
    if (fields.front().starts_with('@')) {
      marker = fields.front();
      // With the marker gone, the host, key type and key sit at indexes 0, 1 and 2 on marked and
      // plain lines alike.
      fields.erase(fields.begin());
    }
    // Host, key type, key; certificate authorities sign keys, which this check does not read.
    if (fields.size() < 3 || marker == "@cert-authority" || !names_host(fields[0], name)) continue;
    // A key field that does not decode yields an empty optional, which equals no key: the line
    // then counts as naming the host with another key.
    const bool same = decode_base64(fields[2]) == key;
    // A revoked line for a different key leaves listed alone, so a host with only such lines stays
    // Unknown instead of Changed.
    if (marker == "@revoked") {
      if (same) return Verdict::Revoked;
      continue;
    }
    listed = true;
    // The loop goes on after a match, since a later @revoked line for the same key must still win.
    known = known || same;
  }
  return known ? Verdict::Known : listed ? Verdict::Changed : Verdict::Unknown;
}

Verdict check_texts(std::span<const std::string> texts, std::string_view host, int port,
                    std::string_view key) {
  bool known = false, changed = false;
  for (const std::string& text : texts) {
    const Verdict here = check(text, host, port, key);
    if (here == Verdict::Revoked) return here;
    known = known || here == Verdict::Known;
    changed = changed || here == Verdict::Changed;
  }
  // A match in one file outweighs a different key in another; with no texts at all the verdict is
  // Unknown.
  return known ? Verdict::Known : changed ? Verdict::Changed : Verdict::Unknown;
}

std::expected<std::vector<std::string>, std::string> read_files(
    std::span<const std::filesystem::path> files) {
  std::vector<std::string> texts;
  for (const auto& file : files) {
    auto text = utils::platform::read_file(file, kMaxFileBytes);
    // A file that cannot be opened or read counts as absent, as it does for the SSH library, which
    // reads ~/.ssh/known_hosts itself; one that would make it wait or read without end does not.
    if (text) {
      // Skipped files leave no gap, so a text's position need not be that of its file.
      texts.push_back(std::move(*text));
    } else if (text.error().kind != utils::platform::ReadError::Kind::System) {
      return std::unexpected(fmt::format("the known hosts file {} cannot be read: {}",
                                         utils::error_kind::debug_of(file), text.error().text()));
    }
  }
  return texts;
}

std::vector<std::filesystem::path> default_files() {
  std::vector<std::filesystem::path> files;
  // Without a home folder only the system-wide file is listed.
  if (const auto home = zembu_grpc::platform::home_dir()) files.push_back(*home / ".ssh" / "known_hosts");
  files.emplace_back("/etc/ssh/ssh_known_hosts");
  return files;
}

std::string fingerprint(std::string_view key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  // SHA-256 gives 32 bytes, thus 44 base64 characters, of which the last is "=": 43 remain.
  std::string text = utils::text::base64(std::string_view(reinterpret_cast<const char*>(digest), length));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

int ssh_port(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return 22;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find('/'));
  // The last "@" ends the user part, so an earlier one inside it does no harm.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  if (const std::size_t bracket = authority.rfind(']'); bracket != std::string_view::npos)
    authority.remove_prefix(bracket + 1);
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos) return 22;
  int port = 0;
  const std::string_view digits = authority.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The digits must be used up to the end: "22x", an empty port, 0, a negative number and 70000
  // all fall back to 22.
  if (error != std::errc() || end != digits.data() + digits.size() || port <= 0 || port > 65535) return 22;
  return port;
}

}  // namespace zembu_common::data::git::known_hosts
