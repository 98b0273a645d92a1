// Declaring an option of a shared value type (utils.hpp), of an integer, or of any type given a
// reader of its own, on the parser: its value is checked against the possible values, then read by
// the reader, whose reason for refusing it the parser shows. It needs the parser's full headers, so only the
// command-line sources include it.
#pragma once

#include <CLI/App.hpp>
#include <array>
#include <concepts>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/opts/utils.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu::opts::utils {

/// Whether `E`, the refusal of a value reader, tells why: a text, or something with a text().
template <class E>
concept Explained = std::same_as<E, std::string> || requires(const E& error) {
  std::string(error.text());
};

/// A function object reading a T from one command-line value: std::expected<T, E> with an
/// Explained E.
template <class Read, class T>
concept ValueReader = requires(const Read& read, std::string_view text) {
  requires std::same_as<decltype(read(text)), std::expected<T, typename decltype(read(text))::error_type>>;
  requires Explained<typename decltype(read(text))::error_type>;
};

/// A type the command line reads with its own reader.
template <class T>
concept FromStr = requires(std::string_view text) {
  { T::from_str(text) } -> std::same_as<std::expected<T, parse::ParseError>>;
};

/// A type read from one command-line value by default: an integer (decimal) or a FromStr type.
template <class T>
concept ArgValue = FromStr<T> ||(std::integral<T> && !std::same_as<T, bool>);

/// How a value of an ArgValue type is read unless a declaration names another reader.
template <ArgValue T>
struct DefaultReader {
  auto operator()(std::string_view text) const {
    if constexpr (FromStr<T>)
      return T::from_str(text);
    else
      return zembu_grpc::json::parse_integer<T>(text);
  }
};

/// The value `read` makes of `text`, or the reason the command line shows for refusing it.
template <class T, ValueReader<T> Read = DefaultReader<T>>
std::expected<T, std::string> read_arg(std::string_view text, const Read& read = {}) {
  auto value = read(text);
  if (!value) {
    if constexpr (std::same_as<typename decltype(value)::error_type, std::string>)
      return std::unexpected(std::move(value.error()));
    else
      return std::unexpected(std::string(value.error().text()));
  }
  return std::move(*value);
}

/// No list of possible values: any text goes to the reader.
inline constexpr std::span<const std::string_view> kAnyValue;

/// The output choices of a command that has no description form.
inline constexpr std::array<std::string_view, 2> kJsonOrYaml = {"json", "yaml"};

/// The two texts a boolean option accepts.
inline constexpr std::array<std::string_view, 2> kBooleans = {"true", "false"};

/// "true" or "false", once kBooleans let only those through.
inline constexpr auto kBoolean = [](std::string_view text) -> std::expected<bool, std::string> {
  return text == "true";
};

/// Reads any text, as given.
inline constexpr auto kText = [](std::string_view text) -> std::expected<std::string, std::string> {
  return std::string(text);
};

/// A framework type to filter on: any non-empty text, its ASCII capitals lowered (other letters are
/// kept as typed, as the platform compares them).
inline constexpr auto kFrameworkType = [](std::string_view text) -> std::expected<std::string, std::string> {
  if (text.empty()) return std::unexpected(std::string("Invalid framework type"));
  return zembu_common::utils::text::ascii_lower(text);
};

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
/// A list that is none when the option is not given at all.
template <class T>
struct Target<std::optional<std::vector<T>>> {
  using value_type = T;
  static constexpr bool many = true;
  static void store(std::optional<std::vector<T>>& target, T value) {
    if (!target) target.emplace();
    target->push_back(std::move(value));
  }
};

/// Refuses a text that `read` refuses, with the reader's reason.
template <class T, class Read>
CLI::Validator reader_check(std::string value_name, Read read) {
  return CLI::Validator(
      [read = std::move(read)](std::string& text) -> std::string {
        auto value = read_arg<T>(text, read);
        return value ? std::string() : std::move(value.error());
      },
      std::string(), std::move(value_name));
}

/// Accepts exactly one of `values`, case included.
CLI::Validator possible_values(std::span<const std::string_view> values);

/// The texts an option of T accepts before its reader sees them: T's own list, else any.
template <class T>
constexpr std::span<const std::string_view> possible_values_of() {
  if constexpr (requires { T::kPossibleValues; })
    return T::kPossibleValues;
  else
    return {};
}

}  // namespace detail

/// Declares the option or positional `name` (as CLI11 names it: "-o,--output", or "ID") with the
/// value name and help text, storing into `target`: a T, an optional T (empty when not given) or a
/// vector of T (repeatable, one value each time, in command-line order; an optional vector is none
/// when the option is not given). A single value given twice
/// is refused. A value must be one of `possible_values` (T's own list unless given; any when empty),
/// then `read` (T's from_str or decimal digits unless given) makes the T; the parser refuses a value
/// either refuses, naming the option and the reason.
template <class Target, class Read = DefaultReader<typename detail::Target<Target>::value_type>>
requires ValueReader<Read, typename detail::Target<Target>::value_type> CLI::Option* add_arg(
    CLI::App& app, std::string name, Target& target, std::string value_name, std::string help,
    std::span<const std::string_view> possible_values =
        detail::possible_values_of<typename detail::Target<Target>::value_type>(),
    Read read = {}) {
  using T = typename detail::Target<Target>::value_type;
  CLI::Option* option;
  if constexpr (detail::Target<Target>::many) {
    option = app.add_option_function<std::vector<std::string>>(
        std::move(name),
        [&target, read](const std::vector<std::string>& texts) {
          for (const auto& text : texts) detail::Target<Target>::store(target, *read_arg<T>(text, read));
        },
        std::move(help));
    // An option takes one value each time it is given; a positional takes every word left.
    if (!option->get_positional()) option->allow_extra_args(false);
  } else {
    option = app.add_option_function<std::string>(
        std::move(name),
        [&target, read](const std::string& text) {
          detail::Target<Target>::store(target, *read_arg<T>(text, read));
        },
        std::move(help));
  }
  if (!possible_values.empty()) option->check(detail::possible_values(possible_values));
  option->check(detail::reader_check<T>(value_name, read));
  // A positional's help line already shows its name.
  option->type_name(option->get_positional() ? std::string() : std::move(value_name));
  return option;
}

/// add_arg for any text, kept as typed (the empty text included), into a text, an optional text or
/// a list of texts.
template <class Target>
CLI::Option* add_text(CLI::App& app, std::string name, Target& target, std::string value_name,
                      std::string help) {
  return add_arg(app, std::move(name), target, std::move(value_name), std::move(help), kAnyValue, kText);
}

/// Declares the flag `name` into `flag`: true when given; given twice, refused.
inline CLI::Option* add_flag_once(CLI::App& app, std::string name, bool& flag, std::string help) {
  return app.add_flag(std::move(name), flag, std::move(help))
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

}  // namespace zembu::opts::utils
