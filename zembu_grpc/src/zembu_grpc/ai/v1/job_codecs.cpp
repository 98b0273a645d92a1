// The codecs of every message of job.hpp, compiled once.
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_V1_JOB_MESSAGES(ZEMBU_DEFINE_CODECS)
