// Compiled once per topic list, with ZEMBU_ORACLE_TOPIC naming the topic (Common, Job, ...) and
// ZEMBU_ORACLE_LIST its list of messages (ZEMBU_V1_JOB_MESSAGES, ...).
#include "../all_messages.hpp"
#include "codec_table.hpp"

#define ZEMBU_CONCAT2(a, b, c) a##b##c
#define ZEMBU_CONCAT(a, b, c) ZEMBU_CONCAT2(a, b, c)

namespace zembu_grpc::oracle {

void ZEMBU_CONCAT(add_, ZEMBU_ORACLE_TOPIC, _codecs)(CodecTable& t) {
  add_codecs<testing::WireOnly<ZEMBU_TESTING_TOPIC(ZEMBU_ORACLE_LIST)>::type>(t);
}

}  // namespace zembu_grpc::oracle
