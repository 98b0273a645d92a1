// One platform operation through the operation frame, as a command runs it at the default log level
// (info: the frame's debug events are not written): `list_images` answered over gRPC by the fake
// platform with a list of 10,000 images, about 2.9 MB on the wire. The answer is scripted as the
// bytes our encoder gives, so the server only sends them. Each call gets a channel of its own,
// connected while the clock is stopped: the channel's limit of five calls a second would otherwise
// time the limiter.
//
//   build/bench/frame_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fake_platform/fake_platform.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/image.hpp>
#include <zembu_common/log/subscriber.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/wire.hpp>

namespace {

using fake_platform::FakePlatform;
using fake_platform::Side;
using zembu_common::ai::dez::DezClient;
using zembu_common::utils::http::Url;
namespace v1 = zembu_grpc::ai::v1;

constexpr int kImages = 10'000;

/// The program's log file at its default level, its lines dropped.
class DroppedLines final : public zembu_common::log::LineWriter {
 public:
  void write(std::string_view) override {}
};

/// A list of `count` images shaped like the platform's catalogue.
v1::ImageList image_list(int count) {
  v1::ImageList list;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    list.items.push_back(v1::Image{
        .created_at = "2024-03-01T10:00:00.000000Z",
        .description = "A ready-to-use training environment, number " + n,
        .id = "00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n,
        .licensing = "free",
        .logo_url = "https://cdn.example.invalid/logos/" + n + ".png",
        .name = "partner/image-" + n,
        .partner_id = "11111111-2222-4333-8444-555555555555",
        .source = "registry.example.invalid/partner/image-" + n,
        .updated_at = "2024-03-02T11:30:00.000000Z",
        .uuid = "22222222-0000-4000-8000-" + std::string(12 - n.size(), '0') + n,
    });
  }
  return list;
}

Url url(const std::string& text) {
  return *Url::parse(text);
}

void ListImagesOverGrpc(benchmark::State& state) {
  setenv("no_proxy", "*", 1);
  auto fake = FakePlatform::start();
  if (!fake) return state.SkipWithError(fake.error().c_str());
  const std::string reply =
      zembu_common::utils::text::base64(zembu_grpc::encode_to_string(image_list(kImages)));
  if (!fake->script({{"kind", "grpc"},
                     {"match", {{"method", "/ai.v1.ImageService/ImageList"}}},
                     {"answer", {{"raw_base64", reply}}},
                     {"times", 0}}))
    return state.SkipWithError("the fake platform refused the script");
  const zembu_common::log::ScopedSubscriber log(std::make_unique<DroppedLines>(), {});
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<DezClient> client =
        DezClient::make(url(fake->url(Side::http)), url(fake->url(Side::ws)), std::nullopt,
                        zembu_common::utils::http::UserAgent("zembu", "bench"), "p1",
                        url(fake->url(Side::grpc)), std::nullopt);
    client->set_access_token(zembu_common::utils::secret::Secret::from("tok"));
    state.ResumeTiming();
    auto page = zembu_common::ai::dez::list_images(*client);
    if (!page || page->items.size() != kImages) return state.SkipWithError("the list did not arrive whole");
    benchmark::DoNotOptimize(page);
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
  state.counters["wire_MB"] = static_cast<double>(reply.size()) * 3 / 4 / 1e6;
}

}  // namespace

BENCHMARK(ListImagesOverGrpc)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK_MAIN();
