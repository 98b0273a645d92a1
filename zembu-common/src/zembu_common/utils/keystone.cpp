#include <fmt/format.h>

#include <algorithm>
#include <zembu_common/utils/keystone.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::utils::keystone {

std::string StorageUrlError::text() const {
  return "unable to parse storage_url into a correct url";
}

std::expected<http::Url, StorageUrlError> storage_url(const uuid::Uuid& project_id, std::string_view region) {
  std::string digits = project_id.text();
  std::erase(digits, '-');
  const std::string host = fmt::format("storage.{}.{}", util::lower_case(region), kCloudDomain);
  const std::string text = fmt::format("https://{}/v1/AUTH_{}", host, digits);
  auto url = http::Url::parse(text);
  // A region that parses but does not stay in the host ("a/b", "x@evil.example#") would send the
  // request, and its token, somewhere else: only the URL exactly as built, host included, is taken.
  if (!url || url->text() != text || url->host() != host) return std::unexpected(StorageUrlError{});
  return std::move(*url);
}

}  // namespace zembu_common::utils::keystone
