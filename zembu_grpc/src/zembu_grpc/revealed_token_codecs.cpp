// The codecs of every message of revealed_token.hpp, compiled once.
#include <zembu_grpc/codec_impl.hpp>
#include <zembu_grpc/revealed_token.hpp>

ZEMBU_REVEALED_TOKEN_MESSAGES(ZEMBU_DEFINE_CODECS)
