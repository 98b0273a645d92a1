// Display record of an app's image change, beside the protocol package.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

/// The new image of an app.
struct AppUpdateImage {
  std::string url;

  static constexpr std::string_view package = "";
  static constexpr std::string_view type_name = "AppUpdateImage";
  static constexpr auto fields() { return field_list(field<&AppUpdateImage::url>(0, "url")); }
  bool operator==(const AppUpdateImage&) const = default;
};

}  // namespace zembu_grpc

/// Every message of this header, once. Their codecs are compiled in app_update_image_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_APP_UPDATE_IMAGE_MESSAGES(X) X(zembu_grpc::AppUpdateImage)
ZEMBU_APP_UPDATE_IMAGE_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_APP_UPDATE_IMAGE_MESSAGES(ZEMBU_DECLARE_VIEW)
