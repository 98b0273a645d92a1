// The views of every message of catalogue.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/catalogue.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1_admin {

// Requests are only ever shown as table rows; the headings of nested columns are the nested
// specification's own.
ZEMBU_ROW_VIEWS(AdminImagePartnerRequest, AdminImageCreateRequest, AdminImageSimpleRequest,
                AdminImageUpdateRequest, AdminImageVersionListRequest, AdminImageVersionCreateRequest,
                AdminImageVersionSimpleRequest, AdminImageVersionUpdateRequest, AdminUpdateImageMirrorStatus,
                AdminImageVersionUpdateMirrorStatusRequest, AdminImageVersionUuidSimpleRequest,
                AdminFrameworkListRequest, AdminFrameworkSimpleRequest, AdminFrameworkCreateRequest,
                AdminFrameworkUpdateRequest, AdminQpuFlavorListRequest, AdminQpuFlavorSimpleRequest,
                AdminQpuFlavorCreateRequest, AdminQpuFlavorUpdateRequest)

}  // namespace zembu_grpc::ai::v1_admin

ZEMBU_V1_ADMIN_CATALOGUE_MESSAGES(ZEMBU_DEFINE_VIEW)
