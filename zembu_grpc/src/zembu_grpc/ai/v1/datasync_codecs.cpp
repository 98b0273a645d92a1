// The codecs of every message of datasync.hpp, compiled once.
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_DATASYNC_MESSAGES(ZEMBU_DEFINE_CODECS)
