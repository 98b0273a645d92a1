// Display record of an app's image change, beside the protocol package.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

/// The new image of an app.
struct AppUpdateImage {
  std::string url;

  static constexpr std::string_view package = "";
  static constexpr std::string_view type_name = "AppUpdateImage";
  static constexpr auto fields() { return std::tuple{field<&AppUpdateImage::url>(0, "url")}; }
  bool operator==(const AppUpdateImage&) const = default;
};

}  // namespace zembu_grpc
