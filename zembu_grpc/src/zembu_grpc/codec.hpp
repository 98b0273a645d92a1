// The compiled codecs of a message: its wire decoding and encoding, debug text, and JSON writing
// and reading (YAML is written through the same events as JSON).
//
// Every message's codecs are compiled once, in the codec file of its topic, and every other file
// only calls them. Each topic header lists its messages once, as an X-macro, and declares their
// codecs extern with that list; its `<topic>_codecs.cpp` defines them:
//
//   #define ZEMBU_V1_JOB_MESSAGES(X) X(zembu_grpc::ai::v1::JobSpec) X(zembu_grpc::ai::v1::Job) ...
//   ZEMBU_V1_JOB_MESSAGES(ZEMBU_DECLARE_CODECS)      // in job.hpp
//   ZEMBU_V1_JOB_MESSAGES(ZEMBU_DEFINE_CODECS)       // in job_codecs.cpp, after codec_impl.hpp
//
// The engines' bodies live in codec_impl.hpp, which only codec files include: a message left out
// of every list is a link error, never a silent copy of its codecs in the file that uses it.
// Records outside this library that are read or written do the same in their own component.
#pragma once

#include <cstdint>
#include <descriptor/declared.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

namespace wire {
struct Decoder;
struct Lengths;
}  // namespace wire

namespace json {
class Emitter;
class Reader;
struct WriteError;
}  // namespace json

template <Message T>
struct Codec {
  /// Merges into `msg` the fields encoded from the decoder's position up to `limit`, with
  /// `budget` levels of nesting left; false once the decoder holds the error.
  static bool merge(wire::Decoder& d, T& msg, const std::uint8_t* limit,
                    std::uint32_t budget) requires WireMessage<T>;
  /// The encoded length of `msg`'s fields; records the nested lengths when `lengths` is given.
  static std::uint64_t length(const T& msg, wire::Lengths* lengths) requires WireMessage<T>;
  /// Writes `msg`'s fields at `out` with the lengths `length` recorded; the end of what it wrote.
  static std::uint8_t* write(const T& msg, std::uint8_t* out, wire::Lengths& lengths) requires WireMessage<T>;
  /// Whether a text of `msg` is not UTF-8; adds the (message, field) pairs that lead to the first one
  /// to `at`, innermost first.
  static bool find_invalid_text(
      const T& msg, std::vector<std::pair<std::string_view, std::string_view>>& at) requires WireMessage<T>;
  /// Appends the one-line debug text of `msg`.
  static void debug(std::string& out, const T& msg) requires DebugMessage<T>;
  /// Writes `msg` as JSON or YAML events; false with `error` set when a value has no text form.
  static bool write_json(json::Emitter& e, const T& msg, json::WriteError& error);
  /// Reads one JSON value into `msg`; false once the reader holds the error.
  static bool read_json(json::Reader& r, T& msg);
};

}  // namespace zembu_grpc

/// The codecs of T are compiled elsewhere (in a topic's list of messages).
#define ZEMBU_DECLARE_CODECS(T) extern template struct ::zembu_grpc::Codec<T>;
/// The codecs of T are compiled here (in a codec file, after codec_impl.hpp).
#define ZEMBU_DEFINE_CODECS(T) template struct ::zembu_grpc::Codec<T>;
/// The view of T (its table columns and description) is compiled elsewhere, in its topic's
/// `<topic>_view.cpp` (see view.hpp).
#define ZEMBU_DECLARE_VIEW(T) DESCRIPTOR_DECLARE_VIEW(T)
