// The codecs of every message of notebook.hpp, compiled once.
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_NOTEBOOK_MESSAGES(ZEMBU_DEFINE_CODECS)
