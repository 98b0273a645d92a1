// The codecs of every message of registry.hpp, compiled once.
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_REGISTRY_MESSAGES(ZEMBU_DEFINE_CODECS)
