// The view of a feature switch, compiled once: its name and whether it is on, rows only.
#include <zembu_common/model/dez_feature.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_common::model::dez_feature {

ZEMBU_ROW_VIEWS(DEZFeature)

}  // namespace zembu_common::model::dez_feature

ZEMBU_COMMON_DEZ_FEATURE_RECORDS(ZEMBU_DEFINE_VIEW)
