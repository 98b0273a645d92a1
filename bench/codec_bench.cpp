// Our wire codec against the protoc-generated classes, and our JSON reader and writer against a
// DOM library, on the same job lists.
//
//   build/bench/codec_bench --benchmark_counters_tabular=true
#include <ai/v1/job.pb.h>
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/wire.hpp>

namespace {

namespace v1 = zembu_grpc::ai::v1;

/// A job list shaped like the platform's answers: specs with commands, variables, labels,
/// resources and volumes, statuses with a history.
v1::JobList make_jobs(int count) {
  // Nothing here is random or read from the clock: each field is fixed or derived from the index,
  // so a given count yields the same list on every run.
  v1::JobList list;
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    v1::Job job;
    // Zeros pad the index to 12 characters, so job 42 ends in ten zeros and 42. The min keeps the
    // unsigned subtraction from wrapping if the index ever had more than 12 digits.
    job.id = "0b2c6a3e-6f1d-4f0e-9d1b-" + std::string(12 - std::min<std::size_t>(12, n.size()), '0') + n;
    job.created_at = "2026-11-02T10:15:30.123456Z";
    job.updated_at = "2026-11-02T11:15:30.654321Z";
    job.user = "user-" + n + "@example.org";
    v1::JobSpec spec;
    spec.command = {"python", "train.py", "--epochs", "20", "--lr", "0.001"};
    spec.image = "registry.example.org/team/trainer:1." + n;
    spec.name = "training-run-" + n;
    spec.env_vars = {{"MODE", "train"}, {"SEED", n}, {"DATA", "/workspace/data"}};
    spec.labels = {{"team", "vision"}, {"run", n}};
    // The ull suffix matters: 45 << 30 does not fit in a 32-bit int. The value is 45 GiB in bytes.
    spec.resources = v1::Resources{.cpu = 8, .flavor = "ai1-1-gpu", .gpu = 1, .memory = 45ull << 30};
    spec.timeout = 86400;
    v1::Volume volume;
    volume.mount_path = "/workspace/data";
    volume.prefix = "datasets/" + n;
    spec.volumes = {volume};
    job.spec = std::move(spec);
    v1::JobStatus status;
    status.state = v1::job_state::JobState::RUNNING;
    status.duration = 3600 + i;
    // The remainder keeps the last octet within 0 to 249, so addresses repeat every 250 jobs: job
    // 250 gets the address of job 0.
    status.ip = "10.0.0." + std::to_string(i % 250);
    // Reads job.id, so the id must be set before this point.
    status.url = "https://" + job.id + ".job.example.org";
    status.history = {{"2026-11-02T10:15:31Z", v1::job_state::JobState::QUEUED},
                      {"2026-11-02T10:16:02Z", v1::job_state::JobState::RUNNING}};
    job.status = std::move(status);
    list.items.push_back(std::move(job));
  }
  list.metadata =
      v1::PaginatedMetadata{.current_page = 1, .page_count = 1, .total = static_cast<std::uint32_t>(count)};
  return list;
}

const std::string& wire_bytes() {
  // Encoded once by our own encoder and then shared, so both codecs work on identical bytes.
  static const std::string bytes = zembu_grpc::encode_to_string(make_jobs(1000));
  return bytes;
}

void WireDecodeOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zembu_grpc::decode_message<v1::JobList>(wire_bytes()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(wire_bytes().size()));
}

void WireDecodeLibprotobuf(benchmark::State& state) {
  // The message is constructed inside the loop, so every parse fills a fresh object and its
  // construction and destruction are timed, as they are for the temporary result in
  // WireDecodeOurs.
  for (auto _ : state) {
    ::ai::v1::JobList list;
    benchmark::DoNotOptimize(list.ParseFromString(wire_bytes()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(wire_bytes().size()));
}

void WireEncodeOurs(benchmark::State& state) {
  // Decoding happens before the loop, which leaves only the encoding in the measured time.
  auto list = zembu_grpc::decode_message<v1::JobList>(wire_bytes()).value();
  for (auto _ : state) benchmark::DoNotOptimize(zembu_grpc::encode_to_string(list));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(wire_bytes().size()));
}

void WireEncodeLibprotobuf(benchmark::State& state) {
  ::ai::v1::JobList list;
  list.ParseFromString(wire_bytes());
  for (auto _ : state) benchmark::DoNotOptimize(list.SerializeAsString());
  // The rate uses the size of the shared input, not of this encoder's output, so the ratio of the
  // two encoders' rates is the ratio of their times.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(wire_bytes().size()));
}

const std::string& json_text() {
  // Only the items are written, so the text is a top-level array that reads back as a vector of
  // jobs. It holds 10000 jobs against 1000 in the wire data, so compare JSON and wire results by
  // rate, not by time.
  static const std::string text = zembu_grpc::json::to_json(make_jobs(10000).items).value();
  return text;
}

void JsonReadOurs(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(zembu_grpc::json::from_json<std::vector<v1::Job>>(json_text()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json_text().size()));
}

void JsonReadNlohmann(benchmark::State& state) {
  // This builds a generic DOM, while JsonReadOurs fills typed jobs directly.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(json_text()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json_text().size()));
}

void JsonWriteOurs(benchmark::State& state) {
  auto jobs = zembu_grpc::json::from_json<std::vector<v1::Job>>(json_text()).value();
  for (auto _ : state) benchmark::DoNotOptimize(zembu_grpc::json::to_json(jobs));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json_text().size()));
}

void JsonWriteNlohmann(benchmark::State& state) {
  auto dom = nlohmann::json::parse(json_text());
  // Without arguments dump writes compact text, with no indentation.
  for (auto _ : state) benchmark::DoNotOptimize(dom.dump());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json_text().size()));
}

}  // namespace

BENCHMARK(WireDecodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(WireDecodeLibprotobuf)->Unit(benchmark::kMillisecond);
BENCHMARK(WireEncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(WireEncodeLibprotobuf)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonReadNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonWriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonWriteNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
