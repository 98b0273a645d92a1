/*
 * Derives the app table's column keys once from the App message; the views borrow text from the
 * first static, which must stay unchanged.
 */
#include <zembu_common/model/app.hpp>
#include <zembu_grpc/ai/v1/app.hpp>

namespace zembu_common::model::app {

const std::vector<std::string>& APP_HEADERS_VEC() {
  static const std::vector<std::string> headers = descriptor::headers<zembu_grpc::ai::v1::App>();
  return headers;
}

std::span<const std::string_view> APP_HEADERS() {
  static const std::vector<std::string_view> views(APP_HEADERS_VEC().begin(), APP_HEADERS_VEC().end());
  return views;
}

}  // namespace zembu_common::model::app
