// The views of the display records of this library, compiled once.
#include <zembu_grpc/app_update_image.hpp>
#include <zembu_grpc/view.hpp>
#include <zembu_grpc/volume_describe.hpp>

namespace zembu_grpc {

ZEMBU_FAMILY_VIEWS(AppUpdateImage, UserVolumeDescribe)

}  // namespace zembu_grpc

ZEMBU_APP_UPDATE_IMAGE_MESSAGES(ZEMBU_DEFINE_VIEW)
ZEMBU_VOLUME_DESCRIBE_MESSAGES(ZEMBU_DEFINE_VIEW)
