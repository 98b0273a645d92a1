// Feeds arbitrary bytes to the decoder of every message type: the first byte picks the type, the
// rest is the encoding. Whatever decodes must encode again, decode to an equal message and print
// its debug text; nothing may crash, leak or allocate by a length the input declares.
#include <cstdlib>
#include <span>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "../all_messages.hpp"

namespace {

template <class T>
struct RoundTrip {
  static void run(std::span<const std::uint8_t> bytes) {
    using namespace zembu_grpc;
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
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& round_trips = zembu_grpc::testing::WireMessages::table<RoundTrip>;
  round_trips[data[0] % round_trips.size()](std::span{data + 1, size - 1});
  return 0;
}
