// The codecs of this library's own records, compiled once: the capabilities of the platform.
#include <zembu_common/record_lists.hpp>
#include <zembu_grpc/codec_impl.hpp>

#define ZEMBU_COMMON_DEFINE_LIST(LIST) LIST(ZEMBU_DEFINE_CODECS)
ZEMBU_COMMON_RECORD_LISTS_CAPABILITIES(ZEMBU_COMMON_DEFINE_LIST)
