// upload_tar of a 1 GiB tree into a store that reads every body and drops it, beside GNU tar
// packing the same tree; download_tar unpacking the archives of that tree and of a tree of 4096
// small files into a fresh folder; a summary of the goals follows the results.
//
//   build/bench/archive_bench
//
// The tree (8 folders of 16 files of 8 MiB of pseudo-random bytes) is made once in the temporary
// folder, packed once by tar before any measurement so that every run finds it in the page cache,
// and removed at the end. GNU tar runs twice: with its output on /dev/null, as `tar -cf - dir >
// /dev/null` does, where it notices the null device and skips reading the files' contents, and
// with its output on a pipe this program drains, which makes it read and write everything as
// upload_tar does. The store asks for the store's usual segments of 100 MiB, so the archive goes
// in eleven segments. Resident growth is the peak resident size during the upload (VmHWM, reset
// through /proc/self/clear_refs) less the resident size before. Each unpacking starts with the
// folder of the one before removed and nothing left to write back (sync), outside the time
// measured: its time includes bringing every file's data to the file system before the file takes
// its name, not the write-back the system does later.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/archive.hpp>

#include "data_testing/stub_data_api.hpp"
#include "summary.hpp"
#include "system.hpp"

namespace {

namespace api = zembu_common::data::api;
namespace fs = std::filesystem;

constexpr double kMiB = 1024.0 * 1024.0;

/// A tree of pseudo-random files: `folders` folders of `files` files of `size` bytes each.
struct Shape {
  int folders;
  int files;
  std::size_t size;
  constexpr std::int64_t bytes() const {
    return std::int64_t{folders} * files * static_cast<std::int64_t>(size);
  }
};
constexpr Shape kLarge{8, 16, 8u << 20};
constexpr Shape kSmall{16, 256, 4u << 10};

/// A store that reads every upload body to its end, as a network transfer would, and keeps the
/// bytes only when `keep` is set, to hand them back to downloads in the chunks a network brings.
class DiscardingDataApi final : public zembu_common::data::testing::StubDataApi {
 public:
  explicit DiscardingDataApi(bool keep = false) : keep_(keep) {}
  std::uint64_t received() const { return received_; }

  api::Result<std::optional<api::DynamicObject>> get_object(std::string_view,
                                                            std::string_view object) const override {
    return api::DynamicObject{zembu_common::data::dynamic_object::GitObject{.key = std::string(object)}};
  }
  api::Result<api::DownloadResponse> download(std::string_view, std::string_view) const override {
    return api::DownloadResponse::new_bytes(
        std::nullopt,
        zembu_common::utils::paging::spawn_stream<std::string, zembu_common::data::error::Error>(
            [this](auto& sender) {
              constexpr std::size_t kChunk = 64 * 1024;
              for (std::size_t at = 0; at < kept_.size(); at += kChunk)
                if (!sender.send(kept_.substr(at, kChunk))) return;
            }));
  }

  api::Result<api::UploadResponse> upload(std::string_view container, std::string_view object,
                                          const api::UploadRequest& request) const override {
    const api::GetNewRequestBody* body = nullptr;
    if (const auto* regular = std::get_if<api::UploadRequest::Regular>(&request.kind)) body = &regular->body;
    if (const auto* segment = std::get_if<api::UploadRequest::Segment>(&request.kind)) body = &segment->body;
    std::uint64_t size = 0;
    if (body) {
      auto reader = body->get_new_request_body();
      if (!reader) return std::unexpected(reader.error());
      std::vector<char> buffer(64 * 1024);  // what an HTTP client asks for at a time
      for (;;) {
        auto n = (*reader)->read(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        size += *n;
        if (keep_) kept_.append(buffer.data(), *n);
      }
      received_ += size;
    }
    return api::UploadResponse{std::string(container), std::string(object), std::nullopt, size};
  }

 private:
  bool keep_;
  mutable std::atomic<std::uint64_t> received_ = 0;
  mutable std::string kept_;  // the segments of one archive arrive one after the other
};

/// The tree, made on first use and removed when the program ends.
struct Tree {
  fs::path root;
  std::string error;
  ~Tree() {
    std::error_code ignored;
    if (!root.empty()) fs::remove_all(root.parent_path(), ignored);
  }
};

std::unique_ptr<Tree> make_tree(const Shape& shape) {
  auto t = std::make_unique<Tree>();
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/zembu-archive-bench.XXXXXX";
  if (!mkdtemp(name.data())) {
    t->error = std::string("no temporary folder: ") + std::strerror(errno);
    return t;
  }
  t->root = fs::path(name) / "tree";
  std::string bytes(shape.size, '\0');
  std::uint64_t seed = 0x9E3779B97F4A7C15;
  for (int d = 0; d < shape.folders; ++d) {
    const fs::path dir = t->root / ("folder" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < shape.files; ++f) {
      // splitmix64: nothing a file system can compress or share.
      for (std::size_t k = 0; k < bytes.size(); k += 8) {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        z ^= z >> 31;
        std::memcpy(bytes.data() + k, &z, 8);
      }
      std::ofstream out(dir / ("file" + std::to_string(f) + ".bin"), std::ios::binary);
      if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        t->error = "the tree cannot be written";
        return t;
      }
    }
  }
  // One pass first, so that every measurement finds the files in the page cache.
  if (auto warm = bench::run_child({"/usr/bin/tar", "-cf", "-", "-C", t->root.string(), "."},
                                   bench::ChildOutput::Drain);
      !warm)
    t->error = warm.error();
  return t;
}

/// The tree of `shape`, made on first use.
const Tree& tree_of(const Shape& shape) {
  static std::map<const Shape*, std::unique_ptr<Tree>> trees;
  std::unique_ptr<Tree>& made = trees[&shape];
  if (!made) made = make_tree(shape);
  return *made;
}

const Tree& tree() {
  return tree_of(kLarge);
}

constexpr std::int64_t kTreeBytes = kLarge.bytes();

void UploadTar(benchmark::State& state) {
  const Tree& t = tree();
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  malloc_trim(0);
  const bool reset = bench::reset_peak_resident();
  const bench::Resident before = bench::resident();
  std::uint64_t archive = 0;
  for (auto _ : state) {
    auto store = std::make_shared<DiscardingDataApi>();
    const api::DynamicDataApi handle(store);
    if (auto uploaded =
            zembu_common::data::archive::upload_tar(handle, "c", "tree.tar", t.root, std::nullopt);
        !uploaded) {
      state.SkipWithError(uploaded.error().text().c_str());
      break;
    }
    archive = store->received();
  }
  const bench::Resident after = bench::resident();
  state.SetBytesProcessed(state.iterations() * kTreeBytes);
  state.counters["archive_bytes"] = static_cast<double>(archive);
  state.counters["rss_growth"] = static_cast<double>(after.hwm - before.rss);
  if (!reset) state.SetLabel("VmHWM not reset: rss_growth is a bound");
}

void GnuTar(benchmark::State& state, bench::ChildOutput output) {
  const Tree& t = tree();
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  for (auto _ : state) {
    if (auto packed = bench::run_child({"/usr/bin/tar", "-cf", "-", "-C", t.root.string(), "."}, output);
        !packed) {
      state.SkipWithError(packed.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kTreeBytes);
}
void GnuTarDevNull(benchmark::State& state) {
  GnuTar(state, bench::ChildOutput::DevNull);
}
void GnuTarPiped(benchmark::State& state) {
  GnuTar(state, bench::ChildOutput::Drain);
}

/// download_tar of the archive of a tree of `shape` into a fresh folder, every entry placed.
void DownloadTar(benchmark::State& state, const Shape& shape) {
  const Tree& t = tree_of(shape);
  if (!t.error.empty()) {
    state.SkipWithError(t.error.c_str());
    return;
  }
  auto store = std::make_shared<DiscardingDataApi>(true);
  const api::DynamicDataApi handle(store);
  if (auto uploaded = zembu_common::data::archive::upload_tar(handle, "c", "tree.tar", t.root, std::nullopt);
      !uploaded) {
    state.SkipWithError(uploaded.error().text().c_str());
    return;
  }
  const fs::path out = t.root.parent_path() / "out";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(out, ignored);
    ::sync();
    state.ResumeTiming();
    auto unpacked = zembu_common::data::archive::download_tar(handle, "c", "tree.tar", out, std::nullopt);
    if (!unpacked || !unpacked->refused.empty()) {
      state.SkipWithError(unpacked ? unpacked->refused.front().text().c_str()
                                   : unpacked.error().text().c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * shape.bytes());
  state.counters["files"] = shape.folders * shape.files;
}
void DownloadTarLarge(benchmark::State& state) {
  DownloadTar(state, kLarge);
}
void DownloadTarSmall(benchmark::State& state) {
  DownloadTar(state, kSmall);
}

BENCHMARK(UploadTar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(GnuTarDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(GnuTarPiped)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(DownloadTarLarge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(DownloadTarSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

class GoalSummary final : public bench::SummaryReporter {
  void summary() override {
    auto& os = GetOutputStream();
    const bench::Figures* ours = find("UploadTar");
    const bench::Figures* null = find("GnuTarDevNull");
    const bench::Figures* piped = find("GnuTarPiped");
    char line[240];
    for (const auto& [name, shape] : {std::pair{"DownloadTarLarge", kLarge}, {"DownloadTarSmall", kSmall}}) {
      if (const bench::Figures* untar = find(name)) {
        std::snprintf(line, sizeof line, "\ndownload_tar of %.0f MiB in %d files: %.0f ms, %.2f ms a file\n",
                      static_cast<double>(shape.bytes()) / kMiB, shape.folders * shape.files, untar->ms,
                      untar->ms / (shape.folders * shape.files));
        os << line;
      }
    }
    if (!ours) return;
    const double segment = static_cast<double>(api::LargeObjectConfig{}.segment_size);
    const double growth = ours->counter("rss_growth");
    std::snprintf(line, sizeof line, "\nupload_tar of %.0f MiB: %.0f ms, archive %.0f bytes\n",
                  kTreeBytes / kMiB, ours->ms, ours->counter("archive_bytes"));
    os << line;
    for (const auto& [name, peer] :
         {std::pair{"tar -cf - dir > /dev/null", null}, {"tar -cf - dir | (drained)", piped}}) {
      if (!peer) continue;
      const double ratio = ours->ms / peer->ms;
      std::snprintf(line, sizeof line, "  against %-28s %8.0f ms: %.2fx (goal at most 1.2x) %s\n", name,
                    peer->ms, ratio, ratio <= 1.2 ? "met" : "NOT met");
      os << line;
    }
    std::snprintf(line, sizeof line,
                  "  resident growth %.1f MiB (goal at most segment %.0f MiB + 32 MiB) %s\n", growth / kMiB,
                  segment / kMiB, growth <= segment + 32 * kMiB ? "met" : "NOT met");
    os << line;
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GoalSummary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
