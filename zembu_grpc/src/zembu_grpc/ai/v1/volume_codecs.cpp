// The codecs of every message of volume.hpp, compiled once.
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_VOLUME_MESSAGES(ZEMBU_DEFINE_CODECS)
