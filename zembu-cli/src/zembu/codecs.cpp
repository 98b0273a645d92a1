// The codecs of the program's own records, compiled once.
#include <zembu/command/feature.hpp>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu_grpc/codec_impl.hpp>

ZEMBU_CLI_CONTEXT_RECORDS(ZEMBU_DEFINE_CODECS)
ZEMBU_CLI_CONFIG_VIEW_RECORDS(ZEMBU_DEFINE_CODECS)
ZEMBU_CLI_FEATURE_RECORDS(ZEMBU_DEFINE_CODECS)
