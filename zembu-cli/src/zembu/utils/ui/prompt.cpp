#include <fmt/format.h>

#include <cstring>
#include <descriptor/ansi.hpp>
#include <optional>
#include <zembu/utils/ui/printer.hpp>
#include <zembu/utils/ui/prompt.hpp>
#include <zembu/utils/ui/terminal.hpp>
#include <zembu_common/log/mask.hpp>

namespace zembu::utils::ui::printer {
namespace {

using Failure = std::unexpected<std::string>;

PromptError user_input() {
  return {PromptError::Kind::UserInput, {}};
}

/// The length of the last UTF-8 character of `text`.
std::size_t last_char_length(std::string_view text) {
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[text.size() - n]) & 0xc0) == 0x80) ++n;
  return n;
}

/// Reads a line, echoing what is typed when `echo` is set; Enter on an empty line is ignored unless
/// `allow_empty`.
std::expected<std::string, std::string> read_line(RawTerminal& term, bool echo, bool allow_empty) {
  std::string line;
  line.reserve(256);  // keeps a typical secret in one buffer, which is wiped on failure
  for (;;) {
    auto key = term.read_key();
    if (!key) {
      explicit_bzero(line.data(), line.size());
      return Failure(key.error());
    }
    std::string_view shown;
    if (key->kind == Key::Kind::Char) {
      line += key->text;
      shown = key->text;
    } else if (key->kind == Key::Kind::Backspace && !line.empty()) {
      line.resize(line.size() - last_char_length(line));
      shown = "\b \b";
    } else if (key->kind == Key::Kind::Enter && (allow_empty || !line.empty())) {
      if (auto written = term.write("\n"); !written) return Failure(written.error());
      return line;
    }
    if (echo && !shown.empty())
      if (auto written = term.write(shown); !written) return Failure(written.error());
  }
}

/// Asks for a line after "question: ", or after "question [default]: " when Enter alone answers
/// `default_answer`; the failure is the reason the line could not be read.
std::expected<std::string, std::string> ask_line(
    std::string_view question, bool echo, bool allow_empty,
    std::optional<std::string_view> default_answer = std::nullopt) {
  RawTerminal term;
  if (auto opened = term.open(); !opened) return Failure(opened.error());
  const std::string shown =
      default_answer ? fmt::format("{} [{}]: ", question, *default_answer) : fmt::format("{}: ", question);
  if (auto written = term.write(shown); !written) return Failure(written.error());
  auto line = read_line(term, echo, allow_empty || default_answer);
  // What is typed unseen is a secret: the run's log and failure texts never show it.
  if (line && !echo) zembu_common::log::register_secret(*line);
  if (line && line->empty() && default_answer) return std::string(*default_answer);
  return line;
}

/// A line of the printer's own prompts, whose failure is "Invalid user input" whatever the reason.
std::expected<std::string, PromptError> ask_user_line(std::string_view question, bool echo,
                                                      bool allow_empty) {
  auto line = ask_line(question, echo, allow_empty);
  if (!line) return std::unexpected(user_input());
  return std::move(*line);
}

/// A prompt of a dialogue that could not be read: the reason as the prompt's I/O error.
PromptError dialogue(std::string_view reason) {
  return {PromptError::Kind::Dialogue, fmt::format("IO error: {}", reason)};
}

/// The menu's lines: the pointer "> " before the chosen label, two spaces before the others.
std::string menu(const std::vector<std::string>& labels, std::size_t chosen) {
  std::string text;
  for (std::size_t i = 0; i < labels.size(); ++i)
    text += fmt::format("\r\x1b[2K{}{}\n", i == chosen ? "> " : "  ", labels[i]);
  return text;
}

std::expected<std::size_t, std::string> run_menu(RawTerminal& term, std::string_view question,
                                                 const std::vector<std::string>& labels) {
  const std::size_t n = labels.size();
  std::size_t chosen = 0;
  if (auto written = term.write(fmt::format("{}:\n{}", question, menu(labels, chosen))); !written)
    return Failure(written.error());
  for (;;) {
    auto key = term.read_key();
    if (!key) return Failure(key.error());
    const bool up = key->kind == Key::Kind::Up || (key->kind == Key::Kind::Char && key->text == "k");
    const bool down = key->kind == Key::Kind::Down || key->kind == Key::Kind::Tab ||
                      (key->kind == Key::Kind::Char && key->text == "j");
    const bool pick = key->kind == Key::Kind::Enter || (key->kind == Key::Kind::Char && key->text == " ");
    if (pick) {
      // Clear the menu and leave the question with its answer.
      auto written = term.write(fmt::format("\x1b[{}A\r\x1b[J{}: {}\n", n + 1, question, labels[chosen]));
      if (!written) return Failure(written.error());
      return chosen;
    }
    if (!up && !down) continue;
    chosen = up ? (chosen + n - 1) % n : (chosen + 1) % n;
    if (auto written = term.write(fmt::format("\x1b[{}A{}", n, menu(labels, chosen))); !written)
      return Failure(written.error());
  }
}

/// y or n, upper or lower case; every other key is ignored.
std::expected<bool, std::string> read_yes_no(RawTerminal& term, std::string_view question) {
  if (auto opened = term.open(); !opened) return Failure(opened.error());
  if (auto written = term.write(fmt::format("{} [y/n] ", question)); !written)
    return Failure(written.error());
  for (;;) {
    auto key = term.read_key();
    if (!key) return Failure(key.error());
    if (key->kind != Key::Kind::Char) continue;
    const bool yes = key->text == "y" || key->text == "Y";
    if (!yes && key->text != "n" && key->text != "N") continue;
    if (auto written = term.write(yes ? "yes\n" : "no\n"); !written) return Failure(written.error());
    return yes;
  }
}

}  // namespace

std::string PromptError::text() const {
  switch (kind) {
    case Kind::UserInput:
      return "Invalid user input";
    case Kind::Custom:
      return detail;
    case Kind::Dialogue:
      return "Dialogue error: " + detail;
  }
  return detail;
}

std::string PromptError::debug() const {
  switch (kind) {
    case Kind::UserInput:
      return "UserInput";
    case Kind::Custom:
      return fmt::format("Custom({:?})", detail);
    case Kind::Dialogue:
      return fmt::format("DialogueError({:?})", detail);
  }
  return {};
}

std::expected<std::size_t, PromptError> Printer::ask_select(std::string_view question,
                                                            std::span<const std::string> labels) {
  if (labels.empty()) return std::unexpected(user_input());
  // Labels are often names from the platform or the configuration file.
  std::vector<std::string> shown;
  for (const auto& label : labels) shown.push_back(descriptor::strip_ansi(label, descriptor::Keep{}));
  RawTerminal term;
  if (!term.open()) return std::unexpected(user_input());
  auto chosen = run_menu(term, question, shown);
  if (!chosen) return std::unexpected(user_input());
  return *chosen;
}

std::expected<std::string, PromptError> Printer::ask_input(std::string_view question) {
  return ask_user_line(question, true, false);
}

std::expected<std::string, PromptError> Printer::ask_password(std::string_view question) {
  return ask_user_line(question, false, false);
}

std::expected<std::string, PromptError> Printer::ask_input_or_empty(std::string_view question) {
  return ask_user_line(question, true, true);
}

std::expected<std::string, PromptError> Printer::ask_password_or_empty(std::string_view question) {
  return ask_user_line(question, false, true);
}

std::expected<bool, PromptError> Printer::confirm(std::string_view question) {
  auto answer = ask_yes_no(question);
  if (answer && !*answer)
    return std::unexpected(PromptError{PromptError::Kind::Custom, "Operation cancelled by user"});
  return answer;
}

std::expected<bool, PromptError> Printer::ask_yes_no(std::string_view question) {
  RawTerminal term;
  auto answer = read_yes_no(term, question);
  if (!answer) return std::unexpected(dialogue(answer.error()));
  return *answer;
}

std::expected<std::string, PromptError> Printer::ask_text(std::string_view question,
                                                          std::optional<std::string_view> default_answer) {
  auto line = ask_line(question, true, false, default_answer);
  if (!line) return std::unexpected(dialogue(line.error()));
  return std::move(*line);
}

std::expected<std::string, PromptError> Printer::ask_hidden(std::string_view question) {
  auto line = ask_line(question, false, false);
  if (!line) return std::unexpected(dialogue(line.error()));
  return std::move(*line);
}

}  // namespace zembu::utils::ui::printer
