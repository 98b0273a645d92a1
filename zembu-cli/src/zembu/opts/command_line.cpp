#include <CLI/App.hpp>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/opts/command_line.hpp>
#include <zembu_common/log/mask.hpp>

namespace zembu::opts {
namespace {

using zembu_common::log::kMask;

// The names of the validators that mark a secret, the whole value or what follows its "="; they
// accept every value and show nothing in help.
constexpr std::string_view kSecretMark = "secret";
constexpr std::string_view kSecretAssignmentMark = "secret-assignment";

/// Spellings of secret options that a command taking undeclared words may be given.
constexpr std::array<std::string_view, 4> kExtraSecretOptions = {"--token", "--app-token", "--password",
                                                                 "-p"};

bool marked(CLI::Option& option, std::string_view mark) {
  try {
    return option.get_validator(std::string(mark))->get_name() == mark;
  } catch (const CLI::OptionNotFound&) {
    return false;
  }
}

enum class Secrecy { None, Whole, Assignment };

Secrecy secrecy(CLI::Option& option) {
  if (marked(option, kSecretMark)) return Secrecy::Whole;
  if (marked(option, kSecretAssignmentMark)) return Secrecy::Assignment;
  return Secrecy::None;
}

CLI::Validator mark(std::string_view name) {
  return CLI::Validator([](const std::string&) { return std::string(); }, std::string(), std::string(name));
}

void for_each_command(CLI::App& app, const std::function<void(CLI::App&)>& visit) {
  visit(app);
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) for_each_command(*sub, visit);
}

/// The secret value `word` carries when it is undeclared: after "=" of a long secret option, or glued
/// to "-p". Nothing when it carries none.
std::optional<std::size_t> inline_extra_value(std::string_view word) {
  for (std::string_view option : kExtraSecretOptions) {
    if (!word.starts_with(option) || word.size() == option.size()) continue;
    if (option.starts_with("--") && word[option.size()] == '=') return word.size() - option.size() - 1;
    if (!option.starts_with("--")) return word.size() - option.size();
  }
  return std::nullopt;
}

}  // namespace

void mark_secret(CLI::Option& option) {
  option.check(mark(kSecretMark));
}

void mark_secret_assignment(CLI::Option& option) {
  option.check(mark(kSecretAssignmentMark));
}

std::vector<SecretValue> find_secret_values(CLI::App& unparsed, std::span<const char* const> args) {
  // The parser takes the words from the back of this list, so how many are left tells which word it
  // has just taken.
  std::vector<std::string> rest;
  for (std::size_t i = args.size(); i > 1; --i) rest.emplace_back(args[i - 1]);
  const std::size_t total = std::max<std::size_t>(args.size(), 1);
  std::vector<SecretValue> secrets;
  std::vector<std::size_t> option_words;          // words naming a secret option whose value is a word apart
  std::map<const CLI::App*, std::size_t> starts;  // each chosen command's first word after its name
  std::vector<std::pair<const CLI::App*, CLI::Option*>> positionals;

  for_each_command(unparsed, [&](CLI::App& app) {
    app.preparse_callback([&starts, &app, total](std::size_t left) { starts[&app] = total - left; });
    for (CLI::Option* option : app.get_options()) {
      const Secrecy kind = secrecy(*option);
      if (kind == Secrecy::None) continue;
      if (option->get_positional()) {
        positionals.emplace_back(&app, option);
        continue;
      }
      // Checked as soon as the option has its value, while the list of words still says where it was.
      option->trigger_on_parse()->each([&, option, kind](const std::string& value) {
        const std::size_t word = total - rest.size() - 1;
        const std::string_view text = args[word];
        // An assignment "name=value" hides what follows its first "=", and one without "=" nothing.
        const std::size_t equals = value.find('=');
        const std::size_t secret = kind == Secrecy::Whole        ? value.size()
                                   : equals == std::string::npos ? 0
                                                                 : value.size() - equals - 1;
        if (text != value) {
          const std::size_t hidden = text.ends_with(value) ? secret : text.size();
          if (hidden > 0) secrets.push_back({word, hidden});
          return;
        }
        if (kind == Secrecy::Assignment) {
          if (secret > 0) secrets.push_back({word, secret});
          return;
        }
        const std::string_view named = args[word - 1];
        if (named.starts_with("--") && named.find('=') == named.size() - 1)
          throw EmptySecretValue(
              CLI::ArgumentMismatch::TypedAtLeast(std::string(named.substr(0, named.size() - 1)), 1,
                                                  option->get_type_name())
                  .what());
        secrets.push_back({word, text.size()});
        option_words.push_back(word - 1);
      });
    }
  });
  unparsed.parse(rest);

  // Positional values leave no trace of where they were taken: every word of their command that
  // spells one is hidden.
  for (const auto& [app, option] : positionals) {
    for (const std::string& value : option->results()) {
      for (std::size_t word = starts[app]; word < args.size(); ++word)
        if (args[word] == value && std::ranges::find(option_words, word) == option_words.end())
          secrets.push_back({word, value.size()});
    }
  }

  // Undeclared words, in order, found again from their command's first word on.
  for (const CLI::App* app = &unparsed; app != nullptr;) {
    std::size_t word = starts[app];
    bool value_next = false;
    for (const std::string& extra : app->remaining()) {
      while (word < args.size() && args[word] != extra) ++word;
      if (word == args.size()) break;
      if (value_next) {
        secrets.push_back({word, extra.size()});
        value_next = false;
      } else if (std::ranges::find(kExtraSecretOptions, extra) != kExtraSecretOptions.end()) {
        value_next = true;
      } else if (auto size = inline_extra_value(extra)) {
        secrets.push_back({word, *size});
      }
      ++word;
    }
    auto chosen = app->get_subcommands();
    app = chosen.empty() ? nullptr : chosen.front();
  }
  return secrets;
}

std::string masked_command_line(std::span<const char* const> args, std::span<const SecretValue> secrets) {
  std::string line;
  for (std::size_t word = 0; word < args.size(); ++word) {
    std::string_view text = args[word];
    std::size_t hidden = 0;
    bool secret = false;
    for (const SecretValue& value : secrets) {
      if (value.word != word) continue;
      secret = true;
      hidden = std::max(hidden, std::min(value.size, text.size()));
    }
    if (word > 0) line += ' ';
    if (secret) {
      line += text.substr(0, text.size() - hidden);
      line += kMask;
    } else {
      // An address given as it is (a repository, an endpoint) may carry its password in
      // "user:pass@", blanks and all: the argument is one text.
      line += zembu_common::log::mask_argument(text);
    }
  }
  return line;
}

}  // namespace zembu::opts
