// What the handlers of a platform family make of an operation's outcome: its failure as the
// command's error, or the record it returned printed in the form the user chose.
#pragma once

#include <expected>
#include <optional>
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

/// The records the operation returned, as one table of their default columns unless another form
/// was chosen; the operation's failure, printing nothing.
template <class T>
dispatch::Result print_list_result(std::expected<std::vector<T>, zembu_common::ai::error::Error> result,
                                   const std::optional<opts::utils::OutputList>& output) {
  if (!result) return failed(result);
  return utils::ui::printer::printed(utils::ui::printer::Printer::print_list(
      *result, output.value_or(opts::utils::OutputList::Table).into_output_using_fields_vec({})));
}

}  // namespace zembu::command
