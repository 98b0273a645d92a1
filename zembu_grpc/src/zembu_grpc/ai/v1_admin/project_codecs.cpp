// The codecs of every message of project.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/project.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_ADMIN_PROJECT_MESSAGES(ZEMBU_DEFINE_CODECS)
