// The codecs of every message of volume_describe.hpp, compiled once.
#include <zembu_grpc/codec_impl.hpp>
#include <zembu_grpc/volume_describe.hpp>

ZEMBU_VOLUME_DESCRIBE_MESSAGES(ZEMBU_DEFINE_CODECS)
