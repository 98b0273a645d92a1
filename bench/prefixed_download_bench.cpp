// Downloads of the ten objects below "data/" from a container whose 100,000 other objects lie
// outside it, under each listing option (with and without the remove prefix, as a mirror with
// --delete, and the remove prefix alone over the whole container): the whole transfer (listings,
// decisions, the downloads) against the store held in memory, so that what is measured is the
// program's own work and the listing requests it makes, not a server's. Counter: the listing
// requests of one run (pages and one-entry probes), and the most the resident memory grew in one
// run beyond what it held at the run's start (the peak of /proc/self/status after resetting it), so
// that a listing which held the names it has read ahead shows in what it held.
//
//   build/bench/prefixed_download_bench
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <data_testing/memory_data_api.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

/// The listing options of one run, beside `-o OUT/`.
struct Options {
  const char* name;
  bool prefix = false;  // --prefix data/
  bool remove = false;  // --remove-prefix data/
  bool delete_ = false;
  /// The run is a mirror of the whole container: its folder is filled once, ahead of the timed
  /// runs, which then find everything in step, rather than writing 100,000 files each time.
  bool settled = false;
};

const Options kOptions[] = {
    {"--prefix data/", true},
    {"--prefix data/ --remove-prefix data/", true, true},
    {"--prefix data/ --remove-prefix data/ --delete", true, true, true},
    {"--remove-prefix data/", false, true, false, true},
};

/// One run of `options` into `out`; its failure, if any.
std::optional<std::string> download(const Options& options, const fs::path& out) {
  SyncTask task;
  task.container = "c";
  task.direction =
      SyncDirection::download(options.prefix ? std::optional<std::string>("data/") : std::nullopt);
  task.add_prefix = out.string() + "/";
  if (options.remove) task.remove_prefix = "data/";
  task.delete_ = options.delete_;
  auto ran = std::move(task).run({}, DynamicDataApi(store()), std::nullopt, true);
  if (!ran) return ran.error().text();
  return std::nullopt;
}

/// The value in KiB of the line `field` of /proc/self/status; 0 where it cannot be read.
std::size_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::strtoull(line.c_str() + field.size(), nullptr, 10);
  return 0;
}

/// The resident memory now, in KiB, with the freed heap handed back and the peak reset to it.
std::size_t reset_peak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:");
}

/// The download with the options of the row `state.range(0)` of kOptions, each run into a fresh
/// folder unless it settles.
void PrefixedDownload(benchmark::State& state) {
  const Options& options = kOptions[state.range(0)];
  state.SetLabel(options.name);
  const auto memory = store();
  const fs::path out = fs::temp_directory_path() / fmt::format("zembu-prefixed-bench-{}", ::getpid());
  fs::remove_all(out);
  if (options.settled)
    if (auto failed = download(options, out)) state.SkipWithError(failed->c_str());
  std::size_t requests = 0;
  std::size_t growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!options.settled) fs::remove_all(out);
    const std::size_t before = memory->requests().size();
    const std::size_t resident = reset_peak();
    state.ResumeTiming();
    if (auto failed = download(options, out)) state.SkipWithError(failed->c_str());
    state.PauseTiming();
    const std::size_t peak = status_kib("VmHWM:");
    growth = std::max(growth, peak - std::min(peak, resident));
    const std::vector<std::string> all = memory->requests();
    requests =
        std::count_if(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                      [](const std::string& line) { return line.starts_with("list_objects_from_marker"); });
    state.ResumeTiming();
  }
  fs::remove_all(out);
  state.counters["listing_requests"] = static_cast<double>(requests);
  state.counters["peak_growth_mib"] = static_cast<double>(growth) / 1024.0;
}

BENCHMARK(PrefixedDownload)
    ->ArgName("options")
    ->DenseRange(0, std::size(kOptions) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
