#include <CLI/App.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>
#include <zembu/opts/command_line.hpp>
#include <zembu_common/log/mask.hpp>

namespace zembu::opts {
namespace {

using zembu_common::log::kMask;

/// Options whose value is a secret, on any command.
constexpr std::array<std::string_view, 4> kSecretOptions = {"--token", "--app-token", "-p", "--password"};
/// Positional arguments whose value is a secret, by their name in lower case.
constexpr std::array<std::string_view, 2> kSecretPositionals = {"password", "secret_key"};

bool is_secret_positional(const CLI::Option& option) {
  if (!option.get_positional()) return false;
  std::string name = option.get_name();
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::ranges::find(kSecretPositionals, name) != kSecretPositionals.end();
}

/// The values given to secret positional arguments of the chosen commands.
std::vector<std::string> secret_values(const CLI::App& root) {
  std::vector<std::string> values;
  for (const CLI::App* app = &root; app != nullptr;) {
    for (const CLI::Option* option : app->get_options())
      if (is_secret_positional(*option)) std::ranges::copy(option->results(), std::back_inserter(values));
    auto chosen = app->get_subcommands();
    app = chosen.empty() ? nullptr : chosen.front();
  }
  return values;
}

/// `arg` with the value it carries masked: "--token=******" or "-p******"; nothing when it carries
/// no secret value.
std::optional<std::string> masked_inline(std::string_view arg) {
  for (std::string_view option : kSecretOptions) {
    if (!arg.starts_with(option) || arg.size() == option.size()) continue;
    if (option.starts_with("--") && arg[option.size()] == '=')
      return std::string(option) + "=" + std::string(kMask);
    if (!option.starts_with("--")) return std::string(option) + std::string(kMask);
  }
  return std::nullopt;
}

}  // namespace

std::string masked_command_line(const CLI::App& parsed, std::span<const char* const> args) {
  const auto secrets = secret_values(parsed);
  std::string line = args.empty() ? "" : args.front();
  bool value_next = false;
  for (std::string_view arg : args.subspan(args.empty() ? 0 : 1)) {
    std::string shown(arg);
    if (value_next) {
      shown = kMask;
      value_next = false;
    } else if (std::ranges::find(kSecretOptions, arg) != kSecretOptions.end()) {
      value_next = true;
    } else if (auto masked = masked_inline(arg)) {
      shown = *masked;
    } else if (std::ranges::find(secrets, arg) != secrets.end()) {
      shown = kMask;
    }
    line += ' ';
    line += shown;
  }
  return line;
}

}  // namespace zembu::opts
