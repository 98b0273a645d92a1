// Answers too big to hold: every road on which the program reads an answer whole (the token
// endpoint, a REST refusal and a REST record, a store's listing, the upgrade check) meets a server
// whose body runs on for 2 GiB or without end, with little memory (a 2 GiB address space). Each run
// must end at once with a plain failure naming the bound it read with: no abort, no growth until
// the allocator gives up, no wait.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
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
  /// Sets one setting of the current configuration, at `pointer` ("/oauth2/token_url").
  void configure(const std::string& pointer, const std::string& value) {
    json config = json::parse(read_file(home_.config_file("config.json")));
    config["configs"][std::string(kFakeConfig)][json::json_pointer(pointer)] = value;
    write_file(home_.config_file("config.json"), config.dump(2));
  }
};

TEST_F(AnswerBound, AnAnswerPastItsBoundIsAPlainFailureNamingIt) {
  constexpr std::string_view kStore = "/ai.v1.DataStoreService/";
  struct Road {
    const char* name;
    int status;
    std::string bound;
    /// Points the program's road at `host` and gives the command that takes it.
    std::function<std::vector<std::string>(const EndlessHost&)> take;
  };
  const Road roads[] = {
      {"the token endpoint", 200, "1 MiB",
       [&](const EndlessHost& host) -> std::vector<std::string> {
         configure("/oauth2/token_url", host.url("/oauth/token"));
         return {"login", "-u", "ann", "-p", "pw"};
       }},
      {"a REST refusal", 500, "64 KiB",
       [&](const EndlessHost& host) -> std::vector<std::string> {
         point_at(home_, *fake_, false);
         configure("/api_http_url", host.url(""));
         return {"--token", "tok", "job", "get", "j1"};
       }},
      {"a REST record", 200, "32 MiB",
       [&](const EndlessHost& host) -> std::vector<std::string> {
         point_at(home_, *fake_, false);
         configure("/api_http_url", host.url(""));
         return {"--token", "tok", "job", "get", "j1"};
       }},
      {"a store's listing", 200, "64 MiB",
       [&](const EndlessHost& host) -> std::vector<std::string> {
         script({{"kind", "grpc"},
                 {"match", {{"method", std::string(kStore) + "DataStoreGet"}}},
                 {"answer",
                  {{"message",
                    {{"alias", "st"},
                     {"type", "swift"},
                     {"endpoint", host.url("/v1/A")},
                     {"owner", "customer"}}}}},
                 {"times", 0}});
         script({{"kind", "grpc"},
                 {"match", {{"method", std::string(kStore) + "DataStoreGetAuth"}}},
                 {"answer", {{"message", {{"auth_info", {{"url", host.url("/v1/A")}, {"token", "t"}}}}}}},
                 {"times", 0}});
         return {"--token", "tok", "bucket", "list", "st"};
       }},
      {"the upgrade check", 200, "64 KiB",
       [&](const EndlessHost& host) -> std::vector<std::string> {
         configure("/cli_url", host.url("/cli"));
         std::filesystem::remove(home_.config_file("VERSION"));
         return {"upgrade"};
       }},
  };
  for (const Road& road : roads) {
    for (const auto body : {EndlessHost::Body::two_gib, EndlessHost::Body::endless}) {
      SCOPED_TRACE(std::string(road.name) + (body == EndlessHost::Body::two_gib ? ", 2 GiB" : ", endless"));
      ASSERT_TRUE(fake_->reset());
      point_at(home_, *fake_);
      const EndlessHost host(road.status, body);
      const std::vector<std::string> args = road.take(host);
      const Output run = home_.zembu_capped(args, "/dev/null", kPatience);
      EXPECT_EQ(run.code, 1) << run.err;
      EXPECT_THAT(run.err, HasSubstr("is larger than " + road.bound));
      EXPECT_THAT(run.err, Not(HasSubstr("terminate called")));
      EXPECT_THAT(run.err, Not(HasSubstr("Unexpected error")));
    }
  }
}

}  // namespace
}  // namespace zembu::e2e
