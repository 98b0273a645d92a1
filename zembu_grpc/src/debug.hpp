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

#include "message.hpp"

namespace zembu_grpc {

template <Message T>
void write_message(std::string& out, const T& msg);

namespace debug {

/// A text between double quotes with \" \\ \t \r \n \0 escaped and other unprintable characters
/// as \u{hex}.
void write_string(std::string& out, std::string_view text);
/// The shortest decimal form that reads back as the same single-precision value, with at least one
/// digit after the point, in exponent form below 1e-4 and from 1e16 on.
void write_float(std::string& out, float value);
void write_double(std::string& out, double value);
void write_integer(std::string& out, std::int64_t value);
void write_unsigned(std::string& out, std::uint64_t value);

inline constexpr std::string_view kMask = "******";

template <class T>
void write_value(std::string& out, const T& v, bool secret);

template <class T>
void write_scalar(std::string& out, const T& v, bool secret) {
  if (secret) {
    out += kMask;
  } else if constexpr (Message<T>) {
    write_message(out, v);
  } else if constexpr (std::same_as<T, std::string>) {
    write_string(out, v);
  } else if constexpr (std::same_as<T, bool>) {
    out += v ? "true" : "false";
  } else if constexpr (std::same_as<T, float>) {
    write_float(out, v);
  } else if constexpr (std::same_as<T, double>) {
    write_double(out, v);
  } else if constexpr (ProtoEnum<T>) {
    std::string_view name = debug_name(v);
    if (name.empty())
      write_integer(out, to_i32(v));
    else
      out += name;
  } else if constexpr (std::is_signed_v<T>) {
    write_integer(out, v);
  } else {
    write_unsigned(out, v);
  }
}

template <class T>
void write_value(std::string& out, const T& v, bool secret) {
  if constexpr (OneOf<T>) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    std::visit(
        [&](const auto& m) {
          out += std::remove_cvref_t<decltype(m)>::debug_name.view();
          out += '(';
          write_scalar(out, m.value, secret);
          out += ')';
        },
        *v);
    out += ')';
  } else if constexpr (is_optional<T>::value) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    write_scalar(out, *v, secret);
    out += ')';
  } else if constexpr (is_vector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      write_scalar(out, v[i], secret);
    }
    out += ']';
  } else if constexpr (is_map<T>::value) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out += ", ";
      first = false;
      write_string(out, key);
      out += ": ";
      write_scalar(out, value, secret);
    }
    out += '}';
  } else {
    write_scalar(out, v, secret);
  }
}

}  // namespace debug

/// Appends the debug text of `msg` to `out`.
template <Message T>
void write_message(std::string& out, const T& msg) {
  out += T::type_name;
  if constexpr (std::tuple_size_v<std::remove_cvref_t<decltype(fields_of<T>)>> == 0) {
    return;
  } else {
    out += " { ";
    bool first = true;
    auto write_field = [&](const auto& f) {
      if (!first) out += ", ";
      first = false;
      out += f.debug_name();
      out += ": ";
      debug::write_value(out, f.get(msg), f.is_secret);
    };
    for_each_field<T>([&](const auto& f) {
      if constexpr (!OneOf<typename std::remove_cvref_t<decltype(f)>::Type>) write_field(f);
    });
    for_each_field<T>([&](const auto& f) {
      if constexpr (OneOf<typename std::remove_cvref_t<decltype(f)>::Type>) write_field(f);
    });
    out += " }";
  }
}

/// The debug text of `msg`.
template <Message T>
std::string debug_text(const T& msg) {
  std::string out;
  write_message(out, msg);
  return out;
}

}  // namespace zembu_grpc
