// The fake platform for the tests of the platform operations: one server for the suite, a clean
// slate per test, clients with and without gRPC, and the operations' own debug events.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <expected>
#include <fake_platform/fake_platform.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_testing/log_capture.hpp>

namespace zembu::testing {

/// Captures the log at debug level, as JSON lines.
inline CapturedLog debug_log() {
  return CapturedLog({.json = true, .max_level = zembu_common::log::Level::Debug});
}

/// Query pairs, decoded, in order.
using Pairs = std::vector<std::pair<std::string, std::string>>;

/// A failure as the tables show it: the body of an answer that did not decode, or "error: " and
/// the error's text.
inline std::string failure(const zembu_common::ai::error::Error& error) {
  if (const auto* undecoded =
          std::get_if<zembu_common::ai::error::Error::DeserializeWithContent>(&error.kind))
    return "undecodable: " + undecoded->content;
  return "error: " + error.text();
}
/// What the caller got of an operation without a result, as one comparable text.
inline std::string outcome(const std::expected<void, zembu_common::ai::error::Error>& result) {
  return result ? "done" : failure(result.error());
}
/// What the caller got, as one comparable text: the result as `show` writes it, or its failure.
template <class T, class Show>
std::string outcome(const std::expected<T, zembu_common::ai::error::Error>& result, Show&& show) {
  return result ? show(*result) : failure(result.error());
}
/// A page's ids and its page count: "page a b of 3".
template <class T>
std::string page_ids(
    const std::expected<zembu_common::model::utils::Page<T>, zembu_common::ai::error::Error>& page) {
  return outcome(page, [](const zembu_common::model::utils::Page<T>& p) {
    std::string ids = "page";
    for (const T& item : p.items) ids += " " + item.id;
    return ids + " of " + std::to_string(p.metadata.page_count);
  });
}

/// One operation on both roads: what it sends, what it logs and what the caller gets.
struct OperationCase {
  const char* name;
  /// Runs the operation; what the caller got as one comparable text ("error: " and the text).
  std::function<std::string(const zembu_common::ai::dez::DezClient&)> call;
  std::string grpc_method;
  nlohmann::json grpc_request;  // as the platform read it: proto names, defaults left out
  nlohmann::json grpc_answer;   // the answer message
  std::string grpc_event;       // the start of the success event; empty: nothing is logged
  std::string grpc_outcome;
  const char* rest_method;
  const char* rest_path;  // raw, percent-encoding included
  Pairs rest_query;
  nlohmann::json rest_body;    // null: none
  nlohmann::json rest_answer;  // null: 204 without a body
  std::string failure_event;   // the gRPC-failure event's fixed text
  std::string rest_event;
  std::string rest_outcome;
  const char* refusal = "NOT_FOUND";  // the status that sends the operation to REST
};

class OperationsTest : public ::testing::Test {
 protected:
  using DezClient = zembu_common::ai::dez::DezClient;

  static void SetUpTestSuite() {
    setenv("no_proxy", "*", 1);
    fake_.emplace(fake_platform::FakePlatform::start_for_suite());
  }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override { ASSERT_TRUE(fake_->reset()); }
  void TearDown() override { EXPECT_EQ(fake_->problems(), ""); }

  /// A client on the fake platform with the token when given, and its gRPC channel when `grpc`.
  static DezClient client(bool grpc, std::optional<std::string> token = "tok") {
    using zembu_common::utils::http::Url;
    std::optional<Url> grpc_url;
    if (grpc) grpc_url = *Url::parse(fake_->url(fake_platform::Side::grpc));
    DezClient c = DezClient::make(
        *Url::parse(fake_->url(fake_platform::Side::http)), *Url::parse(fake_->url(fake_platform::Side::ws)),
        std::nullopt, zembu_common::utils::http::UserAgent("zembu", "3.34.0"), "p1", grpc_url, std::nullopt);
    if (token) c.set_access_token(zembu_common::utils::secret::Secret::from(*token));
    return c;
  }

  static void script(const nlohmann::json& spec) {
    auto id = fake_->script(spec);
    ASSERT_TRUE(id) << id.error();
  }
  static void script_grpc(std::string_view method, const nlohmann::json& answer) {
    script({{"kind", "grpc"}, {"match", {{"method", method}}}, {"answer", answer}});
  }
  static void script_grpc_status(std::string_view method, std::string_view code) {
    script_grpc(method, {{"status", {{"code", code}, {"message", "scripted"}}}});
  }
  static void script_rest(std::string_view method, std::string_view path, const nlohmann::json& answer) {
    script({{"kind", "rest"}, {"match", {{"method", method}, {"path", path}}}, {"answer", answer}});
  }

  /// `count` REST pages of a listing at `path`, page N holding the one item "pN", each answering the
  /// request that asks for its page.
  static void script_pages(std::string_view path, int count) {
    for (int page = 1; page <= count; ++page) {
      script({{"kind", "rest"},
              {"match", {{"method", "GET"}, {"path", path}, {"query", {{"page", std::to_string(page)}}}}},
              {"answer",
               {{"json",
                 {{"items", {{{"id", "p" + std::to_string(page)}}}},
                  {"metadata",
                   {{"currentPage", page},
                    {"pageCount", count},
                    {"total", count},
                    {"links", nlohmann::json::object()}}}}}}}});
    }
  }

  /// The ids a paged stream gives, in order, or "error: " and the text of the error that ended it.
  template <class Stream>
  static std::vector<std::string> streamed_ids(Stream stream) {
    std::vector<std::string> ids;
    while (auto item = stream.recv()) {
      if (!*item) {
        ids.push_back("error: " + item->error().text());
        break;
      }
      ids.push_back((*item)->id);
    }
    return ids;
  }

  /// The requests of one kind the fake platform received, oldest first.
  static nlohmann::json requests(std::string_view kind) {
    auto seen = fake_->requests(kind);
    EXPECT_TRUE(seen) << seen.error();
    return seen ? *seen : nlohmann::json::array();
  }

  /// The messages of the client's own debug events (the gRPC interceptor's aside), in order.
  static std::vector<std::string> events(const CapturedLog& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines()) {
      const auto json = nlohmann::json::parse(line, nullptr, false);
      if (!json.is_object() || json.value("target", "") != "zembu_common::ai::dez" ||
          json.value("level", "") != "debug")
        continue;
      const std::string message = json.value("msg", "");
      if (message.starts_with("Intercepting request: ")) continue;
      out.push_back(message);
    }
    return out;
  }

  /// The gRPC road: one call with the case's request, its success event alone, no REST request.
  static void expect_grpc_road(const OperationCase& k) {
    ASSERT_TRUE(fake_->reset());
    script_grpc(k.grpc_method, {{"message", k.grpc_answer}});
    const CapturedLog log = debug_log();
    EXPECT_EQ(k.call(client(true)), k.grpc_outcome);
    const nlohmann::json grpc = requests("grpc");
    ASSERT_EQ(grpc.size(), 1u);
    EXPECT_EQ(grpc[0]["request"], k.grpc_request);
    EXPECT_EQ(grpc[0]["metadata"]["x-project-id"], "p1");
    EXPECT_TRUE(requests("rest").empty());
    const auto messages = events(log);
    ASSERT_EQ(messages.size(), k.grpc_event.empty() ? 0u : 1u);
    if (!k.grpc_event.empty()) {
      EXPECT_TRUE(messages[0].starts_with(k.grpc_event)) << messages[0];
    }
  }

  /// The REST road after the platform refused the call: the failure and switch events, then one
  /// request with the case's query and body, whose answer decides.
  static void expect_rest_road(const OperationCase& k) {
    ASSERT_TRUE(fake_->reset());
    script_grpc_status(k.grpc_method, k.refusal);
    script_rest(
        k.rest_method, k.rest_path,
        k.rest_answer.is_null() ? nlohmann::json{{"status", 204}} : nlohmann::json{{"json", k.rest_answer}});
    const CapturedLog log = debug_log();
    EXPECT_EQ(k.call(client(true)), k.rest_outcome);
    const nlohmann::json rest = requests("rest");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["query_pairs"], nlohmann::json(k.rest_query));
    EXPECT_EQ(rest[0]["json"], k.rest_body);
    EXPECT_EQ(rest[0]["headers"]["authorization"], "Bearer tok");
    EXPECT_EQ(rest[0]["headers"]["x-project-id"], "p1");
    const auto messages = events(log);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].starts_with(k.failure_event + "Grpc error: status: ")) << messages[0];
    EXPECT_NE(messages[0].find("scripted"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1], k.rest_event);
  }

  /// Without gRPC clients: the accessor's text `client_missing`, the switch, and the REST refusal
  /// as the caller's error.
  static void expect_rest_only(const OperationCase& k, std::string_view client_missing) {
    ASSERT_TRUE(fake_->reset());
    script_rest(k.rest_method, k.rest_path, {{"status", 404}, {"json", {{"message", "unknown id"}}}});
    const CapturedLog log = debug_log();
    EXPECT_EQ(k.call(client(false)), "error: request error: 404: unknown id");
    EXPECT_EQ(events(log), (std::vector<std::string>{std::string(client_missing), k.rest_event}));
  }

  /// Every case on the three roads; `client_missing` is the accessor's event without gRPC clients.
  static void expect_every_road(const std::vector<OperationCase>& cases, std::string_view client_missing) {
    for (const OperationCase& k : cases) {
      SCOPED_TRACE(k.name);
      expect_grpc_road(k);
      EXPECT_EQ(fake_->problems(), "");
      expect_rest_road(k);
      EXPECT_EQ(fake_->problems(), "");
      expect_rest_only(k, client_missing);
      EXPECT_EQ(fake_->problems(), "");  // every road used what it scripted, and no more
    }
  }

  static inline std::optional<fake_platform::FakePlatform> fake_;
};

}  // namespace zembu::testing
