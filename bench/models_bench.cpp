// The REST and listing records at work, each beside a reference on the same input in one run; a
// summary of the figures against their goals follows the results.
//
//   build/bench/models_bench
//   build/bench/models_bench --benchmark_filter='Read|Scan|Copy'   (no 1 GiB file)
//
// Reading: a 10,000-object Swift container listing and a 1,000-notebook page, read by our JSON
// readers into their records, against json.loads of the same bytes in /usr/bin/python3, timed
// inside Python with time.perf_counter over repeated loads (the median of seven rounds, per load).
// Both times include freeing what was read. Scan* and Copy* split our time: the reader's pass over
// the body without records, and the records made without a body. Memory is counted by this
// program's global operator new (heap.cpp): the bytes live at the peak of one read, against the
// size of the body read.
//
// Comparing: is_sync_with of a 1 GiB file of pseudo-random bytes against a static large object's
// tag and against an S3 multipart tag (each the digests of its 100 MiB pieces, the file read once),
// and of a plain object against its MD5; and compute_hash, the digest of a transfer's local file,
// its HashBytes events taken by a display thread; each against md5sum(1) on the same file. The file
// is made once, flushed to disk and read once before any measurement, so that every reader finds
// it in the page cache. It is unlinked as soon as it is made and reached through /proc/<pid>/fd, so
// it goes with this program however the program ends. Resident growth is the peak resident size
// during the comparisons (VmHWM, reset through /proc/self/clear_refs after the heap's free memory
// went back to the system) less the resident size before.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>
#include <zembu_common/data/event.hpp>
#include <zembu_common/model/data.hpp>
#include <zembu_common/model/e_tag.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_common/utils/local_file.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/reader.hpp>

#include "heap.hpp"
#include "notebook_fixture.hpp"
#include "summary.hpp"
#include "system.hpp"

namespace {

using bench::reset_peak_resident;
using bench::Resident;
using bench::resident;
using bench::run_capture;

namespace data = zembu_common::model::data;
namespace digest = zembu_common::utils::digest;
namespace event = zembu_common::data::event;
namespace task = zembu_common::utils::task;
using zembu_common::model::e_tag::ETag;
using zembu_common::model::notebook::Notebook;
using zembu_common::utils::local_file::LocalFile;
using NotebookPage = zembu_common::model::utils::Page<Notebook>;

constexpr std::size_t kListingObjects = 10000;
constexpr std::size_t kPageNotebooks = 1000;
constexpr std::uint64_t kBigFileSize = 1ull << 30;
constexpr const char* kPython = "/usr/bin/python3";

// ---------------------------------------------------------------------------------------------
// Child processes and bodies

/// A file without a name holding some bytes: made in the temporary folder, unlinked at once, and
/// reached by its descriptor's path, which this program and its children can open.
class UnnamedFile {
 public:
  UnnamedFile() = default;
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;
  ~UnnamedFile() {
    if (fd_ >= 0) close(fd_);
  }

  /// Makes the file; false with errno set when it cannot be made.
  bool make() {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/zembu-models-bench.XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    unlink(name.c_str());
    path_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
    return true;
  }
  /// Appends `bytes`; false with errno set on a failed write.
  bool write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd() const { return fd_; }
  /// A path that opens the file, in this process and in its children.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// ---------------------------------------------------------------------------------------------
// The Swift listing

/// `text` as a JSON string the way the store writes listings: every character outside ASCII as a
/// \u escape (a UTF-16 pair beyond the basic plane). `text` is valid UTF-8.
void append_ascii_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    std::array<char, 16> escaped{};
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code >= 0x20 && code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x10000) {
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(code));
      out += escaped.data();
    } else {
      const char32_t v = code - 0x10000;
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x\\u%04x",
                    static_cast<unsigned>(0xD800 + (v >> 10)), static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
      out += escaped.data();
    }
  }
  out += '"';
}

std::string random_hex(std::mt19937_64& random, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(digits, '0');
  for (auto& c : out) c = kDigits[random() & 0xF];
  return out;
}

/// A container of a training team: images of a data set, checkpoints, logs, exported models and
/// a few names in other scripts; sizes from a few bytes to several GiB, the largest stored as
/// static large objects (their hash is the manifest's, their slo_etag the quoted tag).
std::string make_swift_listing(std::size_t count) {
  struct Kind {
    const char* content_type;
    std::uint64_t min_bytes, max_bytes;
    double weight;  // its share of the container
  };
  static constexpr std::array<Kind, 6> kKinds = {{{"image/jpeg", 20'000, 400'000, 60},
                                                  {"image/png", 5'000, 900'000, 10},
                                                  {"text/plain; charset=utf-8", 200, 2'000'000, 12},
                                                  {"application/json", 100, 50'000, 8},
                                                  {"application/octet-stream", 50'000'000, 6'000'000'000, 6},
                                                  {"application/x-tar", 100'000'000, 3'000'000'000, 4}}};
  static constexpr std::array kSynsets = {"n01440764", "n01443537", "n01484850", "n01491361", "n01494475"};
  static constexpr std::array kOtherScripts = {"données/été-2024/résumé", "実験/結果-東京", "отчёты/итог",
                                               "emoji/🚀-launch"};
  std::mt19937_64 random(16);
  std::discrete_distribution<std::size_t> pick_kind(
      kKinds.size(), 0, static_cast<double>(kKinds.size()),
      [](double at) { return kKinds[static_cast<std::size_t>(at)].weight; });
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    const Kind& kind = kKinds[pick_kind(random)];
    std::string name;
    if (kind.content_type == std::string_view("image/jpeg")) {
      const char* synset = kSynsets[random() % kSynsets.size()];
      name = std::string("datasets/imagenet/train/") + synset + "/" + synset + "_" +
             std::to_string(10000 + i) + ".JPEG";
    } else if (kind.content_type == std::string_view("application/octet-stream")) {
      name =
          "checkpoints/resnet50-run-" + std::to_string(random() % 40) + "/epoch-" + std::to_string(i) + ".pt";
    } else if (kind.content_type == std::string_view("application/x-tar")) {
      name = "exports/model-" + std::to_string(i) + ".tar";
    } else if (kind.content_type == std::string_view("image/png")) {
      name = "datasets/masks/" + std::to_string(i / 100) + "/mask-" + std::to_string(i) + ".png";
    } else if (i % 50 == 0) {
      name = std::string(kOtherScripts[random() % kOtherScripts.size()]) + "-" + std::to_string(i) + ".txt";
    } else {
      name = "logs/2024-05-" + std::to_string(10 + random() % 20) + "/worker-" +
             std::to_string(random() % 16) + "-" + std::to_string(i) +
             (kind.content_type == std::string_view("application/json") ? ".json" : ".log");
    }
    const std::uint64_t bytes = kind.min_bytes + random() % (kind.max_bytes - kind.min_bytes);
    std::array<char, 40> modified{};
    std::snprintf(modified.data(), modified.size(), "2024-%02u-%02uT%02u:%02u:%02u.%06u",
                  static_cast<unsigned>(1 + random() % 12), static_cast<unsigned>(1 + random() % 28),
                  static_cast<unsigned>(random() % 24), static_cast<unsigned>(random() % 60),
                  static_cast<unsigned>(random() % 60), static_cast<unsigned>(random() % 1000000));
    if (i) out += ", ";
    out += "{\"name\": ";
    append_ascii_json_string(out, name);
    out += ", \"hash\": \"" + random_hex(random, 32) + "\", \"bytes\": " + std::to_string(bytes) +
           ", \"content_type\": ";
    append_ascii_json_string(out, kind.content_type);
    out += ", \"last_modified\": \"" + std::string(modified.data()) + "\"";
    if (bytes > 5'000'000'000) out += ", \"slo_etag\": \"\\\"" + random_hex(random, 32) + "\\\"\"";
    out += "}";
  }
  out += "]";
  return out;
}

const std::string& swift_listing() {
  static const std::string text = make_swift_listing(kListingObjects);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The notebook page

std::string rfc3339(std::mt19937_64& random, bool fraction) {
  std::array<char, 48> text{};
  std::snprintf(text.data(), text.size(), "2024-%02u-%02uT%02u:%02u:%02u",
                static_cast<unsigned>(1 + random() % 12), static_cast<unsigned>(1 + random() % 28),
                static_cast<unsigned>(random() % 24), static_cast<unsigned>(random() % 60),
                static_cast<unsigned>(random() % 60));
  std::string out = text.data();
  if (fraction) out += "." + std::to_string(100000 + random() % 900000);
  return out + "Z";
}

/// The full notebook of the fixture, varied: names, users, dates, states, labels, variables and
/// volumes differ, and some notebooks lack what a stopped or starting notebook lacks.
std::string make_notebook_page(std::size_t count) {
  namespace nb = zembu_common::model::notebook;
  using zembu_common::model::utils::DateTime;
  static constexpr std::array kStates = {"RUNNING",  "RUNNING", "STOPPED",
                                         "STARTING", "FAILED",  "SYNC_FAILED"};
  static constexpr std::array kFrameworks = {"one-for-all", "pytorch", "tensorflow", "jax", "huggingface"};
  std::mt19937_64 random(1000);
  NotebookPage page;
  page.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Notebook n = nb::testing::sample_notebook();
    const std::string number = std::to_string(i);
    n.id = random_hex(random, 8) + "-" + random_hex(random, 4) + "-4" + random_hex(random, 3) + "-a" +
           random_hex(random, 3) + "-" + random_hex(random, 12);
    n.created_at = DateTime::parse(rfc3339(random, false)).value();
    n.updated_at = DateTime::parse(rfc3339(random, true)).value();
    n.user = "user-" + std::to_string(random() % 60) + "@example.org";
    n.spec.name = "notebook-" + number;
    n.spec.labels = {{"team", "vision"}, {"project", "segmentation-" + std::to_string(i % 9)}};
    n.spec.env.framework_id = kFrameworks[random() % kFrameworks.size()];
    n.spec.env_vars = {{"PYTHONUNBUFFERED", "1"}, {"SEED", number}, {"DATA", "/workspace/data"}};
    n.spec.resources.cpu = 2 + static_cast<std::uint32_t>(random() % 30);
    n.spec.volumes.push_back(n.spec.volumes.front());
    n.spec.volumes.back().mount_path = "/workspace/checkpoints";
    n.spec.volumes.back().container = "checkpoints-" + number;
    if (i % 3) n.spec.quantum_resources.reset();
    n.status.state = kStates[random() % kStates.size()];
    n.status.duration = static_cast<std::uint32_t>(random() % 500000);
    n.status.last_transition_date = DateTime::parse(rfc3339(random, true)).value();
    n.status.last_started_at = DateTime::parse(rfc3339(random, true)).value();
    if (n.status.state == "RUNNING") {
      n.status.url = "https://" + n.id + ".notebook.example.org";
      n.status.grpc_address = n.id + ".notebook.example.org:443";
    } else {
      n.status.url.reset();
      n.status.grpc_address.reset();
      n.status.last_stopped_at = DateTime::parse(rfc3339(random, true)).value();
    }
    n.status.info.message = "Notebook is " + std::string(n.status.state);
    n.status.workspace.storage_used = random() % (1ull << 34);
    n.status.volumes.push_back({.id = "v-" + number, .mount_path = "/workspace/checkpoints"});
    page.items.push_back(std::move(n));
  }
  page.metadata = {.current_page = 1,
                   .page_count = 3,
                   .total = static_cast<std::uint32_t>(3 * count),
                   .links = {.next = "https://api.example.org/v1/notebooks?page=2"}};
  return zembu_grpc::json::to_json(page).value();
}

const std::string& notebook_page() {
  static const std::string text = make_notebook_page(kPageNotebooks);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Reading, ours

/// What one read of `body` as a T allocates, as counters.
template <class T>
void count_heap(benchmark::State& state, const std::string& body) {
  const auto use = bench::heap_use([&] { benchmark::DoNotOptimize(zembu_grpc::json::from_json<T>(body)); });
  // The same read with the value kept: what the records themselves hold.
  std::optional<std::expected<T, zembu_grpc::json::Error>> kept;
  const auto held = bench::heap_use([&] { kept.emplace(zembu_grpc::json::from_json<T>(body)); });
  const auto body_bytes = static_cast<double>(body.size());
  state.counters["body_bytes"] = body_bytes;
  state.counters["peak_bytes"] = static_cast<double>(use.peak);
  state.counters["peak_per_body"] = static_cast<double>(use.peak) / body_bytes;
  state.counters["kept_bytes"] = static_cast<double>(held.retained);
  state.counters["allocs"] = static_cast<double>(use.allocations);
}

template <class T>
void ReadOurs(benchmark::State& state, const std::string& (*body)(), std::size_t (*items)(const T&)) {
  const std::string& text = body();
  auto first = zembu_grpc::json::from_json<T>(text);
  if (!first) {
    state.SkipWithError(("the body does not read: " + first.error().text()).c_str());
    return;
  }
  for (auto _ : state) {
    auto read = zembu_grpc::json::from_json<T>(text);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["items"] = static_cast<double>(items(*first));
  count_heap<T>(state, text);
}

std::size_t listing_items(const std::vector<data::Object>& objects) {
  return objects.size();
}
std::size_t page_items(const NotebookPage& page) {
  return page.items.size();
}

void ReadSwiftListingOurs(benchmark::State& state) {
  ReadOurs<std::vector<data::Object>>(state, swift_listing, listing_items);
}
void ReadNotebookPageOurs(benchmark::State& state) {
  ReadOurs<NotebookPage>(state, notebook_page, page_items);
}

// Where the time of a read goes: the reader's pass over the body without records (strings are
// still copied out), and the records made without a body (each one copied from one read before),
// which any reader into these records pays at least.

void Scan(benchmark::State& state, const std::string& (*body)()) {
  const std::string& text = body();
  for (auto _ : state) {
    zembu_grpc::json::Reader r(text);
    if (!r.skip_value() || !r.finish()) {
      state.SkipWithError(("the body does not read: " + r.error().text()).c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

template <class T>
void CopyRecords(benchmark::State& state, const std::string& (*body)()) {
  const T records = zembu_grpc::json::from_json<T>(body()).value();
  for (auto _ : state) {
    T copy = records;
    benchmark::DoNotOptimize(copy);
  }
}

void ScanSwiftListing(benchmark::State& state) {
  Scan(state, swift_listing);
}
void CopySwiftListingRecords(benchmark::State& state) {
  CopyRecords<std::vector<data::Object>>(state, swift_listing);
}
void ScanNotebookPage(benchmark::State& state) {
  Scan(state, notebook_page);
}
void CopyNotebookPageRecords(benchmark::State& state) {
  CopyRecords<NotebookPage>(state, notebook_page);
}

// ---------------------------------------------------------------------------------------------
// Reading, json.loads

/// Loads the file argv[1] as bytes, then json.loads it over and over: rounds of a number of loads
/// that lasts at least 0.2 s; prints the median and the best time per load of seven rounds, the
/// number of loads timed, and the peak of Python's allocations during one load (tracemalloc).
constexpr const char* kPythonLoads = R"(import json, statistics, sys, time, tracemalloc
with open(sys.argv[1], "rb") as f:
    body = f.read()
json.loads(body)
def round_of(n):
    start = time.perf_counter()
    for _ in range(n):
        json.loads(body)
    return time.perf_counter() - start
n = 1
while round_of(n) < 0.2:
    n *= 2
per_load = [round_of(n) / n for _ in range(7)]
tracemalloc.start()
json.loads(body)
peak = tracemalloc.get_traced_memory()[1]
tracemalloc.stop()
print(statistics.median(per_load), min(per_load), 7 * n, peak)
)";

void ReadPython(benchmark::State& state, const std::string& (*body)()) {
  UnnamedFile file;
  if (!file.make() || !file.write_all(body())) {
    state.SkipWithError((std::string("the body cannot be written: ") + std::strerror(errno)).c_str());
    return;
  }
  for (auto _ : state) {
    auto printed = run_capture({kPython, "-I", "-c", kPythonLoads, file.path()});
    if (!printed) {
      state.SkipWithError(printed.error().c_str());
      break;
    }
    std::istringstream in(*printed);
    double median = 0, best = 0, loads = 0, peak = 0;
    if (!(in >> median >> best >> loads >> peak)) {
      state.SkipWithError(("unexpected output of python3: " + *printed).c_str());
      break;
    }
    state.SetIterationTime(median);
    state.counters["best_ms"] = best * 1e3;
    state.counters["loads"] = loads;
    state.counters["py_peak_bytes"] = peak;
  }
  state.counters["body_bytes"] = static_cast<double>(body().size());
  if (auto version =
          run_capture({kPython, "-c", "import platform; print(platform.python_version(), end='')"}))
    state.SetLabel("python " + *version);
}

void ReadSwiftListingPython(benchmark::State& state) {
  ReadPython(state, swift_listing);
}
void ReadNotebookPagePython(benchmark::State& state) {
  ReadPython(state, notebook_page);
}

// ---------------------------------------------------------------------------------------------
// The 1 GiB file

/// The file of pseudo-random bytes and the digests it must give, computed as it was written: the
/// MD5 of the whole, the tag of a static large object of its 100 MiB pieces (the MD5 of their
/// digests' texts) and the S3 multipart tag (the MD5 of their digests' bytes, "-", their number).
struct BigFile {
  UnnamedFile file;
  std::string md5;
  std::string slo_tag;
  std::string s3_tag;
  std::string error;  // why it could not be made
};

const BigFile& big_file() {
  static const std::unique_ptr<BigFile> made = [] {
    auto big = std::make_unique<BigFile>();
    if (!big->file.make()) {
      big->error = std::string("the file cannot be made: ") + std::strerror(errno);
      return big;
    }
    std::string piece(1 << 20, '\0');
    std::uint64_t seed = 0x9E3779B97F4A7C15;
    digest::Md5 whole;
    std::optional<digest::Md5> part;
    std::uint64_t in_part = 0;
    std::string texts, bytes;
    std::size_t parts = 0;
    auto close_part = [&] {
      const auto d = part->finish();
      bytes.append(reinterpret_cast<const char*>(d.data()), d.size());
      texts += digest::lower_hex({reinterpret_cast<const char*>(d.data()), d.size()});
      ++parts;
      part.reset();
    };
    for (std::uint64_t written = 0; written < kBigFileSize; written += piece.size()) {
      // splitmix64: fast, and nothing a file system or a page cache can compress or share.
      for (std::size_t k = 0; k < piece.size(); k += 8) {
        std::uint64_t z = (seed += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        z ^= z >> 31;
        std::memcpy(piece.data() + k, &z, 8);
      }
      if (!big->file.write_all(piece)) {
        big->error = std::string("the file cannot be written: ") + std::strerror(errno);
        return big;
      }
      whole.update(piece);
      // The pieces of 1 MiB fall on the boundaries of 100 MiB.
      if (!part) part.emplace();
      part->update(piece);
      in_part += piece.size();
      if (in_part == digest::kDefaultSegmentSize) {
        close_part();
        in_part = 0;
      }
    }
    if (part) close_part();
    big->md5 = whole.finish_hex();
    big->slo_tag = digest::md5_hex(texts);
    big->s3_tag = digest::md5_hex(bytes) + "-" + std::to_string(parts);
    if (fsync(big->file.fd()) != 0) {
      big->error = std::string("the file cannot be flushed: ") + std::strerror(errno);
      return big;
    }
    // One read, so that the first measurement finds what the others find.
    if (!digest::md5_file(big->file.path(), std::nullopt)) big->error = "the file cannot be read";
    return big;
  }();
  return *made;
}

/// Times `read_file` (which must answer true, else the run fails with `wrong`) over the big file,
/// with the resident growth and the heap it needs.
template <class Fn>
void FileRun(benchmark::State& state, const char* wrong, Fn&& read_file) {
  const BigFile& big = big_file();
  if (!big.error.empty()) {
    state.SkipWithError(big.error.c_str());
    return;
  }
  // Free memory goes back to the system first, so that what the reading needs shows as growth.
  malloc_trim(0);
  const bool reset = reset_peak_resident();
  const Resident before = resident();
  for (auto _ : state) {
    if (!read_file()) {
      state.SkipWithError(wrong);
      break;
    }
  }
  const Resident after = resident();
  const auto use = bench::heap_use([&] { benchmark::DoNotOptimize(read_file()); });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBigFileSize));
  state.counters["rss_growth"] = static_cast<double>(after.hwm - before.rss);
  state.counters["rss_after"] = static_cast<double>(after.rss - before.rss);
  state.counters["heap_peak"] = static_cast<double>(use.peak);
  if (!reset) state.SetLabel("VmHWM not reset: rss_growth is a bound");
}

/// Times `in_sync` (which must answer true) over the big file.
template <class Fn>
void SyncRun(benchmark::State& state, Fn&& in_sync) {
  const digest::PathHasher hasher(big_file().file.path());
  FileRun(state, "the file is not found in sync", [&] { return in_sync(hasher); });
}

/// A static large object of 100 MiB segments.
void SyncSlo(benchmark::State& state) {
  const BigFile& big = big_file();
  data::DetailedObject object{
      .object = {.name = "big.bin",
                 .hash = std::string(32, '0'),  // the manifest's digest, which no comparison uses
                 .bytes = kBigFileSize,
                 .content_type = "application/octet-stream",
                 .last_modified = "2024-05-06T07:08:09.123456",
                 .slo_etag = ETag::from(big.slo_tag)},
      .detail = {.container = "bench", .object_type = {data::SwiftObjectType::Slo{ETag::from(big.slo_tag)}}}};
  SyncRun(state, [&](const digest::PathHasher& file) { return object.is_sync_with(file); });
}

/// An S3 object uploaded in 100 MiB parts.
void SyncS3Multipart(benchmark::State& state) {
  const BigFile& big = big_file();
  zembu_common::model::object::S3Object object{
      .key = "big.bin", .maybe_e_tag = ETag::from("\"" + big.s3_tag + "\""), .size = kBigFileSize};
  SyncRun(state, [&](const digest::PathHasher& file) { return object.is_sync_with(file); });
}

/// A plain Swift object: the MD5 of the whole file, what md5sum computes.
void SyncPlain(benchmark::State& state) {
  const BigFile& big = big_file();
  data::DetailedObject object{
      .object = {.name = "big.bin", .hash = big.md5, .bytes = kBigFileSize},
      .detail = {.container = "bench", .object_type = {data::SwiftObjectType::Classic{}}}};
  SyncRun(state, [&](const digest::PathHasher& file) { return object.is_sync_with(file); });
}

/// The digest of the whole file as a transfer computes it, with a display that takes every HashBytes
/// event from the channel as it comes and checks that they add up to the file.
void ComputeHash(benchmark::State& state) {
  const BigFile& big = big_file();
  const LocalFile file(big.file.path());
  FileRun(state, "compute_hash gives another digest or another count of bytes", [&] {
    auto [sender, receiver] = task::unbounded_channel<event::WorkerEvent>();
    auto display = task::spawn([receiver = std::move(receiver)]() mutable {
      std::uint64_t hashed = 0;
      while (auto received = receiver.recv())
        if (const auto* hash = std::get_if<event::DataEvent::HashBytes>(&received->second.kind))
          hashed += hash->bytes;
      return hashed;
    });
    std::optional<std::string> digest;
    {
      const event::Worker worker(0, std::move(sender));
      digest = file.compute_hash(std::nullopt, worker);
    }
    return display.join() == kBigFileSize && digest == big.md5;
  });
}

void Md5sum(benchmark::State& state) {
  const BigFile& big = big_file();
  if (!big.error.empty()) {
    state.SkipWithError(big.error.c_str());
    return;
  }
  for (auto _ : state) {
    auto printed = run_capture({"/usr/bin/md5sum", big.file.path()});
    if (!printed || !printed->starts_with(big.md5)) {
      state.SkipWithError(printed ? "md5sum gives another digest" : printed.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBigFileSize));
}

// ---------------------------------------------------------------------------------------------
// The summary: each goal, its figures and whether it is met.

class GoalSummary final : public bench::SummaryReporter {
  void summary() override {
    auto& os = GetOutputStream();
    std::array<char, 240> line{};
    auto print = [&](const char* format, auto... values) {
      std::snprintf(line.data(), line.size(), format, values...);
      os << line.data();
    };
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    os << "\nGoals:\n";
    struct Reading {
      const char* what;
      const char* ours;
      const char* python;
      const char* scan;
      const char* copy;
    };
    for (const Reading& r :
         {Reading{"Swift listing of 10,000 objects", "ReadSwiftListingOurs", "ReadSwiftListingPython",
                  "ScanSwiftListing", "CopySwiftListingRecords"},
          Reading{"notebook page of 1,000 notebooks", "ReadNotebookPageOurs", "ReadNotebookPagePython",
                  "ScanNotebookPage", "CopyNotebookPageRecords"}}) {
      const bench::Figures* mine = find(r.ours);
      if (!mine) continue;
      const double body = mine->counter("body_bytes");
      print("  %s (%.2f MB body):\n", r.what, body / 1e6);
      if (const bench::Figures* python = find(r.python)) {
        const double speedup = python->ms / mine->ms;
        print("    time: ours %.2f ms, json.loads %.2f ms per load: ours %.2fx as fast (goal 3x): %s\n",
              mine->ms, python->ms, speedup, verdict(speedup >= 3));
      }
      const bench::Figures* scan = find(r.scan);
      const bench::Figures* copy = find(r.copy);
      if (scan && copy)
        print(
            "      of which the reader's pass over the body %.2f ms, making the records %.2f ms, the rest "
            "(matching keys, numbers, dates, tags) %.2f ms\n",
            scan->ms, copy->ms, mine->ms - scan->ms - copy->ms);
      const double peak = mine->counter("peak_bytes");
      const double kept = mine->counter("kept_bytes");
      print("    memory: peak %.2f MB allocated while reading = %.2fx the body (goal 2x): %s\n", peak / 1e6,
            peak / body, verdict(peak <= 2 * body));
      print("      of which the records read %.2f MB (%.2fx the body), gone by the end of the read %.2f MB\n",
            kept / 1e6, kept / body, (peak - kept) / 1e6);
    }
    const bench::Figures* md5sum = find("Md5sum");
    for (const auto& [what, name] : {std::pair{"is_sync_with of 1 GiB, static large object", "SyncSlo"},
                                     std::pair{"is_sync_with of 1 GiB, S3 multipart", "SyncS3Multipart"},
                                     std::pair{"is_sync_with of 1 GiB, plain object", "SyncPlain"},
                                     std::pair{"compute_hash of 1 GiB with its events", "ComputeHash"}}) {
      const bench::Figures* mine = find(name);
      if (!mine) continue;
      const double mib_s = kBigFileSize / (1 << 20) / (mine->ms / 1e3);
      print("  %s: %.0f MiB/s", what, mib_s);
      if (md5sum) {
        const double theirs = kBigFileSize / (1 << 20) / (md5sum->ms / 1e3);
        print(", md5sum %.0f MiB/s: %.2fx (goal 0.9x): %s", theirs, mib_s / theirs,
              verdict(mib_s / theirs >= 0.9));
      }
      const double growth = mine->counter("rss_growth");
      print("; resident growth %.2f MiB (goal under 16 MiB): %s; heap peak %.2f MiB\n", growth / (1 << 20),
            verdict(growth < 16 << 20), mine->counter("heap_peak") / (1 << 20));
    }
  }
};

}  // namespace

BENCHMARK(ReadSwiftListingOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadSwiftListingPython)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(ReadNotebookPageOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadNotebookPagePython)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(ScanSwiftListing)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopySwiftListingRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ScanNotebookPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CopyNotebookPageRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SyncSlo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SyncS3Multipart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SyncPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ComputeHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Build the bodies before the first measurement, so that no benchmark's first run pays for them.
  (void)swift_listing();
  (void)notebook_page();
  GoalSummary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
