// The bodies of every codec, for the codec files only: a file that includes this header and then
// names a message in ZEMBU_DEFINE_CODECS compiles that message's codecs. Ordinary files include
// codec.hpp (through wire.hpp, debug.hpp, json/mapping.hpp) and only call them.
#pragma once

#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/debug_impl.hpp>
#include <zembu_grpc/json/mapping_impl.hpp>
#include <zembu_grpc/wire_impl.hpp>

namespace zembu_grpc {

template <Message T>
bool Codec<T>::merge(wire::Decoder& d, T& msg, const std::uint8_t* limit,
                     std::uint32_t budget) requires WireMessage<T> {
  return wire::merge_fields(d, msg, limit, budget);
}

template <Message T>
std::uint64_t Codec<T>::length(const T& msg, wire::Lengths* lengths) requires WireMessage<T> {
  return wire::fields_length(msg, lengths);
}

template <Message T>
std::uint8_t* Codec<T>::write(const T& msg, std::uint8_t* out,
                              wire::Lengths& lengths) requires WireMessage<T> {
  return wire::write_fields(msg, out, lengths);
}

template <Message T>
bool Codec<T>::find_invalid_text(
    const T& msg, std::vector<std::pair<std::string_view, std::string_view>>& at) requires WireMessage<T> {
  return wire::find_invalid_text(msg, at);
}

template <Message T>
void Codec<T>::debug(std::string& out, const T& msg) requires DebugMessage<T> {
  debug::write_fields(out, msg);
}

template <Message T>
bool Codec<T>::write_json(json::Emitter& e, const T& msg, json::WriteError& error) {
  return json::detail::write_message(e, msg, error);
}

template <Message T>
bool Codec<T>::read_json(json::Reader& r, T& msg) {
  return json::detail::read_message(r, msg);
}

}  // namespace zembu_grpc
