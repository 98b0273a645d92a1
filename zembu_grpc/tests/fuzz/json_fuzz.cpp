// Feeds arbitrary text to the JSON reader of every message type: the first byte picks the type, the
// rest is the text (round_trips.hpp says what is checked); nothing may crash, leak or recurse
// without bound.
#include "../all_messages.hpp"
#include "round_trips.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembu_grpc::testing;
  if (size == 0) return 0;
  const auto& round_trips = AllMessages::table<JsonRoundTrip>;
  round_trips[data[0] % round_trips.size()](
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
