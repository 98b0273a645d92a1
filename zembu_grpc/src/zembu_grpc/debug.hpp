// The one-line debug text of messages, written to the log after each gRPC answer.
//
//   RestartPolicy { enabled: true, max_attempts: 3 }
//
// Every field prints, in table order, except that one-ofs print last. Optional values print as
// None or Some(...), lists as [...], maps as {k: v}, enumerations by their debug name. Fields marked
// secret print "******" in place of their value, so that credentials never reach the log.
#pragma once

#include <string>
#include <string_view>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

namespace debug {

/// A text between double quotes with \" \\ \t \r \n \0 escaped and other unprintable characters
/// as \u{hex}. The bytes need not be UTF-8 (a file's name, a store's answer): each byte that is no
/// part of a well-formed character is written alone as \xNN (two upper-case hexadecimal digits).
void write_string(std::string& out, std::string_view text);
/// The shortest decimal form that reads back as the same single-precision value, with at least one
/// digit after the point, in exponent form below 1e-4 and from 1e16 on.
void write_float(std::string& out, float value);
void write_double(std::string& out, double value);
void write_integer(std::string& out, std::int64_t value);
void write_unsigned(std::string& out, std::uint64_t value);

inline constexpr std::string_view kMask = "******";

}  // namespace debug

/// Appends the debug text of `msg` to `out`.
template <DebugMessage T>
void write_message(std::string& out, const T& msg) {
  Codec<T>::debug(out, msg);
}

/// The debug text of `msg`.
template <DebugMessage T>
std::string debug_text(const T& msg) {
  std::string out;
  write_message(out, msg);
  return out;
}

}  // namespace zembu_grpc
