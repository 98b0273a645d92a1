// The round trips of the messages of one topic list, ZEMBU_FUZZ_LIST (such as
// ZEMBU_V1_JOB_MESSAGES), given when this file is compiled.
#include "round_trips.hpp"

#include <cstdlib>
#include <string>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>
#include <zembu_grpc/wire.hpp>

#include "../all_messages.hpp"

namespace zembu_grpc::testing {

template <class T>
void WireRoundTrip<T>::run(std::span<const std::uint8_t> bytes) {
  if constexpr (WireMessage<T>) {
    auto decoded = decode_message<T>(bytes);
    if (!decoded) {
      (void)decoded.error().text();
      return;
    }
    (void)debug_text(*decoded);
    std::string again = encode_to_string(*decoded);
    auto round = decode_message<T>(again);
    // Floats compare by value, so a NaN never equals itself: compare the bytes instead.
    if (!round || encode_to_string(*round) != again) std::abort();
  }
}

template <class T>
void JsonRoundTrip<T>::run(std::string_view text) {
  auto read = json::from_json<T>(text);
  if (!read) {
    (void)read.error().text();
    return;
  }
  auto written = json::to_json(*read);
  if (!written) return;  // an enumeration number outside its table has no text form
  (void)yaml::to_yaml(*read);
  auto again = json::from_json<T>(*written);
  // Floats compare by value, so a NaN never equals itself: compare the texts instead.
  if (!again || json::to_json(*again).value() != *written) std::abort();
}

#define ZEMBU_FUZZ_ROUND_TRIPS(T)   \
  template struct WireRoundTrip<T>; \
  template struct JsonRoundTrip<T>;
ZEMBU_FUZZ_LIST(ZEMBU_FUZZ_ROUND_TRIPS)

}  // namespace zembu_grpc::testing
