// Reaching a project's object storage through the cloud's identity service: the scope of a token
// request and the object-storage account URL of a project in a region.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/uuid.hpp>

namespace zembu_common::utils::keystone {

/// The domain under which the cloud's services are reached.
inline constexpr std::string_view kCloudDomain = "cloud.zembu.invalid";

/// The identity service's version-3 token endpoint.
inline constexpr std::string_view AUTH_URL_V3 = "https://identity.cloud.zembu.invalid/v3/auth/tokens";

/// The project a token request is scoped to: named within its domain, or given by id.
struct KeystoneScope {
  std::string project_name = "test";
  std::string domain_name = "default";
  std::optional<std::string> project_id;

  bool operator==(const KeystoneScope&) const = default;
};

/// Why storage_url could not make a URL.
struct StorageUrlError {
  /// "unable to parse storage_url into a correct url".
  std::string text() const;
  bool operator==(const StorageUrlError&) const = default;
};

/// "https://storage.<region>.<kCloudDomain>/v1/AUTH_<32 hex digits of the project>", the region
/// lower-cased (util::lower_case). Refused unless the URL parser keeps that text as it is: a region
/// holding a character no host may hold (a space, a letter outside ASCII), or one that would move
/// the rest of the text out of the host ("/", "@", "?", "#", ":", "%").
std::expected<http::Url, StorageUrlError> storage_url(const uuid::Uuid& project_id, std::string_view region);

}  // namespace zembu_common::utils::keystone
