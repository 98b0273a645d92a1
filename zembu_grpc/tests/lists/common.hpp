// The common messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/common.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

using CommonWireMessages = TypeList<Empty, ai::v1::Code, ai::v1::Order, ai::v1::Info, ai::v1::AuthInfo,
                                    ai::v1::Resources, ai::v1::Env, ai::v1::LabelUpdate, ai::v1::MetadataLinks,
                                    ai::v1::PaginatedMetadata>;
using CommonAnswerMessages = TypeList<ai::v1::AuthInfo, Empty>;

}  // namespace zembu_grpc::testing
