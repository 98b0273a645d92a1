// The framework, partner and QPU-flavor messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/framework.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every framework message with a wire form.
using FrameworkWireMessages =
    TypeList<ai::v1::Framework, ai::v1::CreateFramework, ai::v1::UpdateFramework,
             ai::v1::FrameworkCreateRequest, ai::v1::FrameworkSimpleRequest, ai::v1::FrameworkListRequest,
             ai::v1::FrameworkUpdateRequest, ai::v1::FrameworkList, ai::v1::Partner, ai::v1::Contract,
             ai::v1::TermsOfServiceLocale, ai::v1::PartnerList, ai::v1::QpuFlavor, ai::v1::CreateQpuFlavor,
             ai::v1::UpdateQpuFlavor, ai::v1::QpuFlavorCreateRequest, ai::v1::QpuFlavorSimpleRequest,
             ai::v1::QpuFlavorUpdateRequest, ai::v1::QpuFlavorList>;
/// The framework messages that arrive at the top level, one per gRPC answer.
using FrameworkAnswerMessages = TypeList<ai::v1::Framework, ai::v1::FrameworkList, ai::v1::Partner,
                                         ai::v1::PartnerList, ai::v1::QpuFlavor, ai::v1::QpuFlavorList>;

}  // namespace zembu_grpc::testing
