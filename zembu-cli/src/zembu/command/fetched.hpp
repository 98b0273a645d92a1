// Printing what one platform read returned: the record, or the whole list in the platform's order,
// in the form the user chose; a failed read is the command's error and prints nothing.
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

template <class T>
using Fetched = std::expected<T, zembu_common::ai::error::Error>;

/// The record as a description, unless another form was chosen.
template <class T>
dispatch::Result print_fetched_object(Fetched<T> record,
                                      const std::optional<opts::utils::OutputObject>& output) {
  using opts::utils::OutputObject;
  if (!record) return std::unexpected(utils::error::Error(std::move(record.error())));
  return utils::ui::printer::printed(utils::ui::printer::Printer::print_object(
      *record, output.value_or(OutputObject::Description).into_output()));
}

/// The records as one table of their default columns, unless another form was chosen.
template <class T>
dispatch::Result print_fetched_list(Fetched<std::vector<T>> records,
                                    const std::optional<opts::utils::OutputList>& output) {
  using opts::utils::OutputList;
  if (!records) return std::unexpected(utils::error::Error(std::move(records.error())));
  return utils::ui::printer::printed(utils::ui::printer::Printer::print_list(
      *records, output.value_or(OutputList::Table).into_output_using_fields_vec({})));
}

}  // namespace zembu::command
