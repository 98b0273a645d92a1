// A prefixed download from a container whose 100,000 other objects lie outside the prefix: the
// whole transfer (listings, decisions, ten small downloads into a fresh folder) against the store
// held in memory, so that what is measured is the program's own work and the listing requests it
// makes, not a server's. Counter: the listing requests of one run (pages and one-entry probes).
//
//   build/bench/prefixed_download_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <data_testing/memory_data_api.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <zembu/transfer/sync_task.hpp>

namespace {

namespace fs = std::filesystem;
using zembu::transfer::sync_task::SyncDirection;
using zembu::transfer::sync_task::SyncTask;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::testing::MemoryDataApi;

constexpr int kOutside = 100000;
constexpr int kInside = 10;

/// The container: kOutside objects under "archive/", kInside under "data/"; made once.
std::shared_ptr<MemoryDataApi> store() {
  static const std::shared_ptr<MemoryDataApi> filled = [] {
    auto memory = std::make_shared<MemoryDataApi>();
    for (int i = 0; i < kOutside; ++i) memory->put("c", fmt::format("archive/f{:06}", i), "x");
    for (int i = 0; i < kInside; ++i) memory->put("c", fmt::format("data/f{:02}", i), "y");
    return memory;
  }();
  return filled;
}

/// `--prefix data/ -o OUT/`, with `--remove-prefix data/` when `remove`, each run into a fresh
/// folder.
void PrefixedDownload(benchmark::State& state) {
  const bool remove = state.range(0) != 0;
  const auto memory = store();
  const fs::path out = fs::temp_directory_path() / fmt::format("zembu-prefixed-bench-{}", ::getpid());
  std::size_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    const std::size_t before = memory->requests().size();
    state.ResumeTiming();
    SyncTask task;
    task.container = "c";
    task.direction = SyncDirection::download("data/");
    task.add_prefix = out.string() + "/";
    if (remove) task.remove_prefix = "data/";
    auto ran = std::move(task).run({}, DynamicDataApi(memory), std::nullopt, true);
    if (!ran) state.SkipWithError(ran.error().text().c_str());
    state.PauseTiming();
    const std::vector<std::string> all = memory->requests();
    requests =
        std::count_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                      [](const std::string& line) { return line.starts_with("list_objects_from_marker"); });
    state.ResumeTiming();
  }
  fs::remove_all(out);
  state.counters["listing_requests"] = static_cast<double>(requests);
}

BENCHMARK(PrefixedDownload)
    ->ArgName("remove_prefix")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
