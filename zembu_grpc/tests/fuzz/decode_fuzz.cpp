// Feeds arbitrary bytes to the decoder of every message type: the first byte picks the type, the
// rest is the encoding. Whatever decodes must encode again, decode to an equal message and print
// its debug text; nothing may crash, leak or allocate by a length the input declares.
#include <cstdlib>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "../all_messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zembu_grpc;
  if (size == 0) return 0;
  std::size_t pick = data[0] % testing::WireMessages::size, index = 0;
  testing::WireMessages::for_each([&]<class T>(std::type_identity<T>) {
    if (index++ != pick) return;
    auto decoded = decode_message<T>(std::span{data + 1, size - 1});
    if (!decoded) {
      (void)decoded.error().text();
      return;
    }
    (void)debug_text(*decoded);
    std::string again = encode_to_string(*decoded);
    auto round = decode_message<T>(again);
    // Floats compare by value, so a NaN never equals itself: compare the bytes instead.
    if (!round || encode_to_string(*round) != again) std::abort();
  });
  return 0;
}
