// Error types as a variant of kinds, each kind a small struct that declares once its name, its text
// and its payload; one routine derives every kind's display text and debug form.
//
//   struct OAuth2 {
//     std::string text;
//     static constexpr std::string_view name = "OAuth2";
//     static constexpr std::string_view format = "OAuth2 error: {}";
//     auto payload() const { return std::tie(text); }
//   };
//
// In the display text a payload shows as itself (a text), its digits (an integer) or its text();
// in the debug form as a quoted text, its digits or its debug(). A kind without payload declares no
// payload(); a kind that declares `field_names` shows as a record in the debug form
// (`Response { status_code: 404, message: "x" }`), any other as `Name(a, b)`. A kind whose text
// needs more than a format declares its own text().
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <zembu_grpc/debug.hpp>

namespace zembu_common::utils::error_kind {

/// The display text of one payload value.
template <class T>
std::string text_of(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return std::string(std::string_view(value));
  else if constexpr (std::integral<T>)
    return std::to_string(value);
  else if constexpr (std::same_as<T, std::filesystem::path>)
    return value.string();
  else
    return std::string(value.text());
}

/// The debug form of one payload value: texts and paths quoted and escaped, their bytes that are
/// not UTF-8 as \xNN.
template <class T>
std::string debug_of(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view> || std::same_as<T, std::filesystem::path>) {
    std::string out;
    zembu_grpc::debug::write_string(out, text_of(value));
    return out;
  } else if constexpr (std::integral<T>) {
    return std::to_string(value);
  } else {
    return value.debug();
  }
}

template <class K>
concept HasPayload = requires(const K& kind) {
  kind.payload();
};

/// The display text of one kind.
template <class K>
std::string text(const K& kind) {
  if constexpr (requires { kind.text(); })
    return kind.text();
  else if constexpr (HasPayload<K>)
    return std::apply([](const auto&... p) { return fmt::format(fmt::runtime(K::format), text_of(p)...); },
                      kind.payload());
  else
    return std::string(K::format);
}

/// The debug form of one kind: its name, then its payload as a tuple or a record.
template <class K>
std::string debug(const K& kind) {
  std::string out(K::name);
  if constexpr (HasPayload<K>) {
    std::apply(
        [&](const auto&... p) {
          std::size_t i = 0;
          auto add = [&](std::string value) {
            if constexpr (requires { K::field_names; }) {
              out += i ? ", " : " { ";
              out += K::field_names[i];
              out += ": ";
            } else {
              out += i ? ", " : "(";
            }
            out += value;
            ++i;
          };
          (add(debug_of(p)), ...);
        },
        kind.payload());
    out += requires {
      K::field_names;
    }
    ? " }" : ")";
  }
  return out;
}

/// The display text of whichever kind `kinds` holds.
template <class... K>
std::string text(const std::variant<K...>& kinds) {
  return std::visit([](const auto& kind) { return text(kind); }, kinds);
}

/// The debug form of whichever kind `kinds` holds.
template <class... K>
std::string debug(const std::variant<K...>& kinds) {
  return std::visit([](const auto& kind) { return debug(kind); }, kinds);
}

}  // namespace zembu_common::utils::error_kind
