// The codecs of every message of image.hpp, compiled once.
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_IMAGE_MESSAGES(ZEMBU_DEFINE_CODECS)
