// Parse tables of a command family through the program's own command line: the words after
// `zembu <family>` give the family's whole record, or the first line of the parser's refusal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>
#include <zembu/opts/opts.hpp>

namespace zembu::testing {

/// What `zembu <args>` prints instead of running: help, version or a refusal; empty when it parses.
inline std::string printed_by_parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zembu");
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  opts::Cli cli;
  auto parsed = cli.parse(static_cast<int>(argv.size()), argv.data());
  return parsed ? std::string() : parsed.error().text;
}

/// What `zembu <family> <args>` parses into, or the first line of the parser's text.
template <class Shim>
std::variant<Shim, std::string> parse_command(const std::string& family, std::vector<std::string> args) {
  args.insert(args.begin(), {"zembu", family});
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  opts::Cli cli;
  if (auto parsed = cli.parse(static_cast<int>(argv.size()), argv.data()); !parsed)
    return parsed.error().text.substr(0, parsed.error().text.find('\n'));
  return std::get<Shim>(cli.opts().command);
}

template <class Shim>
struct CommandCase {
  std::vector<std::string> args;
  std::variant<Shim, std::string> parsed;  // the record, or the refusal
};

/// Checks each case's words after `zembu <family>`.
template <class Shim>
void expect_commands(const std::string& family, const std::vector<CommandCase<Shim>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto parsed = parse_command<Shim>(family, c.args);
    if (const auto* refusal = std::get_if<std::string>(&c.parsed)) {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << "accepted";
      EXPECT_EQ(std::get<std::string>(parsed), *refusal);
    } else {
      ASSERT_TRUE(std::holds_alternative<Shim>(parsed)) << std::get<std::string>(parsed);
      EXPECT_TRUE(std::get<Shim>(parsed) == std::get<Shim>(c.parsed));
    }
  }
}

}  // namespace zembu::testing
