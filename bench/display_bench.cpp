// Tables and descriptions of jobs through the printer's renderer, side by side with column(1)
// aligning the same cells, in one run; a summary of the ratios follows the results.
//
//   build/bench/display_bench
//
// The table has the job list's columns, named explicitly so the cells measured do not depend on
// what the default columns are. column(1) runs as a child process fed the cells as TSV on its
// standard input, its output drained from a pipe; it runs once in the C locale and once in UTF-8.
// Memory is counted by the global operator new of this program (heap.cpp): the bytes live at the peak of one
// chunk's rendering, the printer's chunk being 100 rows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <descriptor/describe.hpp>
#include <expected>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/display.hpp>

#include "heap.hpp"
#include "summary.hpp"

extern char** environ;

namespace {

using bench::heap_use;
namespace v1 = zembu_grpc::ai::v1;
using v1::job_state::JobState;

constexpr std::size_t kTableRows = 10000;
constexpr std::size_t kDescriptions = 1000;

/// The job list's columns.
const std::vector<std::string> kColumns = {"id",  "spec.name",  "status.state",
                                           "age", "spec.image", "status.url"};

// ---------------------------------------------------------------------------------------------
// Jobs

std::string rfc3339(std::chrono::system_clock::time_point at) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
  std::time_t seconds = micros / 1000000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 40> text{};
  std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text.data() + n, text.size() - n, ".%06lldZ", static_cast<long long>(micros % 1000000));
  return text.data();
}

bool has_ended(JobState state) {
  return state == JobState::DONE || state == JobState::FAILED || state == JobState::ERROR ||
         state == JobState::INTERRUPTED;
}

/// Jobs of several users and teams created over the last six weeks, in every state a list shows
/// often; those still alive have a URL.
std::vector<v1::Job> make_jobs(std::size_t count) {
  static constexpr std::array kKinds = {"train", "finetune", "eval", "sweep", "preprocess", "serve-test"};
  static constexpr std::array kModels = {"resnet50",      "bert-base-multilingual", "vit-l16",
                                         "seg-unet",      "speech-small",           "detector-v8x",
                                         "lm-7b-instruct"};
  static constexpr std::array kImages = {
      "registry.example.org/vision/trainer:2.4.1", "registry.example.org/nlp/finetune:2024.11-gpu",
      "images.example.org/frameworks/torch:2.3.1-cuda12.1-py311",
      "images.example.org/frameworks/tensorflow:2.15-gpu",
      "registry.example.org/research/experimental-speech-pipeline:nightly"};
  static constexpr std::array kStates = {JobState::RUNNING,     JobState::RUNNING,   JobState::DONE,
                                         JobState::DONE,        JobState::DONE,      JobState::FAILED,
                                         JobState::QUEUED,      JobState::PENDING,   JobState::INITIALIZING,
                                         JobState::INTERRUPTED, JobState::TIMEOUT,   JobState::SYNC_FAILED,
                                         JobState::ERROR,       JobState::FINALIZING};
  std::mt19937_64 random(42);
  auto pick = [&](const auto& from) { return from[random() % from.size()]; };
  const auto now = std::chrono::system_clock::now();
  std::vector<v1::Job> jobs;
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::array<char, 40> id{};
    std::snprintf(id.data(), id.size(), "%08llx-%04llx-4%03llx-%04llx-%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffff),
                  static_cast<unsigned long long>(random() & 0xffff),
                  static_cast<unsigned long long>(random() & 0xfff),
                  static_cast<unsigned long long>((random() & 0x3fff) | 0x8000),
                  static_cast<unsigned long long>(random() & 0xffffffffffff));
    // From half a minute to six weeks old, so the ages show seconds, minutes, hours and days.
    auto created = now - std::chrono::seconds(30 + random() % (42 * 86400));
    JobState state = pick(kStates);
    std::string n = std::to_string(i);

    v1::Job job;
    job.id = id.data();
    job.created_at = rfc3339(created);
    job.updated_at = rfc3339(created + std::chrono::seconds(random() % 7200));
    job.user = "user-" + std::to_string(random() % 40) + "@example.org";

    v1::JobSpec spec;
    spec.name = std::string(pick(kKinds)) + "-" + pick(kModels) + "-" + n;
    spec.image = pick(kImages);
    spec.command = {"python", "train.py", "--epochs", std::to_string(1 + random() % 50), "--lr", "0.001"};
    spec.env_vars = {{"MODE", "train"}, {"SEED", n}, {"DATA", "/workspace/data"}};
    spec.labels = {{"team", "vision"}, {"run", n}};
    spec.resources = v1::Resources{.cpu = 8, .flavor = "ai1-1-gpu", .gpu = 1, .memory = 45ull << 30};
    spec.timeout = 86400;
    v1::Volume volume;
    volume.mount_path = "/workspace/data";
    volume.prefix = "datasets/" + n;
    spec.volumes = {volume};
    job.spec = std::move(spec);

    v1::JobStatus status;
    status.state = state;
    status.duration = static_cast<std::int64_t>(random() % 90000);
    status.ip = "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
    if (!has_ended(state)) status.url = "https://" + job.id + ".job.ai.example.org";
    status.history = {{rfc3339(created + std::chrono::seconds(1)), JobState::QUEUED},
                      {rfc3339(created + std::chrono::seconds(40)), JobState::RUNNING}};
    if (state != JobState::RUNNING)
      status.history.push_back({rfc3339(created + std::chrono::seconds(3600)), state});
    job.status = std::move(status);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

const std::vector<v1::Job>& jobs() {
  static const std::vector<v1::Job> all = make_jobs(kTableRows);
  return all;
}

using JobDescribe = descriptor::Describe<v1::Job>;

std::string heading(const std::string& key) {
  return JobDescribe::header_name(key).value_or(descriptor::upper_snake_case(key));
}

/// The table's cells, row-major, as the table writer receives them.
const std::vector<std::string>& cells() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    out.reserve(kColumns.size() * kTableRows);
    for (const auto& job : jobs())
      for (const auto& key : kColumns) out.push_back(JobDescribe::to_field(job, key));
    return out;
  }();
  return all;
}

/// The headings and cells as TSV, a line per row.
const std::string& tsv() {
  static const std::string text = [] {
    std::string out;
    auto line = [&](auto cell_of) {
      for (std::size_t j = 0; j < kColumns.size(); ++j) {
        if (j) out += '\t';
        out += cell_of(j);
      }
      out += '\n';
    };
    line([](std::size_t j) { return heading(kColumns[j]); });
    for (std::size_t r = 0; r < kTableRows; ++r)
      line([&](std::size_t j) -> const std::string& { return cells()[r * kColumns.size() + j]; });
    return out;
  }();
  return text;
}

/// A writer that keeps nothing, as a terminal writer keeps nothing once its bytes are out.
class CountingWriter final : public descriptor::Writer {
 public:
  descriptor::Result write(std::string_view text) override {
    bytes_ += text.size();
    return {};
  }
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The table, ours

void TableOurs(benchmark::State& state) {
  const auto& items = jobs();
  std::size_t bytes = 0;
  for (auto _ : state) {
    descriptor::StringWriter out;
    if (!descriptor::Describer::describe_list_with_header(items, kColumns, out, {}))
      state.SkipWithError("the table could not be written");
    bytes = out.text().size();
    benchmark::DoNotOptimize(out.text().data());
  }
  state.counters["rows"] = static_cast<double>(items.size());
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

/// The printer's own writer (escape sequences kept, or removed as for --no-color), on /dev/null.
void TablePrinterStream(benchmark::State& state) {
  const bool colour = state.range(0) != 0;
  std::FILE* sink = std::fopen("/dev/null", "w");
  if (!sink) {
    state.SkipWithError("/dev/null does not open");
    return;
  }
  for (auto _ : state) {
    zembu::utils::ui::printer::PrinterStream out(sink, colour);
    if (!descriptor::Describer::describe_list_with_header(jobs(), kColumns, out, {}))
      state.SkipWithError("the table could not be written");
  }
  std::fclose(sink);
  state.SetLabel(colour ? "colour" : "no colour");
}

/// The cells alone: every to_field of the table.
void TableCells(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::string> out;
    out.reserve(kColumns.size() * kTableRows);
    for (const auto& job : jobs())
      for (const auto& key : kColumns) out.push_back(JobDescribe::to_field(job, key));
    benchmark::DoNotOptimize(out.data());
  }
}

/// The layout alone: widths, padding and writes of cells already made.
void TableLayout(benchmark::State& state) {
  std::vector<std::string> headings;
  for (const auto& key : kColumns) headings.push_back(heading(key));
  const auto& all = cells();
  for (auto _ : state) {
    descriptor::StringWriter out;
    if (!descriptor::detail::write_table(headings, all, kTableRows, out, 0, true))
      state.SkipWithError("the table could not be written");
    benchmark::DoNotOptimize(out.text().data());
  }
}

/// What the job list's computed cells cost per table: the age read from the creation date against
/// the clock, and the state as its coloured name.
void AgeAndStateCells(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& job : jobs()) {
      auto age = zembu_grpc::display::AgeEntity::from(job, zembu_grpc::display::now());
      auto coloured = descriptor::to_field(
          zembu_grpc::display::color_status_from_job_state(static_cast<std::int32_t>(job.status->state)), "");
      benchmark::DoNotOptimize(age.age.data());
      benchmark::DoNotOptimize(coloured.data());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The table, column(1)

/// Runs `argv` with `environment`, `input` on its standard input and its standard output drained;
/// the number of bytes it printed, or what went wrong.
std::expected<std::size_t, std::string> run_filter(const std::vector<const char*>& argv,
                                                   const std::vector<const char*>& environment,
                                                   std::string_view input) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return std::unexpected(std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()),
                             const_cast<char* const*>(environment.data()));
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    return std::unexpected(std::string(argv[0]) + ": " + std::strerror(spawned));
  }

  // Writing and reading interleave, so that neither side waits on a full pipe.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0, printed = 0;
  std::array<char, 65536> buffer;
  bool input_open = true, output_open = true;
  if (input.empty()) {
    close(in[1]);
    input_open = false;
  }
  while (output_open) {
    std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {input_open ? in[1] : -1, POLLOUT, 0}}};
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (input_open && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN) || written == input.size()) {
        close(in[1]);
        input_open = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(out[0], buffer.data(), buffer.size());
      if (n > 0)
        printed += static_cast<std::size_t>(n);
      else if (n == 0 || errno != EAGAIN)
        output_open = false;
    }
  }
  if (input_open) close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(std::string(argv[0]) + " failed (status " + std::to_string(status) + ")");
  return printed;
}

/// The process environment with LC_ALL set to `locale`.
struct Environment {
  std::vector<std::string> texts;
  std::vector<const char*> pointers;
  explicit Environment(std::string_view locale) {
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("LC_ALL=")) texts.emplace_back(*e);
    texts.push_back("LC_ALL=" + std::string(locale));
    for (const auto& t : texts) pointers.push_back(t.c_str());
    pointers.push_back(nullptr);
  }
};

void ColumnRun(benchmark::State& state, std::string_view locale, std::string_view input) {
  const Environment environment(locale);
  const std::vector<const char*> argv = {"column", "-t", "-s", "\t", nullptr};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto printed = run_filter(argv, environment.pointers, input);
    if (!printed) {
      state.SkipWithError((printed.error() + " (column is in the package bsdextrautils)").c_str());
      break;
    }
    bytes = *printed;
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

void TableColumn(benchmark::State& state, const char* locale) {
  ColumnRun(state, locale, tsv());
}

/// column(1) on a one-cell table: the share of its time that is starting a process.
void ColumnStartup(benchmark::State& state, const char* locale) {
  ColumnRun(state, locale, "x\n");
}

// ---------------------------------------------------------------------------------------------
// Descriptions

void DescriptionsOurs(benchmark::State& state) {
  const std::span<const v1::Job> items(jobs().data(), kDescriptions);
  std::size_t bytes = 0;
  for (auto _ : state) {
    descriptor::StringWriter out;
    for (const auto& job : items)
      if (!descriptor::Describer::describe_object(job, out, {})) state.SkipWithError("a description failed");
    bytes = out.text().size();
    benchmark::DoNotOptimize(out.text().data());
  }
  state.counters["items"] = static_cast<double>(items.size());
  state.counters["out_bytes"] = static_cast<double>(bytes);
}

// ---------------------------------------------------------------------------------------------
// Memory

/// One chunk of `range(0)` rows, as the printer prints a stream: its time, and the heap it needs.
/// peak_bytes is with a writer that keeps nothing (the terminal's case), peak_string_bytes with a
/// string writer that also holds the output.
void TableChunk(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::vector<v1::Job> chunk(jobs().begin(), jobs().begin() + static_cast<std::ptrdiff_t>(rows));
  for (auto _ : state) {
    CountingWriter out;
    if (!descriptor::Describer::describe_list_with_header(chunk, kColumns, out, {}))
      state.SkipWithError("the table could not be written");
    benchmark::DoNotOptimize(out.bytes());
  }
  CountingWriter counting;
  auto use = heap_use(
      [&] { (void)descriptor::Describer::describe_list_with_header(chunk, kColumns, counting, {}); });
  descriptor::StringWriter string;
  auto with_text =
      heap_use([&] { (void)descriptor::Describer::describe_list_with_header(chunk, kColumns, string, {}); });
  std::size_t cell_bytes = 0;
  for (std::size_t i = 0; i < rows * kColumns.size(); ++i) cell_bytes += cells()[i].size();
  const double cell_count = static_cast<double>(rows * kColumns.size());
  state.counters["cells"] = cell_count;
  state.counters["cell_bytes"] = static_cast<double>(cell_bytes);
  state.counters["out_bytes"] = static_cast<double>(counting.bytes());
  state.counters["allocs"] = static_cast<double>(use.allocations);
  state.counters["peak_bytes"] = static_cast<double>(use.peak);
  state.counters["peak_per_cell"] = static_cast<double>(use.peak) / cell_count;
  state.counters["peak_string_bytes"] = static_cast<double>(with_text.peak);
}

/// The full key list of an image version: one copy of the cached list.
void ImageVersionHeaders(benchmark::State& state) {
  using D = descriptor::Describe<v1::ImageVersion>;
  for (auto _ : state) benchmark::DoNotOptimize(D::headers());
  auto keys = D::headers();
  auto use = heap_use([] { benchmark::DoNotOptimize(D::headers()); });
  // One copy is a block for the list and one for each key longer than a string holds inline.
  std::size_t long_keys = 0;
  for (const auto& k : keys) long_keys += k.size() > std::string().capacity() ? 1 : 0;
  state.counters["keys"] = static_cast<double>(keys.size());
  state.counters["long_keys"] = static_cast<double>(long_keys);
  state.counters["allocs"] = static_cast<double>(use.allocations);
}

// ---------------------------------------------------------------------------------------------
// The summary: our table's time against column's.

class TableSummary final : public bench::SummaryReporter {
  void summary() override {
    auto time = [&](const std::string& name) -> std::optional<double> {
      const bench::Figures* f = find(name);
      return f ? std::optional(f->ms) : std::nullopt;
    };
    auto& os = GetOutputStream();
    std::array<char, 160> line{};
    std::vector<std::pair<std::string, std::string>> ours = {
        {"TableOurs", "string writer"},
        {"TablePrinterStream/1", "printer stream, colour"},
        {"TablePrinterStream/0", "printer stream, no colour"}};
    bool header = false;
    for (const char* locale : {"C", "UTF8"}) {
      auto theirs = time(std::string("TableColumn/") + locale);
      if (!theirs) continue;
      for (const auto& [name, what] : ours) {
        auto mine = time(name);
        if (!mine) continue;
        if (!std::exchange(header, true))
          os << "\nTable of " << kTableRows << " jobs, real time (goal: ours at most 1.0x column -t):\n";
        std::snprintf(line.data(), line.size(),
                      "  ours (%s) %.2f ms / column -t (LC_ALL %s) %.2f ms = %.2fx\n", what.c_str(), *mine,
                      locale, *theirs, *mine / *theirs);
        os << line.data();
      }
    }
  }
};

}  // namespace

BENCHMARK(TableOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TablePrinterStream)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(TableColumn, C, "C")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(TableColumn, UTF8, "C.UTF-8")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ColumnStartup, C, "C")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TableCells)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TableLayout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AgeAndStateCells)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DescriptionsOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TableChunk)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ImageVersionHeaders)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv) {
  // A filter that exits early must not end this program with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Build the data before the first measurement, so that no benchmark's first run pays for it.
  (void)tsv();
  TableSummary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
