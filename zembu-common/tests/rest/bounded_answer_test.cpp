// An answer's body read with a bound: gathered up to it, nothing past it kept, and the bound chosen
// by the final answer's status; and its head, read with a bound of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/utils/http_client.hpp>

#include "rest_fixture.hpp"

namespace zembu_common::testing {
namespace {

using fake_platform::Side;
using ::testing::HasSubstr;
using ::testing::Not;
using utils::http_client::BoundedBody;
using utils::http_client::Bounds;
using utils::http_client::Failure;
using utils::http_client::HttpClient;
using utils::http_client::Request;

TEST(BoundedBody, HoldsABodyUpToItsBoundAndNothingPastIt) {
  struct Case {
    const char* name;
    std::size_t bound;
    std::vector<std::string> pieces;
    std::size_t taken;  // how many pieces it takes whole before it refuses one
    bool past;
    std::string body;
  };
  const Case cases[] = {
      {"nothing", 0, {}, 0, false, ""},
      {"up to the bound", 5, {"abc", "de"}, 2, false, "abcde"},
      {"an empty piece at the bound", 5, {"abcde", ""}, 2, false, "abcde"},
      {"one byte past it", 5, {"abcdef"}, 0, true, "abcde"},
      {"a piece crossing it, and every later one", 5, {"abc", "def", "g"}, 1, true, "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedBody body(c.bound);
    std::size_t taken = 0;
    for (const std::string& piece : c.pieces) taken += body.append(piece) ? 1 : 0;
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(body.past(), c.past);
    const auto problem = body.problem("GET", "http://h/p");
    EXPECT_EQ(problem.has_value(), c.past);
    if (problem) {
      EXPECT_EQ(*problem, "the answer of GET http://h/p is larger than 5 bytes");
    }
    EXPECT_EQ(std::move(body).take(), c.body);
  }
}

TEST(BoundedBody, NamesItsBoundInItsUnitAndNoSecretOfTheAddress) {
  BoundedBody body(64 * 1024);
  EXPECT_FALSE(body.append(std::string(64 * 1024 + 1, 'x')));
  const auto problem = body.problem("POST", "https://ann:Sesame4242@h/oauth/token");
  ASSERT_TRUE(problem);
  EXPECT_THAT(*problem, HasSubstr("is larger than 64 KiB"));
  EXPECT_THAT(*problem, HasSubstr("h/oauth/token"));
  EXPECT_THAT(*problem, Not(HasSubstr("Sesame4242")));
}

class BoundedSendTest : public RestTest {};

TEST_F(BoundedSendTest, AnAnswerIsReadWithTheBoundOfItsStatus) {
  const Bounds strict{.accepted = 10, .refused = 4};
  const Bounds cutting{.accepted = 10, .refused = 4, .cut_refusal = true};
  struct Case {
    Bounds bounds;
    int status;
    std::string body;
    std::optional<std::string> past;  // the bound it ran past, when the request fails
    std::string kept;                 // the start of the answer's body otherwise
  };
  const Case cases[] = {
      {strict, 200, std::string(10, 'a'), std::nullopt, std::string(10, 'a')},
      {strict, 200, std::string(11, 'a'), "10 bytes", ""},
      {strict, 404, "nope", std::nullopt, "nope"},
      {strict, 404, std::string(5, 'n'), "4 bytes", ""},
      // A refusal never has the room of an answer.
      {strict, 500, std::string(10, 'n'), "4 bytes", ""},
      // Where refusals are cut, only a refusal is: its beginning is the answer's body.
      {cutting, 500, std::string(10, 'n'), std::nullopt, "nnnn"},
      {cutting, 200, std::string(11, 'a'), "10 bytes", ""},
  };
  const auto http = HttpClient::make();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " of " + std::to_string(c.body.size()) + " bytes" +
                 (c.bounds.cut_refusal ? ", refusals cut" : ""));
    ASSERT_TRUE(fake_->reset());
    script_rest({{"path", "/b"}}, {{"status", c.status}, {"body", c.body}});
    const std::string url = fake_->url(Side::http) + "/b";
    auto answer = http->send(Request{.method = "GET", .url = url}, c.bounds);
    if (!c.past) {
      ASSERT_TRUE(answer) << answer.error().message;
      EXPECT_EQ(answer->status, c.status);
      EXPECT_EQ(answer->body.substr(0, c.kept.size()), c.kept);
      EXPECT_EQ(answer->body.find(c.kept + c.body.substr(c.kept.size())),
                c.kept.size() == c.body.size() ? 0 : std::string::npos);
      EXPECT_FALSE(answer->body_error);
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().why, Failure::Why::too_large);
    EXPECT_EQ(answer.error().message, "the answer of GET " + url + " is larger than " + *c.past);
  }
}

TEST_F(BoundedSendTest, AHeadPastItsBoundFailsNamingItWhereverTheBodyGoes) {
  struct Case {
    const char* name;
    std::vector<std::size_t> values;  // the length of each header's value
    bool past;
  };
  const Case cases[] = {
      {"a long line, the head within the bound", {90 * 1024}, false},
      // Each line libcurl holds, and it would take the head they make.
      {"lines past the bound together", {60 * 1024, 60 * 1024}, true},
      {"a line longer than libcurl holds", {101 * 1024}, true},
  };
  const auto http = HttpClient::make();
  // The status of the answer, its body gathered whole or pulled.
  const auto status_of = [&](const Request& request, bool pulled) -> std::expected<int, Failure> {
    if (!pulled) {
      auto answer = http->send(request, {.accepted = 1024});
      if (!answer) return std::unexpected(answer.error());
      return answer->status;
    }
    auto opened = http->open(request, 1024);
    if (!opened) return std::unexpected(opened.error());
    return (*opened)->head().status;
  };
  for (const Case& c : cases) {
    for (const bool pulled : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pulled ? ", pulled" : ", sent"));
      ASSERT_TRUE(fake_->reset());
      nlohmann::json headers = nlohmann::json::object();
      for (std::size_t i = 0; i < c.values.size(); ++i)
        headers["x-big-" + std::to_string(i)] = std::string(c.values[i], 'h');
      script_rest({{"path", "/h"}}, {{"headers", headers}, {"body", "ok"}});
      // In clear: the fake's HTTP/2 side sends no header this long.
      const std::string url = fake_->url(Side::http) + "/h";
      const auto status = status_of(Request{.method = "GET", .url = url}, pulled);
      if (!c.past) {
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(*status, 200);
        continue;
      }
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().why, Failure::Why::too_large);
      EXPECT_EQ(status.error().message,
                "the headers of the answer of GET " + url + " are larger than 100 KiB");
    }
  }
}

}  // namespace
}  // namespace zembu_common::testing
