// The views of every message of common.hpp, compiled once.
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc {
ZEMBU_FAMILY_VIEWS(Empty)
}  // namespace zembu_grpc

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(Code, Order, Info, Error, AuthInfo, Resources, QuantumResources, Env, EnvUpdate,
                   LabelUpdate, Toleration, NodeSelectorRequirement, NodeSelectorTerm, MetadataLinks,
                   PaginatedMetadata, PaginationQuery, CliCommand)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_COMMON_MESSAGES(ZEMBU_DEFINE_VIEW)
