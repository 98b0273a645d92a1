// The codecs of every message of catalogue.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/catalogue.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_ADMIN_CATALOGUE_MESSAGES(ZEMBU_DEFINE_CODECS)
