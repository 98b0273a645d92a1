// Feeds arbitrary text to the JSON reader of every top-level answer type. Whatever reads must write
// again and read back to the same text; nothing may crash, leak or recurse without bound.
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

#include <cstdlib>

#include "../all_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembu_grpc;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  testing::AnswerMessages::for_each([&]<class T>(std::type_identity<T>) {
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
