// The codecs of every message of suggestion.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/suggestion.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_ADMIN_SUGGESTION_MESSAGES(ZEMBU_DEFINE_CODECS)
