// What the handlers of a platform family make of an operation's outcome: its failure as the
// command's error, or the record it returned printed in the form the user chose.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include <zembu/dispatch.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/error.hpp>

namespace zembu::command {

/// The platform's failure of `result` as the handler's error.
template <class T>
dispatch::Result failed(std::expected<T, zembu_common::ai::error::Error>& result) {
  return std::unexpected(utils::error::Error(std::move(result.error())));
}

/// Success when the operation succeeded (nothing printed); its failure otherwise.
inline dispatch::Result done(std::expected<void, zembu_common::ai::error::Error> result) {
  if (!result) return failed(result);
  return {};
}

/// The chosen output of a single record; its description when none was chosen.
inline utils::ui::printer::Output object_output(const std::optional<opts::utils::OutputObject>& output) {
  return output.value_or(opts::utils::OutputObject::Description).into_output();
}

/// The record the operation returned, printed as `output` says (a description when not given); the
/// operation's failure, printing nothing.
template <class T>
dispatch::Result print_result(std::expected<T, zembu_common::ai::error::Error> result,
                              const std::optional<opts::utils::OutputObject>& output) {
  if (!result) return failed(result);
  return utils::ui::printer::printed(
      utils::ui::printer::Printer::print_object(*result, object_output(output)));
}

/// The records the operation returned, as one table (of the default columns unless others were
/// chosen) unless another form was chosen; the operation's failure, printing nothing.
template <class T>
dispatch::Result print_list_result(std::expected<std::vector<T>, zembu_common::ai::error::Error> result,
                                   const opts::utils::ListOutput& output) {
  if (!result) return failed(result);
  return utils::ui::printer::printed(utils::ui::printer::Printer::print_list(*result, output.into_output()));
}

/// What a command with one platform operation prints once it returned, the three shapes in one:
/// for an operation that gives nothing back, `shown` is the success line; for a page, `shown` is the
/// list output and the page's items are printed (a table unless another form was chosen); for a
/// record, `shown` is the optional object output (a description unless another form was chosen). A
/// failed operation prints nothing and is the handler's error.
template <class T, class Shown>
dispatch::Result print_outcome(std::expected<T, zembu_common::ai::error::Error> result, const Shown& shown) {
  using utils::ui::printer::Printer;
  if (!result) return failed(result);
  if constexpr (std::is_void_v<T>) {
    static_assert(std::is_convertible_v<const Shown&, std::string_view>, "a success line");
    Printer::println_success(shown);
    return {};
  } else if constexpr (requires { result->items; }) {
    const opts::utils::ListOutput& output = shown;
    return utils::ui::printer::printed(Printer::print_list(result->items, output.into_output()));
  } else {
    return utils::ui::printer::printed(Printer::print_object(*result, object_output(shown)));
  }
}

}  // namespace zembu::command
