// Compiled once per list of messages, with ZEMBU_ORACLE_TOPIC naming the list (Common, Job, ...).
#include "../all_messages.hpp"
#include "codec_table.hpp"

#define ZEMBU_CONCAT2(a, b, c) a##b##c
#define ZEMBU_CONCAT(a, b, c) ZEMBU_CONCAT2(a, b, c)

namespace zembu_grpc::oracle {

void ZEMBU_CONCAT(add_, ZEMBU_ORACLE_TOPIC, _codecs)(CodecTable& t) {
  add_codecs<testing::ZEMBU_CONCAT(, ZEMBU_ORACLE_TOPIC, WireMessages)>(t);
}

}  // namespace zembu_grpc::oracle
