// The codecs of every message of common.hpp, compiled once.
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_COMMON_MESSAGES(ZEMBU_DEFINE_CODECS)
