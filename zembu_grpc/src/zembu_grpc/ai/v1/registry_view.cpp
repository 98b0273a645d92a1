// The views of every message of registry.hpp, compiled once.
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(TokenKind, Role, Registry, RegistryUpdate, RegistryNewRequest, RegistryGetAllRequest,
                   RegistryUpdateRequest, RegistryList, TokenSpec, TokenStatus, Token, TokenNewRequest,
                   TokenGetAllRequest, TokenGetRequest, TokenList, ProjectQuotas, Me, Project, ProjectConfig,
                   RegistryGetRequest, RegistryDeleteRequest, TokenDeleteRequest, TokenRenewRequest)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_REGISTRY_MESSAGES(ZEMBU_DEFINE_VIEW)
