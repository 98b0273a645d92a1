// Lists of message types for the tests that run over all of them.
#pragma once

#include <zembu_grpc/ai/v1/common.hpp>

namespace zembu_grpc::testing {

template <class... Ts>
struct TypeList {
  template <class Fn>
  static void for_each(Fn&& fn) {
    (fn(std::type_identity<Ts>{}), ...);
  }
};

/// The messages that arrive at the top level, one per gRPC answer.
using AnswerMessages = TypeList<ai::v1::AuthInfo, Empty>;

/// Every message with a wire form.
using WireMessages = TypeList<Empty, ai::v1::Code, ai::v1::Order, ai::v1::Info, ai::v1::AuthInfo,
                              ai::v1::Resources, ai::v1::Env, ai::v1::LabelUpdate, ai::v1::MetadataLinks,
                              ai::v1::PaginatedMetadata>;

}  // namespace zembu_grpc::testing
