// The views of every message of framework.hpp, compiled once.
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(Framework, CreateFramework, UpdateFramework, FrameworkCreateRequest, FrameworkListRequest,
                   FrameworkUpdateRequest, FrameworkList, TermsOfServiceLocale, Contract, Partner,
                   PartnerList, QpuFlavor, CreateQpuFlavor, UpdateQpuFlavor, QpuFlavorCreateRequest,
                   QpuFlavorSimpleRequest, QpuFlavorUpdateRequest, QpuFlavorList, FrameworkSimpleRequest)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_FRAMEWORK_MESSAGES(ZEMBU_DEFINE_VIEW)
