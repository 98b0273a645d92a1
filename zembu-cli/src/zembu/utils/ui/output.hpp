// What the printer's object, list and stream operations take: the output form the user chose, the
// error they report, the types they print and the sources a stream is read from.
#pragma once

#include <concepts>
#include <descriptor/trait.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>
#include <zembu/utils/error.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu::utils::ui::printer {

/// The output form of a command: a table with its column keys, JSON, YAML or a description.
struct Output {
  enum class Form { Table, Json, Yaml, Description };
  Form form = Form::Description;
  std::vector<std::string> fields;  // Table: column keys in order; empty means the default columns

  /// A table of the given columns (the type's default columns when none).
  static Output table(std::vector<std::string> fields = {}) { return {Form::Table, std::move(fields)}; }
  static Output json() { return {Form::Json, {}}; }
  static Output yaml() { return {Form::Yaml, {}}; }
  static Output description() { return {Form::Description, {}}; }
  bool operator==(const Output&) const = default;
};

/// A failure of a print operation. The command layer's error takes it over unchanged.
struct PrintError {
  enum class Kind {
    Io,      // "IO error: " and the system's text: a table or description could not be written
    Custom,  // its text alone: a JSON or YAML writer failed, or the form does not apply
  };
  Kind kind = Kind::Custom;
  std::error_code code;  // Io: the system's error
  std::string detail;    // Custom: the text

  static PrintError io(std::error_code code) { return {Kind::Io, code, {}}; }
  static PrintError custom(std::string text) { return {Kind::Custom, {}, std::move(text)}; }
  /// The display text.
  std::string text() const;
  /// The debug form: the kind and its text.
  std::string debug() const;
  bool operator==(const PrintError&) const = default;
};

/// Success, or the print operation's error.
using Printed = std::expected<void, PrintError>;

/// Success, or the print operation's failure as the command layer's error, as handlers return it.
inline std::expected<void, zembu::utils::error::Error> printed(const Printed& result) {
  if (!result) return std::unexpected(zembu::utils::error::Error(result.error()));
  return {};
}

/// Whether the JSON and YAML writers have a form for T: a record, or a value with a form of its own.
template <class T>
inline constexpr bool json_form = zembu_grpc::Message<T> || zembu_grpc::json::CustomValue<T>;

/// A value the JSON and YAML writers take: a record, or a list of records.
template <class T>
concept JsonForm = json_form<T> ||(std::ranges::sized_range<T>&& json_form<std::ranges::range_value_t<T>>);

/// A type printed in every form: a table row and a description, JSON and YAML.
template <class T>
concept Printable = descriptor::Describable<T> && json_form<T>;

/// A list of printable values, held in memory.
template <class Items>
concept PrintableList = std::ranges::sized_range<Items> && Printable<std::ranges::range_value_t<Items>>;

namespace detail {
template <class R>
struct source_element {};
template <class T, class E>
struct source_element<std::optional<std::expected<T, E>>> {
  using item = T;
  using error = E;
};
}  // namespace detail

/// The source of a stream: a callable whose every call returns the next element, an item or the
/// error met while producing it, and nothing once the stream has ended. It may block until the
/// next element arrives; a channel's receiving end adapts as `[&] { return receiver.recv(); }`.
template <class S>
concept ItemSource = std::invocable<S&> && requires {
  typename detail::source_element<std::invoke_result_t<S&>>::item;
};

template <ItemSource S>
using SourceItem = typename detail::source_element<std::invoke_result_t<S&>>::item;
template <ItemSource S>
using SourceError = typename detail::source_element<std::invoke_result_t<S&>>::error;

/// A source of printable items whose errors the command layer's error takes over: a platform or
/// data-store listing, say.
template <class S>
concept PrintableSource = ItemSource<S> && Printable<SourceItem<S>> &&
    std::constructible_from<zembu::utils::error::Error, SourceError<S>>;

}  // namespace zembu::utils::ui::printer
