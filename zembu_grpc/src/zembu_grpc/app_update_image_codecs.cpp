// The codecs of every message of app_update_image.hpp, compiled once.
#include <zembu_grpc/app_update_image.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_APP_UPDATE_IMAGE_MESSAGES(ZEMBU_DEFINE_CODECS)
