// Parses a command line given as words with a declaration under test, the way the program does.
#pragma once

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture.hpp"

namespace zembu::testing {

/// Parses `args` (without the program name) with `app`; the parser's message when it refuses them.
inline std::expected<void, std::string> parse_args(CLI::App& app, std::vector<std::string> args) {
  args.insert(args.begin(), "zembu");
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

/// The family record `add` declares, filled from `args`, or the parser's message.
template <class Shim>
std::expected<Shim, std::string> parse_family(void (*add)(CLI::App&, Shim&), std::vector<std::string> args) {
  CLI::App app;
  Shim shim;
  add(app, shim);
  app.require_subcommand(1);
  if (auto parsed = parse_args(app, std::move(args)); !parsed) return std::unexpected(parsed.error());
  return shim;
}

template <class Shim>
struct FamilyCase {
  std::vector<std::string> args;
  std::optional<Shim> shim;  // none: refused by the parser
};

/// Checks the record `add` declares for each case's words.
template <class Shim>
void expect_family(void (*add)(CLI::App&, Shim&), const std::vector<FamilyCase<Shim>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto shim = parse_family(add, c.args);
    ASSERT_EQ(shim.has_value(), c.shim.has_value()) << (shim ? "accepted" : shim.error());
    if (shim) {
      EXPECT_TRUE(*shim == *c.shim);
    }
  }
}

/// What `run()` printed on standard output, and its error text ("ok" on success).
template <class Run>
std::pair<std::string, std::string> output_of(Run run) {
  CaptureFd out(1);
  auto result = run();
  return {out.text(), result ? "ok" : result.error().text()};
}

}  // namespace zembu::testing
