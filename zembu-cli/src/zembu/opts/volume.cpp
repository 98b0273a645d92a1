#include <utility>
#include <zembu/opts/volume.hpp>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::opts::volume {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using parse::ParseError;
using Permission = v1::volume_permission::VolumePermission;

constexpr bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

/// A letter, a digit, "-", "_" or ".": the characters of container names and aliases.
constexpr bool is_name_char(char c) {
  return is_alnum(c) || c == '-' || c == '_' || c == '.';
}

/// Whether `text` is made of name characters and begins and ends with a letter or a digit.
constexpr bool is_name(std::string_view text) {
  if (text.empty() || !is_alnum(text.front()) || !is_alnum(text.back())) return false;
  for (char c : text)
    if (!is_name_char(c)) return false;
  return true;
}

constexpr bool has_line_feed(std::string_view text) {
  return text.find('\n') != std::string_view::npos;
}

constexpr std::string_view kStandalone = "standalone";

/// The source "[name@]standalone": nothing when `text` is not one, else the optional name (any
/// text without "@", not empty).
std::optional<v1::StandaloneVolumeSource> parse_standalone(std::string_view text) {
  if (text == kStandalone) return v1::StandaloneVolumeSource{};
  if (!text.ends_with(kStandalone)) return std::nullopt;
  std::string_view name = text.substr(0, text.size() - kStandalone.size());
  if (!name.ends_with('@')) return std::nullopt;
  name.remove_suffix(1);
  if (name.empty() || name.find('@') != std::string_view::npos) return std::nullopt;
  return v1::StandaloneVolumeSource{.name = std::string(name)};
}

/// Whether `text` names a public git repository: "http://" or "https://", at least one character
/// other than a line feed, then ".git".
bool is_public_git(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("https://"))
    rest = text.substr(8);
  else if (text.starts_with("http://"))
    rest = text.substr(7);
  else
    return false;
  return rest.size() > 4 && rest.ends_with(".git") && !has_line_feed(rest);
}

/// The source of `text` in the order standalone, data store, public git, public Swift; nothing when
/// it is none of them.
std::optional<v1::volume_source::Settings> parse_source(std::string_view text) {
  if (auto standalone = parse_standalone(text)) return v1::volume_source::Standalone{std::move(*standalone)};
  if (auto data_store = VolumeParser::parse_data_store(text))
    return v1::volume_source::DataStore{std::move(*data_store)};
  // Only the parsed URL's serialisation is kept; why the parser refused it is not shown.
  auto url = zembu_common::utils::http::Url::parse(text);
  if (!url) return std::nullopt;
  if (is_public_git(text)) return v1::volume_source::PublicGit{{.url = std::string(url->text())}};
  return v1::volume_source::PublicSwift{{.url = std::string(url->text())}};
}

/// The text before and after the last ":" of `text`, nothing when it has none.
std::optional<std::pair<std::string_view, std::string_view>> cut_last_colon(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

std::optional<Permission> permission_named(std::string_view word) {
  const std::string lowered = zembu_common::utils::text::ascii_lower(word);
  if (lowered == "ro") return Permission::RO;
  if (lowered == "rw") return Permission::RW;
  if (lowered == "rwd") return Permission::RWD;
  return std::nullopt;
}

}  // namespace

std::expected<Volume, ParseError> Volume::from_str(std::string_view text) {
  const auto invalid = std::unexpected(ParseError{ParseError::Kind::JobVolumeParse});
  if (text.size() > kMaxVolumeSpecification || !zembu_grpc::is_valid_utf8(text)) return invalid;

  v1::Volume volume;
  std::string_view rest = text;

  // The cache word is exact; a last piece that is no cache word stays for the permission.
  auto piece = cut_last_colon(rest);
  if (!piece) return invalid;
  if (piece->second == "cache" || piece->second == "no-cache") {
    volume.cache = piece->second == "cache";
    rest = piece->first;
  }

  // A permission in any case; a last piece that is none stays as the mount path, read-only.
  piece = cut_last_colon(rest);
  if (!piece) return invalid;
  volume.permission = Permission::RO;
  if (auto permission = permission_named(piece->second)) {
    volume.permission = *permission;
    rest = piece->first;
  }

  piece = cut_last_colon(rest);
  if (!piece) return invalid;
  volume.mount_path = std::string(piece->second);

  // SOURCE[->TARGET[->anything]]: pieces after the target are ignored.
  std::string_view source = piece->first;
  std::optional<std::string_view> target;
  if (const auto arrow = source.find("->"); arrow != std::string_view::npos) {
    std::string_view after = source.substr(arrow + 2);
    target = after.substr(0, after.find("->"));
    source = source.substr(0, arrow);
  }

  auto settings = parse_source(source);
  if (!settings) return invalid;
  volume.volume_source = v1::VolumeSource{.settings = std::move(*settings)};
  if (target) {
    auto data_store = VolumeParser::parse_data_store(*target);
    if (!data_store) return invalid;
    volume = std::move(volume).with_target(std::move(*data_store));
  }
  return Volume{std::move(volume)};
}

std::optional<v1::DataStoreVolumeSource> VolumeParser::parse_data_store(std::string_view text) {
  if (!zembu_grpc::is_valid_utf8(text)) return std::nullopt;
  // The container is the longest leading text that a valid alias follows: try each "@" from the
  // last one back. An alias stops at the first character it cannot hold, so each try reads only
  // its own alias and the whole search stays linear.
  const auto first_line_feed = text.find('\n');
  const auto last_line_feed = text.rfind('\n');
  for (auto at = text.rfind('@'); at != std::string_view::npos && at > 0; at = text.rfind('@', at - 1)) {
    if (first_line_feed < at) continue;
    auto end = at + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    const std::string_view alias = text.substr(at + 1, end - at - 1);
    if (!is_data_store_alias(alias) || (end < text.size() && text[end] != '/')) continue;
    const std::string_view prefix = end < text.size() ? text.substr(end + 1) : std::string_view();
    if (last_line_feed != std::string_view::npos && last_line_feed > end) continue;
    const std::string_view container = text.substr(0, at);

    std::optional<std::string> archive;
    std::string_view kept = prefix;
    if (prefix.size() >= 4 && prefix.ends_with(".tar")) {
      const auto last_slash = prefix.rfind('/');
      archive = std::string(last_slash == std::string_view::npos ? prefix : prefix.substr(last_slash + 1));
      kept = last_slash == std::string_view::npos ? std::string_view() : prefix.substr(0, last_slash);
    }
    return v1::DataStoreVolumeSource::make(std::string(container), std::string(alias), std::string(kept),
                                           std::move(archive));
  }
  return std::nullopt;
}

bool is_container_name(std::string_view text) {
  return text.size() >= 3 && text.size() <= 63 && is_name(text);
}

bool is_data_store_alias(std::string_view text) {
  return text.size() >= 2 && is_name(text);
}

std::expected<std::string, ParseError> validate_container(std::string_view text) {
  if (!is_container_name(text)) return std::unexpected(ParseError{ParseError::Kind::ContainerParse});
  return std::string(text);
}

std::expected<std::string, ParseError> validate_alias(std::string_view text) {
  if (!is_data_store_alias(text)) return std::unexpected(ParseError{ParseError::Kind::DataStoreAliasParse});
  return std::string(text);
}

std::expected<Bucket, ParseError> Bucket::from_str(std::string_view text) {
  return parse_bucket_reference(text);
}

std::expected<Bucket, ParseError> parse_bucket_reference(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) return std::unexpected(ParseError{ParseError::Kind::BucketParse});
  auto container = validate_container(text.substr(0, at));
  if (!container) return std::unexpected(container.error());
  auto alias = validate_alias(text.substr(at + 1));
  if (!alias) return std::unexpected(alias.error());
  return Bucket{.container = std::move(*container), .alias = std::move(*alias)};
}

}  // namespace zembu::opts::volume
