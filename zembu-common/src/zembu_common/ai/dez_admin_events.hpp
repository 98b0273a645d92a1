// The debug events of the administration operations, made from each operation's words so that
// their pattern is written once.
#pragma once

#include <string_view>
#include <zembu_common/ai/remote.hpp>
#include <zembu_grpc/joined.hpp>

namespace zembu_common::ai::dez {

namespace admin_detail {
/// `S` with its first letter in lower case.
template <zembu_grpc::FixedString S>
inline constexpr zembu_grpc::FixedString lower_first = [] {
  auto out = S;
  out.data[0] = zembu_grpc::to_lower(out.data[0]);
  return out;
}();
}  // namespace admin_detail

/// The events of one operation: `Client` names its service client ("QPU flavor"), `Verb` the
/// action as the REST event opens ("List"), `Gerund` it as the failure event has it ("listing") and
/// `Object` what it acts on ("QPU flavors"). An operation without a result (`Shows` false) logs
/// nothing when its call succeeds.
template <zembu_grpc::FixedString Client, zembu_grpc::FixedString Verb, zembu_grpc::FixedString Gerund,
          zembu_grpc::FixedString Object, bool Shows = true>
inline constexpr Events admin_events{
    zembu_grpc::joined<"Error getting ", Client, " gRPC admin client : ">,
    Shows ? zembu_grpc::joined<"gRPC result for ", admin_detail::lower_first<Verb>, " ", Object, " : ">
          : std::string_view(),
    zembu_grpc::joined<"Error ", Gerund, " ", Object, " through gRPC : ">,
    zembu_grpc::joined<Verb, " ", Object, " using REST API">};

/// The same for an operation without a result.
template <zembu_grpc::FixedString Client, zembu_grpc::FixedString Verb, zembu_grpc::FixedString Gerund,
          zembu_grpc::FixedString Object>
inline constexpr Events admin_done_events = admin_events<Client, Verb, Gerund, Object, false>;

}  // namespace zembu_common::ai::dez
