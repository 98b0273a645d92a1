// The object, list and stream operations of Printer (declared in printer.hpp, which includes this
// file at its end).
//
// Tables and descriptions go through the filtering standard-output writer, one batch (and one
// flush) each, so that a table of a hundred rows is not a hundred writes. JSON and YAML go to
// standard output unfiltered (their writers escape control characters themselves); JSON lists are
// written item by item, the brackets and commas between them by the printer. When a writer fails,
// what it produced before the failure is still written, then its error is returned.
#pragma once

#include <cstddef>
#include <descriptor/table.hpp>
#include <expected>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

namespace zembu::utils::ui::printer {
namespace detail {

inline constexpr std::size_t kStreamBatch = 100;
inline constexpr std::string_view kNotImplemented = "not implemented";

/// Writes `text` unfiltered on standard output; a failed write is Custom with the system's text.
Printed put(std::string_view text);
/// Writes what a JSON or YAML writer produced, then returns its failure if it had one.
Printed put_emitted(std::string_view text, const std::expected<void, zembu_grpc::json::WriteError>& written);
/// Ends a JSON document with its line feed; stops the program if that cannot be written.
void end_json_line();
/// Turns a table or description writer's result into the printer's.
Printed from_writer(const descriptor::Result& written);

template <class T>
concept ListForm = !json_form<T> && std::ranges::sized_range<T>;

/// The compact JSON of a record, or of a list item by item.
template <class T>
Printed put_json(const T& value) {
  if constexpr (ListForm<T>) {
    if (auto r = put("["); !r) return r;
    bool first = true;
    for (const auto& item : value) {
      if (!std::exchange(first, false))
        if (auto r = put(","); !r) return r;
      if (auto r = put_json(item); !r) return r;
    }
    return put("]");
  } else {
    std::string text;
    auto written = zembu_grpc::json::append_json(text, value);
    return put_emitted(text, written);
  }
}

/// The YAML document of a record, or of a list as one sequence.
template <class T>
Printed put_yaml(const T& value) {
  std::string text;
  zembu_grpc::yaml::YamlEmitter emitter(text);
  std::expected<void, zembu_grpc::json::WriteError> written;
  if constexpr (ListForm<T>) {
    emitter.begin_array(std::ranges::empty(value));
    for (const auto& item : value)
      if (written = zembu_grpc::json::write(emitter, item); !written) break;
    if (written) emitter.end_array();
  } else {
    written = zembu_grpc::json::write(emitter, value);
  }
  return put_emitted(text, written);
}

/// What `describe(writer)` writes, through the filtering writer in one batch; what it wrote before
/// failing still goes out.
template <class Describe>
Printed put_batched(Describe&& describe) {
  auto out = stdout_();
  BatchedStream batch(out);
  const descriptor::Result written = describe(batch);
  const descriptor::Result finished = batch.finish();
  return from_writer(written ? finished : written);
}

/// A table of `items` through the filtering writer.
template <class Items>
Printed put_table(const Items& items, const Output& output) {
  return put_batched([&](descriptor::Writer& out) {
    return descriptor::Describer::describe_list_with_header(items, output.fields, out, {});
  });
}

}  // namespace detail

template <Printable T>
Printed Printer::print_object(const T& item, const Output& output) {
  switch (output.form) {
    case Output::Form::Table:
      return detail::put_table(std::span<const T>(&item, 1), output);
    case Output::Form::Description:
      return detail::put_batched(
          [&](descriptor::Writer& out) { return descriptor::Describer::describe_object(item, out, {}); });
    case Output::Form::Json:
      return print_json(item);
    case Output::Form::Yaml:
      return print_yaml(item);
  }
  return {};
}

template <PrintableList Items>
Printed Printer::print_list(const Items& items, const Output& output) {
  switch (output.form) {
    case Output::Form::Table:
      if (std::ranges::empty(items)) return {};
      return detail::put_table(items, output);
    case Output::Form::Json:
      return print_json(items);
    case Output::Form::Yaml:
      return print_yaml(items);
    case Output::Form::Description:
      break;
  }
  return std::unexpected(PrintError::custom(std::string(detail::kNotImplemented)));
}

template <JsonForm T>
Printed Printer::print_json(const T& value) {
  if (auto r = detail::put_json(value); !r) return r;
  detail::end_json_line();
  return {};
}

template <JsonForm T>
Printed Printer::print_yaml(const T& value) {
  return detail::put_yaml(value);
}

template <PrintableSource S>
std::expected<void, error::Error> Printer::print_stream(S&& source, const Output& output) {
  using Item = SourceItem<S>;
  if (output.form == Output::Form::Description)
    return printed(std::unexpected(PrintError::custom(std::string(detail::kNotImplemented))));

  // A table is printed every full batch; JSON and YAML need the whole stream for one document.
  const bool table = output.form == Output::Form::Table;
  std::vector<Item> items;
  if (table) items.reserve(detail::kStreamBatch);
  while (auto element = source()) {
    if (!*element) return std::unexpected(error::Error(std::move(element->error())));
    items.push_back(std::move(**element));
    if (table && items.size() == detail::kStreamBatch) {
      if (auto r = print_list(items, output); !r) return printed(r);
      items.clear();
    }
  }
  if (table) return printed(print_list(items, output));
  return printed(output.form == Output::Form::Json ? print_json(items) : print_yaml(items));
}

}  // namespace zembu::utils::ui::printer
