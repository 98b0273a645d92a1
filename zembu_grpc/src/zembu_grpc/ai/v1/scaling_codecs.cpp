// The codecs of every message of scaling.hpp, compiled once.
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_SCALING_MESSAGES(ZEMBU_DEFINE_CODECS)
