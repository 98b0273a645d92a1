// What the check for a newer release costs a command while its cache is fresh: `zembu config list`
// run whole, with auto-upgrade off, and on with a version cached a moment ago (confirm-before-upgrade
// off, so that the check is not skipped for want of a terminal). The goal: within 1 ms of each other.
#include <benchmark/benchmark.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "process.hpp"
#include "summary.hpp"

namespace {

using zembu::e2e::Home;

constexpr std::string_view kConfig = R"({
  "current_config_name": "KTA",
  "configs": {
    "KTA": {
      "cli_url": "https://cli.kta.invalid",
      "api_http_url": "https://api.kta.invalid",
      "api_ws_url": "wss://ws.kta.invalid",
      "shared_registry": "registry.kta.invalid",
      "oauth2": {"client_id": "id", "client_secret": "secret", "scope": "openid",
                 "auth_url": "https://auth.kta.invalid/auth", "token_url": "https://auth.kta.invalid/token",
                 "redirect_url": "http://127.0.0.1:8080", "redirect_port": 8080}
    }
  }
})";

/// A home with one configuration, its context store made, and the switches `features` set.
std::unique_ptr<Home> make_home(const std::vector<std::string>& features) {
  auto home = std::make_unique<Home>();
  zembu::e2e::write_file(home->config_file("config.json"), kConfig);
  for (const auto& feature : features) {
    if (home->zembu({"feature", "disable", feature}).code != 0) return nullptr;
  }
  return home;
}

/// Runs `zembu config list` in `home` once per iteration; fails the benchmark on any word on
/// standard error, which a check that went to the network would leave (its site never resolves).
void run_config_list(benchmark::State& state, const Home& home) {
  for (auto _ : state) {
    auto run = home.zembu({"config", "list"});
    if (run.code != 0 || !run.err.empty()) {
      state.SkipWithError(("zembu config list failed: " + run.err).c_str());
      return;
    }
  }
}

void AutoUpgradeOff(benchmark::State& state) {
  static const auto home = make_home({"auto-upgrade"});
  if (!home) return state.SkipWithError("cannot set up the home");
  run_config_list(state, *home);
}

void AutoUpgradeOnFreshCache(benchmark::State& state) {
  static const auto home = make_home({"confirm-before-upgrade"});
  if (!home) return state.SkipWithError("cannot set up the home");
  zembu::e2e::write_file(home->config_file("VERSION"), "3.34.0");
  run_config_list(state, *home);
}

BENCHMARK(AutoUpgradeOff)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(AutoUpgradeOnFreshCache)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

class UpgradeSummary final : public bench::SummaryReporter {
  void summary() override {
    const bench::Figures* off = find("AutoUpgradeOff");
    const bench::Figures* on = find("AutoUpgradeOnFreshCache");
    if (!off || !on) return;
    std::array<char, 160> line{};
    const double extra = on->ms - off->ms;
    std::snprintf(line.data(), line.size(),
                  "\nzembu config list: %.2f ms with auto-upgrade off, %.2f ms on with a fresh cache: "
                  "%+.2f ms (goal: at most 1 ms) %s\n",
                  off->ms, on->ms, extra, extra <= 1.0 ? "met" : "NOT MET");
    GetOutputStream() << line.data();
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  UpgradeSummary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
