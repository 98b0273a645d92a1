// The views of every message of image.hpp, compiled once.
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/catalogue_describe.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(ProductType, ImageMirrorState, LicensingType)

// The service's forms, requests and pages are never described on their own.
ZEMBU_ROW_VIEWS(CreateImage, UpdateImage, CreateImageVersion, UpdateImageVersion, ImageCreateRequest,
                ImageUpdateRequest, ImageVersionCreateRequest, ImageVersionSimpleRequest,
                ImageVersionListRequest, ImageVersionUpdateRequest, ImageList, ImageVersionList,
                ImageSimpleRequest)

constexpr auto describe_view(const Image*) {
  using namespace zembu_grpc::view;
  // The member pointers tie each setting to a field at compile time, while the default columns are
  // plain text and have to be kept in step with the field names by hand.
  return family<Image>()
      .with<&Image::created_at>(as(date))
      .with<&Image::editor_id>(heading("EDITOR ID"))
      .with<&Image::framework_id>(heading("FRAMEWORK ID"))
      .with<&Image::partner_id>(heading("PARTNER ID"))
      .with<&Image::updated_at>(as(date))
      .default_columns("partner_id", "id", "name", "product", "description");
}

// The pointer parameter is unnamed and never read; its type alone selects the overload.
constexpr auto describe_view(const ImageMirrorStatus*) {
  using namespace zembu_grpc::view;
  using S = ImageMirrorStatus;
  // The three times go through option_date rather than date, as job_view.cpp does for times that a
  // status may lack.
  return family<S>()
      .with<&S::done_at>(as(option_date))
      .with<&S::last_done_at>(as(option_date))
      .with<&S::started_at>(as(option_date))
      .with<&S::state>(heading("MIRROR STATE"), as(display::color_status_from_image_mirror_state));
}

constexpr auto describe_view(const ImageVersion*) {
  using namespace zembu_grpc::view;
  using V = ImageVersion;
  // Only published_at takes option_date here. The dotted column mirror_status.state reaches into
  // the nested status, whose state field is set up in the overload above.
  return family<V>()
      .with<&V::created_at>(as(date))
      .with<&V::image_id>(heading("IMAGE ID"))
      .with<&V::partner_id>(heading("PARTNER ID"))
      .with<&V::published_at>(as(option_date))
      .with<&V::updated_at>(as(date))
      .default_columns("partner_id", "image_id", "tag", "default", "published", "mirror_status.state");
}

}  // namespace zembu_grpc::ai::v1

// Stays below the overloads: they return auto, so their bodies must be seen before a use can
// deduce the type.
ZEMBU_V1_IMAGE_MESSAGES(ZEMBU_DEFINE_VIEW)
