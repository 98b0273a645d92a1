// The codecs of every message of datastore.hpp, compiled once.
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_DATASTORE_MESSAGES(ZEMBU_DEFINE_CODECS)
