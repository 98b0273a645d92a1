// Declaring an option of a shared value type (utils.hpp) or of an integer on the parser: its value
// is checked against the type's possible values, then read by the type's reader, whose reason for
// refusing it the parser shows. It needs the parser's full headers, so only the command-line
// sources include it.
#pragma once

#include <CLI/App.hpp>
#include <concepts>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/opts/utils.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu::opts::utils {

/// A type the command line reads with its own reader.
template <class T>
concept FromStr = requires(std::string_view text) {
  { T::from_str(text) } -> std::same_as<std::expected<T, parse::ParseError>>;
};

/// A type read from one command-line value: an integer (decimal) or a FromStr type.
template <class T>
concept ArgValue = FromStr<T> ||(std::integral<T> && !std::same_as<T, bool>);

/// The value of `text`, or the reason the command line shows for refusing it.
template <ArgValue T>
std::expected<T, std::string> read_arg(std::string_view text) {
  if constexpr (FromStr<T>) {
    auto value = T::from_str(text);
    if (!value) return std::unexpected(std::string(value.error().text()));
    return *value;
  } else {
    return zembu_grpc::json::parse_integer<T>(text);
  }
}

namespace detail {

template <class T>
struct Target {
  using value_type = T;
  static constexpr bool many = false;
  static void store(T& target, T value) { target = std::move(value); }
};
template <class T>
struct Target<std::optional<T>> {
  using value_type = T;
  static constexpr bool many = false;
  static void store(std::optional<T>& target, T value) { target = std::move(value); }
};
template <class T>
struct Target<std::vector<T>> {
  using value_type = T;
  static constexpr bool many = true;
  static void store(std::vector<T>& target, T value) { target.push_back(std::move(value)); }
};

/// Refuses a text that the reader of T refuses, with the reader's reason.
template <class T>
CLI::Validator reader_check(std::string value_name) {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        auto value = read_arg<T>(text);
        return value ? std::string() : std::move(value.error());
      },
      std::string(), std::move(value_name));
}

/// Accepts exactly one of `values`, case included.
CLI::Validator possible_values(std::span<const std::string_view> values);

}  // namespace detail

/// Declares the option or positional `name` (as CLI11 names it: "-o,--output", or "ID") with the
/// value name and help text, storing into `target`: a T, an optional T (empty when not given) or a
/// vector of T (repeatable, in command-line order). The parser refuses a value outside T's possible
/// values or one T's reader refuses, naming the option and the reason.
template <class Target>
requires ArgValue<typename detail::Target<Target>::value_type> CLI::Option* add_arg(
    CLI::App& app, std::string name, Target& target, std::string value_name, std::string help) {
  using T = typename detail::Target<Target>::value_type;
  CLI::Option* option;
  if constexpr (detail::Target<Target>::many) {
    option = app.add_option_function<std::vector<std::string>>(
        std::move(name),
        [&target](const std::vector<std::string>& texts) {
          for (const auto& text : texts) detail::Target<Target>::store(target, *read_arg<T>(text));
        },
        std::move(help));
  } else {
    option = app.add_option_function<std::string>(
        std::move(name),
        [&target](const std::string& text) { detail::Target<Target>::store(target, *read_arg<T>(text)); },
        std::move(help));
  }
  if constexpr (requires { T::kPossibleValues; }) option->check(detail::possible_values(T::kPossibleValues));
  option->check(detail::reader_check<T>(value_name));
  option->type_name(std::move(value_name));
  return option;
}

}  // namespace zembu::opts::utils
