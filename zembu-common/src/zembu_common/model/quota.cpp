// The views of the quota records, compiled once: one column per field, rows only.
#include <zembu_common/model/quota.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_common::model::quota {

ZEMBU_ROW_VIEWS(Quota, UpdateQuota, PatchQuotaByName)

}  // namespace zembu_common::model::quota

ZEMBU_COMMON_QUOTA_RECORDS(ZEMBU_DEFINE_VIEW)
