// The errors of the printer's prompts. The command layer's error type takes them over unchanged.
#pragma once

#include <string>

namespace zembu::utils::ui::printer {

struct PromptError {
  enum class Kind {
    UserInput,  // "Invalid user input": a choice, line or secret could not be read
    Custom,     // its text alone: the user declined a confirmation
    Dialogue,   // "Dialogue error: " and the prompt's own error: a confirmation could not be read
  };
  Kind kind = Kind::UserInput;
  std::string detail;  // Custom: the text; Dialogue: the prompt's error text

  /// The display text.
  std::string text() const;
  /// The debug form: the kind and its text.
  std::string debug() const;
  bool operator==(const PromptError&) const = default;
};

}  // namespace zembu::utils::ui::printer
