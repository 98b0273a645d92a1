// The views of every message of common.hpp, compiled once.
#include <map>
#include <string>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc {
ZEMBU_FAMILY_VIEWS(Empty)
}  // namespace zembu_grpc

namespace zembu_grpc::ai::v1 {

namespace {

/// The names of temporary credentials with every value hidden.
std::map<std::string, std::string> masked_values(const std::map<std::string, std::string>& values) {
  std::map<std::string, std::string> masked;
  for (const auto& [name, value] : values) masked.emplace(name, "******");
  return masked;
}

}  // namespace

ZEMBU_FAMILY_VIEWS(Code, Order, Error, QuantumResources, Env, EnvUpdate, LabelUpdate, Toleration,
                   NodeSelectorRequirement, NodeSelectorTerm, MetadataLinks, PaginatedMetadata,
                   PaginationQuery, CliCommand)

/// Only the message is described; the arguments and the code still set the width (10).
constexpr auto describe_view(const Info*) {
  using namespace zembu_grpc::view;
  return family<Info>().with<&Info::arguments>(hidden()).with<&Info::code>(hidden());
}

/// The credentials of a data store: their names may be shown, never their values.
constexpr auto describe_view(const AuthInfo*) {
  using namespace zembu_grpc::view;
  return family<AuthInfo>().with<&AuthInfo::auth_info>(as(masked_values));
}

/// Byte counts with binary units, bandwidths in bits per second.
constexpr auto describe_view(const Resources*) {
  using namespace zembu_grpc::view;
  using R = Resources;
  return family<R>()
      .with<&R::ephemeral_storage>(as(display::human_bytes))
      .with<&R::gpu_memory>(as(display::maybe_human_bytes))
      .with<&R::memory>(as(display::human_bytes))
      .with<&R::private_network>(as(display::human_bits_speed))
      .with<&R::public_network>(as(display::human_bits_speed));
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_COMMON_MESSAGES(ZEMBU_DEFINE_VIEW)
