// The printer's failures as the command layer's error: a table or description that could not be
// written is an IO error, a JSON or YAML writer's failure keeps its own text.
#pragma once

#include <expected>
#include <zembu/dispatch.hpp>
#include <zembu/utils/ui/output.hpp>

namespace zembu::command {

/// Success, or the print operation's failure as a handler's error.
inline dispatch::Result printed(const utils::ui::printer::Printed& result) {
  if (result) return {};
  const auto& error = result.error();
  if (error.kind == utils::ui::printer::PrintError::Kind::Io)
    return std::unexpected(utils::error::Error(error.code));
  return std::unexpected(utils::error::Error::custom(error.detail));
}

}  // namespace zembu::command
