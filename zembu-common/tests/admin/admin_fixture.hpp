// The fake platform for the tests of the administration client: administration clients on its
// REST and gRPC sides, with or without a token, a channel or a path under the base URL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/ai/dez_admin.hpp>

#include "operations/rest_cases.hpp"

namespace zembu_common::testing {

class AdminTest : public RestOperationsTest {
 protected:
  using DezAdminClient = ai::dez::DezAdminClient;
  static constexpr const char* kToken = "adm-9f3c";

  struct Setup {
    bool grpc = true;                           ///< an administration channel on the fake
    std::optional<std::string> token = kToken;  ///< the user's token, which the client starts with
    std::string base_path;                      ///< a path under the administration base URL
    bool rest = true;                           ///< an administration REST base URL at all
  };

  /// An administration client built from a user client on the fake platform. The user client has
  /// no channel of its own and the project "p1", which administration requests never carry.
  static DezAdminClient admin(const Setup& setup) {
    using utils::http::Url;
    std::optional<Url> grpc_url;
    if (setup.grpc) grpc_url = *Url::parse(fake_->url(fake_platform::Side::grpc));
    const std::string http = fake_->url(fake_platform::Side::http);
    std::optional<Url> admin_url;
    if (setup.rest) admin_url = *Url::parse(http + setup.base_path);
    ai::dez::DezClient user = ai::dez::DezClient::make(
        *Url::parse(http), *Url::parse(fake_->url(fake_platform::Side::ws)), admin_url,
        utils::http::UserAgent("zembu", "3.34.0"), "p1", std::nullopt, grpc_url);
    if (setup.token) user.set_access_token(utils::secret::Secret::from(*setup.token));
    return DezAdminClient::new_from_dez_client(user);
  }
  static DezAdminClient admin() { return admin(Setup{}); }
};

}  // namespace zembu_common::testing
