// The handlers of a family that talks to the platform, against the fake platform: a call and the
// scripted answers in; the requests the platform received, the exact standard output and error
// (colour off), and the error returned out.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/config/context.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_testing/platform_fixture.hpp>

#include "capture.hpp"
#include "home.hpp"

namespace zembu::testing {

/// A handler called with the run's environment and a client on the fake platform.
using Handler = std::function<dispatch::Result(dispatch::Env&, const zembu_common::ai::dez::DezClient&)>;

/// The gRPC method `method` (its full path) answered with `answer`: {"message": ...} or {"status": ...}.
inline nlohmann::json grpc_script(std::string_view method, nlohmann::json answer) {
  return {{"kind", "grpc"}, {"match", {{"method", method}}}, {"answer", std::move(answer)}};
}
/// The REST request `method` `path` (raw) answered with `answer`.
inline nlohmann::json rest_script(std::string_view method, std::string_view path, nlohmann::json answer) {
  return {{"kind", "rest"}, {"match", {{"method", method}, {"path", path}}}, {"answer", std::move(answer)}};
}

/// One handler call: what it gets, what the platform must have received, and what comes out.
struct CommandCase {
  const char* name;
  Handler call;
  std::vector<nlohmann::json> scripts;
  /// Every request the platform received, in order: {"grpc": method name, "request": ...} or
  /// {"rest": "METHOD path", "json": body}; null: none.
  nlohmann::json sent;
  std::string out;    // with colour off
  std::string err;    // with colour off
  std::string error;  // the returned error's text; empty: success
  config::Features features = {};
};

class CommandTest : public zembu::testing::OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    utils::ui::printer::set_no_color(true);
  }
  void TearDown() override {
    utils::ui::printer::set_no_color(false);
    OperationsTest::TearDown();
  }

  /// Every request the fake platform received, in the form of CommandCase::sent.
  static nlohmann::json received() {
    nlohmann::json out = nlohmann::json::array();
    for (const nlohmann::json& r : requests("")) {
      if (r["kind"] == "grpc") {
        const std::string method = r["method"];
        out.push_back({{"grpc", method.substr(method.rfind('/') + 1)}, {"request", r["request"]}});
      } else {
        out.push_back({{"rest", r["method"].get<std::string>() + " " + r["path"].get<std::string>()},
                       {"json", r["json"]}});
      }
    }
    return out;
  }

  static void expect(const CommandCase& c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    for (const nlohmann::json& spec : c.scripts) script(spec);
    config::Context context = config::Context::fresh(zembu_file("context.json"));
    context.features = c.features;
    dispatch::Env env{context};
    const auto platform = client(true);

    EXPECT_EQ(outcome_of([&] { return c.call(env, platform); }), (Outcome{c.out, c.err, c.error}));
    EXPECT_EQ(received(), c.sent.is_null() ? nlohmann::json::array() : c.sent);
    EXPECT_EQ(fake_->problems(), "");
  }
};

}  // namespace zembu::testing
