// The codecs of every message of partner.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_ADMIN_PARTNER_MESSAGES(ZEMBU_DEFINE_CODECS)
