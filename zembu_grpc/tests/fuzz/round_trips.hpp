// What the whole-message fuzz targets check of one message type: its wire form and its JSON form,
// each read, written again and read back to the same text. One function per type, compiled in parts
// (round_trips.cpp, once per topic list) so that no one object holds the code of every type.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zembu_grpc::testing {

/// Decodes `bytes`; whatever decodes must encode again, decode to an equal message and print its
/// debug text. Does nothing for a type without a wire form.
template <class T>
struct WireRoundTrip {
  static void run(std::span<const std::uint8_t> bytes);
};

/// Reads `text` as JSON; whatever reads must write again and read back to the same text.
template <class T>
struct JsonRoundTrip {
  static void run(std::string_view text);
};

}  // namespace zembu_grpc::testing
