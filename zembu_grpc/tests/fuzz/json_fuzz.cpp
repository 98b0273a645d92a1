// Feeds arbitrary text to the JSON reader of every message type: the first byte picks the type, the
// rest is the text. Whatever reads must write again and read back to the same text; nothing may
// crash, leak or recurse without bound.
#include <cstdlib>
#include <string_view>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

#include "../all_messages.hpp"

namespace {

template <class T>
struct RoundTrip {
  static void run(std::string_view text) {
    using namespace zembu_grpc;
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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& round_trips = zembu_grpc::testing::AllMessages::table<RoundTrip>;
  round_trips[data[0] % round_trips.size()](
      std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
