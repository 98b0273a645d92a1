// Feeds arbitrary bytes to the decoder of every message type: the first byte picks the type, the
// rest is the encoding (round_trips.hpp says what is checked); nothing may crash, leak or allocate
// by a length the input declares.
#include "../all_messages.hpp"
#include "round_trips.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembu_grpc::testing;
  if (size == 0) return 0;
  const auto& round_trips = WireMessages::table<WireRoundTrip>;
  round_trips[data[0] % round_trips.size()](std::span{data + 1, size - 1});
  return 0;
}
