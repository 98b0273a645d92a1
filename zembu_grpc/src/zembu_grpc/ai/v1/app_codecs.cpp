// The codecs of every message of app.hpp, compiled once.
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_APP_MESSAGES(ZEMBU_DEFINE_CODECS)
