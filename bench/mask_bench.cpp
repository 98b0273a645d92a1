// The masking of registered secrets: a text of 64 KiB or 30 MiB masked with 1, 20 or 10,000 values
// registered, as every line and refused answer the run shows is masked.
//
//   build/bench/mask_bench
//   build/bench/mask_bench --benchmark_filter='/65536'   (the 64 KiB texts only)
//
// The texts: lower-case letters and blanks; escaped backslashes ("\\" again and again), as a JSON
// answer quoting a path of Windows or a regular expression holds them; "\u" escapes of a letter
// past ASCII; near-misses, the first registered value again and again with its last byte changed,
// which walks the matcher deep into a value at every place; percent-encoding of every byte, mixed
// case; character references of every kind; and the deepest compositions, percent-encoding twice
// over JSON escapes twice, each view of them three layers deep; runs of 30 backslashes before each
// letter, as a path quoted by layer after layer of JSON holds them; JSON quoting JSON quoting JSON,
// a gateway's refusal quoting an upstream's, with a Windows path and an accented name. Answer times what the
// lines of a refused answer of 30 MiB cost: at the default level its failure line with one value registered,
// at -vvv also its debug line, with 20. The values are registered
// before the timing, as a run registers them once; Register times that too, the values of a
// `notebook run` with 10,000 environment values and the one short refusal it then shows.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/util.hpp>

namespace {

namespace log = zembu_common::log;

constexpr std::size_t kSmall = std::size_t{64} << 10;
constexpr std::size_t kLarge = std::size_t{30} << 20;

/// `count` values of 16 to 31 letters and digits, the same ones every time.
std::vector<std::string> values(std::size_t count) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t state = 0x9E3779B97F4A7C15;
  const auto next = [&] {
    state = state * 6364136223846793005 + 1442695040888963407;
    return static_cast<std::size_t>(state >> 33);
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string value(16 + next() % 16, ' ');
    for (char& c : value) c = kAlphabet[next() % kAlphabet.size()];
    out.push_back(std::move(value));
  }
  return out;
}

enum class Kind {
  Letters,
  Backslashes,
  UnicodeEscapes,
  NearMisses,
  Percent,
  References,
  Deepest,
  BackslashRuns,
  QuotingJson
};

/// `text` as a JSON string, as a writer that escapes only what it must writes it.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string text(Kind kind, std::size_t size) {
  std::string unit;
  switch (kind) {
    case Kind::Letters:
      unit = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
      break;
    case Kind::Backslashes:
      unit = R"(\\)";
      break;
    case Kind::UnicodeEscapes:
      unit = R"(\u00e4)";
      break;
    case Kind::NearMisses:
      unit = values(1).front();
      unit.back() = unit.back() == '#' ? '%' : '#';
      unit += ' ';
      break;
    case Kind::Percent:
      unit = "%2F%5c%22a%C3%A4%20";
      break;
    case Kind::References:
      unit = "&amp;&eacute;&#34;&#x00000041;&nbsp;";
      break;
    case Kind::Deepest:
      unit = "%255C%255C%255C%2522";
      break;
    case Kind::BackslashRuns:
      for (char letter = 'a'; letter <= 'z'; ++letter) unit += std::string(30, '\\') + letter;
      break;
    case Kind::QuotingJson: {
      // A gateway's refusal quoting an upstream's, which quotes a service's written ASCII-only.
      const std::string service =
          R"({"error":"no such file","path":"C:\\Users\\Jos\u00e9\\data\\train.csv","owner":"Jos\u00e9 M\u00fcller"})";
      const std::string upstream =
          R"({"error":"upstream refused","upstream":)" + json_string("service said: " + service) + "}";
      unit = R"({"detail":)" + json_string("gateway: " + upstream) + "},";
      break;
    }
  }
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

void register_values(std::size_t count) {
  log::forget_secrets();
  for (const std::string& value : values(count)) log::register_secret(value);
}

void Mask(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto kind = static_cast<Kind>(state.range(1));
  const auto size = static_cast<std::size_t>(state.range(2));
  register_values(count);
  const std::string input = text(kind, size);
  benchmark::DoNotOptimize(log::mask_registered("warm up"));
  for (auto _ : state) benchmark::DoNotOptimize(log::mask_registered(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  log::forget_secrets();
}

/// 10,000 values registered and a short refusal masked, as a `notebook run` with as many
/// environment values that is refused.
void Register(benchmark::State& state) {
  const std::vector<std::string> all = values(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    log::forget_secrets();
    for (const std::string& value : all) log::register_secret(value);
    benchmark::DoNotOptimize(log::mask_registered(R"(refused: {"detail":"invalid environment value"})"));
  }
  log::forget_secrets();
}

/// A refused JSON answer of about `size` bytes: records of prose, a quoted path and a name past
/// ASCII; `quoting`, each record's note quotes an upstream JSON answer, whose escapes read once
/// show escapes again.
std::string answer(std::size_t size, bool quoting) {
  const std::string record =
      quoting
          ? R"({"name":"lorem ipsum dolor","path":"C:\\data\\set","note":"upstream: {\"error\":\"caf\\u00e9 \\\"ok\\\"\"}"},)"
          : R"({"name":"lorem ipsum dolor","path":"C:\\data\\set","note":"caf\u00e9 \"ok\""},)";
  std::string out = R"({"detail":"refused","items":[)";
  out.reserve(size + record.size());
  while (out.size() < size) out += record;
  out.back() = ']';
  out += '}';
  return out;
}

/// The lines of a refused answer: at the default level (0) its failure line with one value
/// registered; at -vvv (3) also the debug line of its body, with 20; its records quoting upstream
/// answers or not.
void Answer(benchmark::State& state) {
  const bool verbose = state.range(0) == 3;
  register_values(verbose ? 20 : 1);
  const std::string body = answer(kLarge, state.range(1) != 0);
  for (auto _ : state) {
    // Each iteration a new answer: the values registered again, so that no judgement is kept.
    state.PauseTiming();
    register_values(verbose ? 20 : 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(zembu_common::utils::util::shown_body(body));
    if (verbose) benchmark::DoNotOptimize(zembu_common::utils::util::logged_body(body));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  log::forget_secrets();
}

void cases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"values", "text", "bytes"});
  for (const std::int64_t count : {1, 20, 10000})
    for (const std::int64_t kind : {0, 1, 2, 3, 4, 5, 6, 7, 8})
      for (const auto size : {kSmall, kLarge}) bench->Args({count, kind, static_cast<std::int64_t>(size)});
}

}  // namespace

// text: 0 letters, 1 backslashes, 2 "\u" escapes, 3 near-misses, 4 percent-encoding, 5 references,
// 6 the deepest compositions, 7 runs of backslashes, 8 JSON quoting JSON quoting JSON. A 30 MiB text is
// masked a few times only.
BENCHMARK(Mask)->Apply(cases)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Answer)
    ->ArgNames({"level", "quoting"})
    ->ArgsProduct({{0, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Register)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
