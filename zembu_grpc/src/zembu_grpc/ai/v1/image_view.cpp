// The views of every message of image.hpp, compiled once.
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(ProductType, ImageMirrorState, LicensingType, Image, ImageMirrorStatus, ImageVersion,
                   CreateImage, UpdateImage, CreateImageVersion, UpdateImageVersion, ImageCreateRequest,
                   ImageUpdateRequest, ImageVersionCreateRequest, ImageVersionSimpleRequest,
                   ImageVersionListRequest, ImageVersionUpdateRequest, ImageList, ImageVersionList,
                   ImageSimpleRequest)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_IMAGE_MESSAGES(ZEMBU_DEFINE_VIEW)
