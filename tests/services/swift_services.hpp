// What the tests of the Swift back end share: the store that ctest started and the objects its own
// clients uploaded (tests/services/swift_data.py), signing in, and back ends on it with the small
// large-object settings of the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/utils/http_client.hpp>

#include "data_testing/memory_data_api.hpp"

namespace zembu_common::data::http::services {

namespace fs = std::filesystem;
namespace client = utils::http_client;

constexpr std::uint64_t kMiB = 1 << 20;

// 127.0.0.1 through a proxy set for the machine would never reach the store.
inline const bool kNoProxy = [] {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  return true;
}();

/// The store and the objects its own clients uploaded, as tests/services/swift_data.py left them.
struct Fixture {
  nlohmann::json json;
  std::string service(const char* key) const { return json["service"][key].get<std::string>(); }
  std::string container() const { return json["container"].get<std::string>(); }
  std::string file(const char* key) const { return json["files"][key]["path"].get<std::string>(); }
  std::uint64_t file_size(const char* key) const { return json["files"][key]["size"].get<std::uint64_t>(); }
};

inline const Fixture& fixture() {
  static const Fixture loaded = [] {
    const char* folder = std::getenv("ZEMBU_SWIFT_DATA");
    std::ifstream in(fs::path(folder ? folder : "") / "fixture.json");
    return Fixture{nlohmann::json::parse(in, nullptr, false)};
  }();
  return loaded;
}

/// The storage URL and token of a tempauth user.
inline std::pair<std::string, std::string> sign_in(const std::string& user, const std::string& key) {
  static std::mutex mutex;
  static std::map<std::string, std::pair<std::string, std::string>> signed_in;
  const std::lock_guard lock(mutex);
  if (auto known = signed_in.find(user); known != signed_in.end()) return known->second;
  auto answer =
      client::HttpClient::make()->send({.method = "GET",
                                        .url = fixture().service("swift_auth_url"),
                                        .headers = {{.name = "X-Auth-User", .value = user},
                                                    {.name = "X-Auth-Key", .value = key, .sensitive = true}}},
                                       {.accepted = client::bound::kRecord});
  EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : answer.error().message);
  if (!answer) return {};
  return signed_in[user] = {std::string(answer->header("X-Storage-Url").value_or("")),
                            std::string(answer->header("X-Auth-Token").value_or(""))};
}

/// The small large-object settings of the tests: segments of 5 MiB above 12 MiB.
inline api::LargeObjectConfig small_segments() {
  return {.max_segments = 10000, .threshold = 12 * kMiB, .segment_size = 5 * kMiB};
}

/// A back end on `url` with `token`, retrying as the program does unless told otherwise.
inline HttpDataApi swift_at(const std::string& url, std::optional<std::string> token, bool retries = true) {
  ai::dez::SwiftDataCredentials credentials{.url = utils::http::Url::parse(url).value()};
  if (token) credentials.token = utils::secret::Secret::from(std::move(*token));
  auto store = HttpDataApi::new_(std::move(credentials), 5 * kMiB).with_large_object_config(small_segments());
  if (!retries) return store;
  return std::move(store).with_retry_policy({.retries = 5, .delay = std::chrono::milliseconds(1000)});
}

inline HttpDataApi swift_store() {
  auto [url, token] = sign_in(fixture().service("swift_user"), fixture().service("swift_key"));
  return swift_at(url, token);
}

/// The kind's name of a failed result, or "ok".
template <class T>
std::string kind_of(const api::Result<T>& result) {
  if (result) return "ok";
  return std::visit([](const auto& kind) { return std::string(kind.name); }, result.error().kind);
}

inline std::string contents(const api::DataApi& store, std::string_view container, std::string_view object) {
  auto download = store.download(container, object);
  if (!download) return "error: " + download.error().text();
  auto bytes = testing::read_download(std::move(*download));
  return bytes ? *bytes : "error: " + bytes.error().text();
}

inline std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

}  // namespace zembu_common::data::http::services
