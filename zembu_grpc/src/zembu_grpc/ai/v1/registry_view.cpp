// The views of every message of registry.hpp, compiled once.
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

// Gives each message of the registry list one view: a shared family or row view, or its own
// describe_view overload where single fields need masking, hiding or formatting. The overloads
// come before the closing list expansion because a function with a deduced return type must be
// defined before its use.
ZEMBU_FAMILY_VIEWS(TokenKind, Role, TokenSpec)
ZEMBU_ROW_VIEWS(RegistryNewRequest, RegistryGetAllRequest, RegistryUpdateRequest, RegistryList,
                TokenNewRequest, TokenGetAllRequest, TokenGetRequest, TokenList, Project, ProjectConfig,
                RegistryGetRequest, RegistryDeleteRequest, TokenDeleteRequest, TokenRenewRequest)

constexpr auto describe_view(const Registry*) {
  using namespace zembu_grpc::view;
  return family<Registry>()
      .with<&Registry::created_at>(as(date))
      .with<&Registry::id>(heading("ID"))
      .with<&Registry::password>(as(masked))
      .with<&Registry::updated_at>(as(date))
      .with<&Registry::url>(heading("URL"))
      .without_description();
}

constexpr auto describe_view(const RegistryUpdate*) {
  using namespace zembu_grpc::view;
  // The password is optional here, so it takes masked_option, while the plain string in Registry
  // takes masked.
  return family<RegistryUpdate>().with<&RegistryUpdate::password>(as(masked_option)).without_description();
}

constexpr auto describe_view(const TokenStatus*) {
  using namespace zembu_grpc::view;
  return family<TokenStatus>().with<&TokenStatus::value>(as(masked));
}

constexpr auto describe_view(const Token*) {
  using namespace zembu_grpc::view;
  return family<Token>().with<&Token::created_at>(as(date)).with<&Token::updated_at>(as(date));
}

constexpr auto describe_view(const ProjectQuotas*) {
  using namespace zembu_grpc::view;
  // Only storage is a byte count; the resources map holds plain counts and gets no size
  // formatting.
  return family<ProjectQuotas>().with<&ProjectQuotas::storage>(as(display::human_bytes));
}

constexpr auto describe_view(const Me*) {
  using namespace zembu_grpc::view;
  return family<Me>().with<&Me::role>(hidden()).with<&Me::token_kind>(as(display::token_kind));
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_REGISTRY_MESSAGES(ZEMBU_DEFINE_VIEW)
