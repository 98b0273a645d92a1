// The codecs of every message of framework.hpp, compiled once.
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_FRAMEWORK_MESSAGES(ZEMBU_DEFINE_CODECS)
