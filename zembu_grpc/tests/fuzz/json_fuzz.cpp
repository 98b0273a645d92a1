// Feeds arbitrary text to the JSON reader of every message type: the first byte picks the type, the
// rest is the text. Whatever reads must write again and read back to the same text; nothing may
// crash, leak or recurse without bound.
#include <cstdlib>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

#include "../all_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembu_grpc;
  if (size == 0) return 0;
  std::size_t pick = data[0] % testing::AllMessages::size, index = 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  testing::AllMessages::for_each([&]<class T>(std::type_identity<T>) {
    if (index++ != pick) return;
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
  });
  return 0;
}
