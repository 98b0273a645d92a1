// The table harness of the REST-only operations: per case the one request sent (method, raw path,
// query pairs in order, headers, body) and what the caller gets; then, over the same table, a body
// that does not decode and a client without a token.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_testing/platform_fixture.hpp>

namespace zembu_common::testing {

using zembu::testing::CapturedLog;
using zembu::testing::debug_log;
using zembu::testing::failure;
using zembu::testing::OperationsTest;
using zembu::testing::outcome;
using zembu::testing::page_ids;
using zembu::testing::Pairs;

/// A record's JSON form, as the platform reads it.
template <class T>
nlohmann::json json_of(const T& record) {
  return nlohmann::json::parse(zembu_grpc::json::to_json(record).value());
}

/// A page answer holding `items`, the last page being `page_count`.
inline nlohmann::json page_of(nlohmann::json items, int page_count) {
  return {
      {"items", std::move(items)},
      {"metadata",
       {{"currentPage", 1}, {"pageCount", page_count}, {"total", 5}, {"links", nlohmann::json::object()}}}};
}

/// One REST-only operation: the request it sends and what the caller gets from the answer.
struct RestCase {
  const char* name;
  std::function<std::string(const ai::dez::DezClient&)> call;
  const char* method;
  const char* path;  // raw, percent-encoding included
  Pairs query;
  nlohmann::json body;    // null: the request has no body (and no Content-Type)
  nlohmann::json answer;  // null: 204 without a body, and the answer is never read
  std::string outcome;
  bool authenticated = true;  // false: sent without the bearer token
};

class RestOperationsTest : public OperationsTest {
 protected:
  /// Each case once: exactly its request, no gRPC call, no event of the client's own.
  static void expect_requests(const std::vector<RestCase>& cases) {
    for (const RestCase& k : cases) {
      SCOPED_TRACE(k.name);
      ASSERT_TRUE(fake_->reset());
      script_rest(k.method, k.path,
                  k.answer.is_null() ? nlohmann::json{{"status", 204}} : nlohmann::json{{"json", k.answer}});
      const CapturedLog log = debug_log();
      EXPECT_EQ(k.call(client(true)), k.outcome);
      EXPECT_TRUE(requests("grpc").empty());
      const nlohmann::json rest = requests("rest");
      ASSERT_EQ(rest.size(), 1u);
      EXPECT_EQ(rest[0]["query_pairs"], nlohmann::json(k.query));
      EXPECT_EQ(rest[0]["json"], k.body);
      const nlohmann::json& headers = rest[0]["headers"];
      EXPECT_EQ(headers.contains("content-type"), !k.body.is_null()) << headers.dump();
      if (k.body.is_null()) {
        EXPECT_EQ(rest[0]["body"], "");
      } else {
        EXPECT_EQ(headers["content-type"], "application/json");
      }
      if (k.authenticated) {
        EXPECT_EQ(headers["authorization"], "Bearer tok");
      } else {
        EXPECT_FALSE(headers.contains("authorization")) << headers.dump();
      }
      EXPECT_EQ(headers["x-project-id"], "p1");
      EXPECT_EQ(headers["user-agent"].get<std::string>().rfind("zembu/3.34.0", 0), 0u) << headers.dump();
      EXPECT_TRUE(headers.contains("x-request-id"));
      EXPECT_TRUE(events(log).empty());
      EXPECT_EQ(fake_->problems(), "");
    }
  }

  /// Each case whose answer is read, answered with a page of HTML: the caller gets the text.
  static void expect_undecodable_bodies(const std::vector<RestCase>& cases) {
    constexpr const char* kPage = "<html>bad gateway</html>";
    for (const RestCase& k : cases) {
      if (k.answer.is_null()) continue;
      SCOPED_TRACE(k.name);
      ASSERT_TRUE(fake_->reset());
      script_rest(k.method, k.path, {{"body", kPage}, {"headers", {{"content-type", "text/html"}}}});
      EXPECT_EQ(k.call(client(true)), std::string("undecodable: ") + kPage);
      EXPECT_EQ(fake_->problems(), "");
    }
  }

  /// Each case from a client without a token: refused before sending, unless it needs none.
  static void expect_without_token(const std::vector<RestCase>& cases) {
    for (const RestCase& k : cases) {
      SCOPED_TRACE(k.name);
      ASSERT_TRUE(fake_->reset());
      if (!k.authenticated) {
        script_rest(
            k.method, k.path,
            k.answer.is_null() ? nlohmann::json{{"status", 204}} : nlohmann::json{{"json", k.answer}});
        EXPECT_EQ(k.call(client(false, std::nullopt)), k.outcome);
        EXPECT_EQ(requests("rest").size(), 1u);
      } else {
        EXPECT_EQ(k.call(client(false, std::nullopt)), "error: not authenticated");
        EXPECT_TRUE(requests("").empty());
      }
      EXPECT_EQ(fake_->problems(), "");
    }
  }

  /// A refused answer reaches the caller with its status and the platform's message.
  static void expect_refusals(const std::vector<RestCase>& cases) {
    for (const RestCase& k : cases) {
      SCOPED_TRACE(k.name);
      ASSERT_TRUE(fake_->reset());
      script_rest(k.method, k.path, {{"status", 404}, {"json", {{"message", "unknown id"}}}});
      EXPECT_EQ(k.call(client(true)), "error: request error: 404: unknown id");
      EXPECT_EQ(fake_->problems(), "");
    }
  }

  /// Two pages at `path`, told apart by their page pair: `item` as "p1", then as "p2".
  static void script_two_pages(std::string_view path, nlohmann::json item) {
    for (int page = 1; page <= 2; ++page) {
      item["id"] = "p" + std::to_string(page);
      script({{"kind", "rest"},
              {"match", {{"method", "GET"}, {"path", path}, {"query", {{"page", std::to_string(page)}}}}},
              {"answer", {{"json", page_of(nlohmann::json::array({item}), 2)}}}});
    }
  }

  /// The ids a full listing streams, then "error: " and its error when it ends in one.
  template <class Stream>
  static std::vector<std::string> streamed_ids(Stream stream) {
    std::vector<std::string> ids;
    while (auto item = stream.recv()) ids.push_back(*item ? (*item)->id : failure(item->error()));
    return ids;
  }

  /// Every check over the table.
  static void expect_every_check(const std::vector<RestCase>& cases) {
    expect_requests(cases);
    expect_undecodable_bodies(cases);
    expect_without_token(cases);
    expect_refusals(cases);
  }
};

}  // namespace zembu_common::testing
