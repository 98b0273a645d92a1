// Answers too big to hold or too slow to wait on: every road on which the program reads an answer whole (the
// token endpoint, a REST refusal and a REST record, a store's listing, the upgrade check) meets a server
// whose body runs on for 2 GiB or without end, however it is framed, or whose head never ends, with
// little memory (a 2 GiB address space), or whose body comes a byte at a time, or that sends nothing
// at all, or nothing past its head. Each run must end
// with a plain failure naming the bound it read with: no abort, no growth until the allocator gives
// up, no wait past the bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "endless_host.hpp"
#include "platform.hpp"
#include "process.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

/// Longer than any run here takes, far shorter than reading 2 GiB a piece at a time.
constexpr std::chrono::seconds kPatience{20};

class AnswerBound : public PlatformTest {
 protected:
  /// Points the program's road at `host` and gives the command that takes it.
  using Take = std::function<std::vector<std::string>(const EndlessHost&)>;
  struct Road {
    const char* name;
    int status;
    /// What the failure line says, in these pieces.
    std::vector<std::string> says;
    Take take;
  };

  /// Sets one setting of the current configuration, at `pointer` ("/oauth2/token_url").
  void configure(const std::string& pointer, const std::string& value) {
    json config = json::parse(read_file(home_.config_file("config.json")));
    config["configs"][std::string(kFakeConfig)][json::json_pointer(pointer)] = value;
    write_file(home_.config_file("config.json"), config.dump(2));
  }

  Take token_endpoint() {
    return [this](const EndlessHost& host) -> std::vector<std::string> {
      configure("/oauth2/token_url", host.url("/oauth/token"));
      return {"login", "-u", "ann", "-p", "pw"};
    };
  }
  Take rest() {
    return [this](const EndlessHost& host) -> std::vector<std::string> {
      point_at(home_, *fake_, false);
      configure("/api_http_url", host.url(""));
      return {"--token", "tok", "job", "get", "j1"};
    };
  }
  Take store() {
    return [this](const EndlessHost& host) -> std::vector<std::string> {
      constexpr std::string_view kStore = "/ai.v1.DataStoreService/";
      script(
          {{"kind", "grpc"},
           {"match", {{"method", std::string(kStore) + "DataStoreGet"}}},
           {"answer",
            {{"message",
              {{"alias", "st"}, {"type", "swift"}, {"endpoint", host.url("/v1/A")}, {"owner", "customer"}}}}},
           {"times", 0}});
      script({{"kind", "grpc"},
              {"match", {{"method", std::string(kStore) + "DataStoreGetAuth"}}},
              {"answer", {{"message", {{"auth_info", {{"url", host.url("/v1/A")}, {"token", "t"}}}}}}},
              {"times", 0}});
      return {"--token", "tok", "bucket", "list", "st"};
    };
  }
  Take websocket() {
    return [this](const EndlessHost& host) -> std::vector<std::string> {
      configure("/api_ws_url", "ws" + host.url("").substr(std::string_view("http").size()));
      return {"--token", "tok", "job", "exec", "j1", "--", "true"};
    };
  }
  Take upgrade_check() {
    return [this](const EndlessHost& host) -> std::vector<std::string> {
      configure("/cli_url", host.url("/cli"));
      std::filesystem::remove(home_.config_file("VERSION"));
      return {"upgrade"};
    };
  }

  /// Runs the command of `road` against a host answering with `body`: it must end at once, exit 1,
  /// saying what the road says.
  void expect_failure(const Road& road, EndlessHost::Body body) {
    SCOPED_TRACE(std::string(road.name) + ", " + body_name(body));
    ASSERT_TRUE(fake_->reset());
    point_at(home_, *fake_);
    const EndlessHost host(road.status, body);
    const std::vector<std::string> args = road.take(host);
    const Output run = home_.zembu_capped(args, "/dev/null", kPatience);
    EXPECT_EQ(run.code, 1) << run.err;
    for (const std::string& piece : road.says) EXPECT_THAT(run.err, HasSubstr(piece));
    EXPECT_THAT(run.err, Not(HasSubstr("terminate called")));
    EXPECT_THAT(run.err, Not(HasSubstr("Unexpected error")));
  }

  static std::string body_name(EndlessHost::Body body) {
    switch (body) {
      using enum EndlessHost::Body;
      case two_gib:
        return "2 GiB";
      case endless:
        return "endless";
      case chunked:
        return "chunked";
      case gzip:
        return "compressed";
      case endless_line:
        return "an endless header line";
      case endless_head:
        return "endless header lines";
      case trickle:
        return "a byte every half second";
      case head_trickle:
        return "a head of four bytes every half second";
      case interim:
        return "interim heads every half second";
      case silent:
        return "nothing at all";
      case silent_body:
        return "a head, then nothing";
    }
    return "?";
  }
};

TEST_F(AnswerBound, AnAnswerPastItsBoundIsAPlainFailureNamingIt) {
  const Road roads[] = {
      {"the token endpoint", 200, {"is larger than 1 MiB"}, token_endpoint()},
      {"the token endpoint's refusal", 400, {"is larger than 1 MiB"}, token_endpoint()},
      {"a REST refusal", 500, {"is larger than 64 KiB"}, rest()},
      {"a REST record", 200, {"is larger than 32 MiB"}, rest()},
      {"a store's listing", 200, {"is larger than 64 MiB"}, store()},
      {"the upgrade check", 200, {"is larger than 64 KiB"}, upgrade_check()},
  };
  // Whatever its framing, a body is cut at its bound, and says so.
  using enum EndlessHost::Body;
  for (const Road& road : roads) {
    for (const auto body : {two_gib, endless, chunked, gzip}) expect_failure(road, body);
  }
}

TEST_F(AnswerBound, AHeadWithoutEndIsAPlainFailureNamingItsBound) {
  const std::string past = "are larger than 100 KiB";
  const Road roads[] = {
      {"a REST command", 200, {"the headers of the answer of GET", past}, rest()},
      // Login names the cause, not only that the request failed.
      {"the token endpoint",
       200,
       {"Request failed: the headers of the answer of POST", past},
       token_endpoint()},
      {"a store's listing", 200, {"the headers of the answer of GET", past}, store()},
      {"the upgrade check", 200, {"the headers of the answer of GET", past}, upgrade_check()},
  };
  for (const Road& road : roads) {
    for (const auto head : {EndlessHost::Body::endless_line, EndlessHost::Body::endless_head})
      expect_failure(road, head);
  }
}

TEST_F(AnswerBound, AnAnswerSlowerThanItsFloorIsAPlainFailureNamingIt) {
  // The grace before the floor applies shortened from a minute, so that each run takes moments.
  home_.set_env("ZEMBU_ANSWER_GRACE_MS", "2000");
  const std::string floor = "came slower than 1 KiB a second";
  const Road roads[] = {
      {"a REST record", 200, {"the answer of GET", floor}, rest()},
      {"a REST refusal", 500, {"the answer of GET", floor}, rest()},
      {"the token endpoint", 200, {"Request failed: the answer of POST", floor}, token_endpoint()},
      {"a store's listing", 200, {"the answer of GET", floor}, store()},
      {"the upgrade check", 200, {"the answer of GET", floor}, upgrade_check()},
  };
  for (const Road& road : roads) expect_failure(road, EndlessHost::Body::trickle);
}

TEST_F(AnswerBound, AHeadSlowerThanTheFloorIsAPlainFailureNamingIt) {
  // Faster than the stall limit's byte a second, so that only the floor ends it.
  home_.set_env("ZEMBU_ANSWER_GRACE_MS", "2000");
  const std::string floor = "came slower than 1 KiB a second";
  const Road roads[] = {
      {"a REST command", 200, {"the headers of the answer of GET", floor}, rest()},
      {"the token endpoint",
       200,
       {"Request failed: the headers of the answer of POST", floor},
       token_endpoint()},
      {"a store's listing", 200, {"the headers of the answer of GET", floor}, store()},
      {"the upgrade check", 200, {"the headers of the answer of GET", floor}, upgrade_check()},
  };
  for (const Road& road : roads) {
    for (const auto head : {EndlessHost::Body::head_trickle, EndlessHost::Body::interim})
      expect_failure(road, head);
  }
  // The answer to a WebSocket's handshake, read by the program itself, alike.
  expect_failure({"a WebSocket's handshake", 101, {"the answer to the handshake", floor}, websocket()},
                 EndlessHost::Body::head_trickle);
}

TEST_F(AnswerBound, AServerThatSendsNothingIsSaidToHaveSentNothing) {
  // The grace and the stall time shortened from a minute, so that each run takes moments.
  home_.set_env("ZEMBU_ANSWER_GRACE_MS", "2000");
  const std::string nothing = "the server sent nothing for 2 s";
  const Road roads[] = {
      {"a REST command", 200, {nothing, "in answer to GET"}, rest()},
      {"the token endpoint", 200, {"Request failed: " + nothing, "in answer to POST"}, token_endpoint()},
      {"a store's listing", 200, {nothing, "in answer to GET"}, store()},
      {"the upgrade check", 200, {nothing, "in answer to GET"}, upgrade_check()},
  };
  for (const Road& road : roads) {
    for (const auto body : {EndlessHost::Body::silent, EndlessHost::Body::silent_body}) {
      expect_failure(road, body);
    }
  }
  expect_failure({"a WebSocket's handshake", 101, {nothing + " during the handshake"}, websocket()},
                 EndlessHost::Body::silent);
  // A proxy that never answers the tunnel's CONNECT: the connection's own wait, 10 s, ends it.
  expect_failure({"a WebSocket's tunnel through a proxy",
                  200,
                  {"Proxy CONNECT aborted due to timeout"},
                  [this](const EndlessHost& host) {
                    home_.set_env("http_proxy", host.url(""));
                    home_.set_env("no_proxy", "127.0.0.1,localhost");
                    configure("/api_ws_url", "ws://ws.invalid:1");
                    return std::vector<std::string>{"--token", "tok", "job", "exec", "j1", "--", "true"};
                  }},
                 EndlessHost::Body::silent);
}

}  // namespace
}  // namespace zembu::e2e
