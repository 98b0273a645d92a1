// The view of a token shown with its value in clear, compiled once.
#include <optional>
#include <zembu_grpc/revealed_token.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc {

namespace {

/// A token status whose value shows as it is.
struct ClearTokenStatus : ai::v1::TokenStatus {};

constexpr auto describe_view(const ClearTokenStatus*) {
  return view::family<ClearTokenStatus>();
}

std::optional<ClearTokenStatus> in_clear(const std::optional<ai::v1::TokenStatus>& status) {
  if (!status) return std::nullopt;
  return ClearTokenStatus{*status};
}

}  // namespace

/// The token's own view, its status read in clear.
constexpr auto describe_view(const RevealedToken*) {
  using namespace zembu_grpc::view;
  using T = ai::v1::Token;
  return family<RevealedToken>()
      .with<&T::created_at>(as(date))
      .with<&T::status>(as(in_clear))
      .with<&T::updated_at>(as(date));
}

}  // namespace zembu_grpc

ZEMBU_REVEALED_TOKEN_MESSAGES(ZEMBU_DEFINE_VIEW)
