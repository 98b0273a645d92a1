// The codecs of this library's own records, compiled once.
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/config.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_common/model/token.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/codec_impl.hpp>

// Hands ZEMBU_DEFINE_CODECS to each list macro; the configuration's list applies it to
// ConfigOAuth2, Config and AllConfig, so a record added there needs no edit here.
ZEMBU_COMMON_CONFIG_RECORDS(ZEMBU_DEFINE_CODECS)
ZEMBU_COMMON_TOKEN_RECORDS(ZEMBU_DEFINE_CODECS)
ZEMBU_COMMON_CREDENTIALS_RECORDS(ZEMBU_DEFINE_CODECS)
ZEMBU_COMMON_PAGE_RECORDS(ZEMBU_DEFINE_CODECS)
ZEMBU_COMMON_PAGES(ZEMBU_DEFINE_CODECS)
