// The body of the debug text: the generic walk over a message's field table. Only the codec files
// (codec_impl.hpp) include it.
#pragma once

#include <map>
#include <variant>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::debug {

template <class T>
void write_value(std::string& out, const T& v, bool secret);

// Chooses the form by type at compile time, while secret is a run-time test made first. A secret
// nested message is therefore masked whole, without visiting its fields.
template <class T>
void write_scalar(std::string& out, const T& v, bool secret) {
  if (secret) {
    out += kMask;
  } else if constexpr (Message<T>) {
    Codec<T>::debug(out, v);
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
    // std::is_signed_v also holds for float and double, so their branches must stay above this
    // one. Likewise bool and enumerations are not signed by that trait and would otherwise end up
    // in write_unsigned.
    write_integer(out, v);
  } else {
    write_unsigned(out, v);
  }
}

// Peels off the container and hands each element to write_scalar with the same secret flag. A
// secret optional thus prints None or Some(******).
template <class T>
void write_value(std::string& out, const T& v, bool secret) {
  if constexpr (OneOf<T>) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    // The visitor receives whichever alternative is set and prints its own debug name around the
    // value, giving Some(name(value)).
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
    write_value(out, *v, secret);  // an optional list shows as Some([...])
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
    // Entries come out in the map's iteration order. Keys go straight to write_string, so this
    // branch compiles only for maps with text keys.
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

/// Appends the debug text of a message's fields, its type name first.
template <Message T>
void write_fields(std::string& out, const T& msg) {
  out += T::type_name;
  // A message without fields prints its bare type name, with no braces.
  if constexpr (field_count<T> == 0) {
    return;
  } else {
    out += " { ";
    bool first = true;
    // Both passes below share this lambda and its first flag, so the comma is right even when a
    // message holds nothing but one-ofs and the first pass writes nothing.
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

}  // namespace zembu_grpc::debug
