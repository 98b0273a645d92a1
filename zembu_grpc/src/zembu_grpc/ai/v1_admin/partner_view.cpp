// The views of every message of partner.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1_admin {

// Requests and specifications are only ever shown as table rows.
ZEMBU_ROW_VIEWS(PartnerCreate, PartnerUpdate, PartnerCreateRequest, PartnerUpdateRequest,
                PartnerSimpleRequest, EditorCreate, EditorUpdate, EditorCreateRequest, EditorUpdateRequest,
                EditorSimpleRequest, Filesystem, FilesystemList, FilesystemSimpleRequest)

}  // namespace zembu_grpc::ai::v1_admin

ZEMBU_V1_ADMIN_PARTNER_MESSAGES(ZEMBU_DEFINE_VIEW)
