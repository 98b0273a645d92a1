// The codecs of this library's own records, compiled once: the pages of every listed item type.
#include <zembu_common/record_lists.hpp>
#include <zembu_grpc/codec_impl.hpp>

#define ZEMBU_COMMON_DEFINE_LIST(LIST) LIST(ZEMBU_DEFINE_CODECS)
ZEMBU_COMMON_RECORD_LISTS_PAGES(ZEMBU_COMMON_DEFINE_LIST)
