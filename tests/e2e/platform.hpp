// The built program run against the fake platform: one server for a suite, a clean slate and a
// fresh home per test, whose current configuration points at the server's cleartext sides.
#pragma once

#include <gtest/gtest.h>

#include <fake_platform/fake_platform.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"

namespace zembu::e2e {

/// The name of the configuration that points at the fake platform.
inline constexpr std::string_view kFakeConfig = "FAKE";

/// Writes config.json into `home` with the one configuration kFakeConfig, current, whose endpoints
/// are `fake`'s cleartext sides (gRPC included unless `grpc` is false) and whose OAuth2 endpoints
/// are its token and authorize paths; every later run bypasses proxies.
void point_at(Home& home, const fake_platform::FakePlatform& fake, bool grpc = true);

class PlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override;
  void TearDown() override { EXPECT_EQ(fake_->problems(), ""); }

  /// Runs the program with the application token "tok" (`--token tok` before `args`).
  Output zembu(const std::vector<std::string>& args, std::string_view input = {}) const;
  /// Runs the program with `args` as given: no token.
  Output zembu_bare(const std::vector<std::string>& args, std::string_view input = {}) const {
    return home_.zembu(args, input);
  }

  /// The program of a tmux pane (tmux.hpp): `zembu --token tok args` in the test's environment, then
  /// "exit=<status>", then a pause that keeps it on screen.
  std::vector<std::string> on_terminal(const std::vector<std::string>& args) const;

  /// The session logs of the runs so far.
  std::vector<std::filesystem::path> session_logs() const;

  /// Every place where `canary` shows after `run` (places_holding, in every form it looks for), and
  /// in what `zembu debug` prints, given the session a failed run names (the lines of the second
  /// the failure was reported in) and given nothing (the whole log, which holds the run's earlier
  /// lines too).
  std::vector<std::string> places_showing(const Output& run, const std::string& canary) const;
  /// Every place where `shown` finds something after `run`, `zembu debug` included (a spelling's
  /// telltales: see quoted_back.hpp).
  std::vector<std::string> places_showing(const Output& run, const Finder& shown) const;

  static void script(const nlohmann::json& spec);
  /// A gRPC method answering `answer` (a message as JSON) `times` times.
  static void script_grpc(std::string_view method, const nlohmann::json& answer, int times = 1);
  /// A gRPC method refused with `status` (e.g. "UNAVAILABLE") `times` times.
  static void refuse_grpc(std::string_view method, std::string_view status = "UNAVAILABLE", int times = 1);
  /// A REST request answering `status` and `body` (null: none) `times` times.
  static void script_rest(std::string_view method, std::string_view path, int status,
                          const nlohmann::json& body, int times = 1);
  /// The requests of one kind ("grpc", "rest", "ws", "token"), oldest first.
  static nlohmann::json requests(std::string_view kind);

  static std::optional<fake_platform::FakePlatform> fake_;
  Home home_;
};

}  // namespace zembu::e2e
