// The operation frame against the fake platform: which road an operation takes, what it logs, and
// what reaches the caller.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fake_platform/fake_platform.hpp>
#include <optional>
#include <string>
#include <zembu_common/utils/paging.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

#include "log_capture.hpp"

namespace {

using fake_platform::FakePlatform;
using fake_platform::Side;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::dez::Error;
using zembu_common::ai::dez::Events;
using zembu_common::ai::dez::remote;
using zembu_common::ai::dez::RestRoute;
using zembu_common::ai::rpc::GrpcClients;
using zembu_common::utils::http::Url;
using zembu_common::utils::http::UserAgent;
namespace v1 = zembu_grpc::ai::v1;

constexpr Events kJobGetEvents{"Error getting job gRPC client : ", "gRPC result for job : ",
                               "Error getting job through gRPC : ", "Get Job using REST API"};
constexpr Events kJobNewEvents{"Error getting job gRPC client : ", "gRPC result for job : ",
                               "Error creating job through gRPC : ", "Create Job using REST API"};

// The two operations the frame is checked with: a read and a create.
std::expected<v1::Job, Error> job_get(const DezClient& client, std::string_view id) {
  return remote<&GrpcClients::job, v1::JobService::JobGet>(
      client, kJobGetEvents, v1::JobGetRequest{.id = std::string(id)}, RestRoute{.segments = {"job", id}});
}

std::expected<v1::Job, Error> job_new(const DezClient& client, const v1::JobSpec& spec) {
  return remote<&GrpcClients::job, v1::JobService::JobNew>(
      client, kJobNewEvents, v1::JobNewRequest{.job_spec = spec},
      RestRoute{.method = "POST", .segments = {"job"}, .body = zembu_common::ai::dez::json_body(spec)});
}

Url url(const std::string& text) {
  return *Url::parse(text);
}

class RemoteFrameTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("no_proxy", "*", 1);
    auto started = FakePlatform::start();
    ASSERT_TRUE(started) << started.error();
    fake_.emplace(std::move(*started));
  }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override { ASSERT_TRUE(fake_->reset()); }
  void TearDown() override { EXPECT_EQ(fake_->problems(), ""); }

  /// A client on the fake platform, with a gRPC channel when `grpc` and the token when given.
  static DezClient client(bool grpc, std::optional<std::string> token = "tok") {
    const std::optional<Url> grpc_url = grpc ? std::optional(url(fake_->url(Side::grpc))) : std::nullopt;
    DezClient c = DezClient::make(url(fake_->url(Side::http)), url(fake_->url(Side::ws)), std::nullopt,
                                  UserAgent("zembu", "3.34.0"), "p1", grpc_url, std::nullopt);
    if (token) c.set_access_token(*token);
    return c;
  }

  void script_grpc_status(std::string_view method, std::string_view code) {
    ASSERT_TRUE(fake_->script({{"kind", "grpc"},
                               {"match", {{"method", method}}},
                               {"answer", {{"status", {{"code", code}, {"message", "scripted"}}}}}}));
  }
  void script_rest_job(std::string_view method, std::string_view path, int status = 200) {
    nlohmann::json answer = {{"status", status}};
    if (status == 200)
      answer["json"] = {{"id", "rest-job"}};
    else
      answer["json"] = {{"message", "no such job"}};
    ASSERT_TRUE(fake_->script(
        {{"kind", "rest"}, {"match", {{"method", method}, {"path", path}}}, {"answer", answer}}));
  }

  static std::vector<std::string> frame_messages(const zembu_common::testing::CapturedLog& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
      if (line.find("\"target\":\"zembu_common::ai::dez\"") != std::string::npos &&
          line.find("Intercepting request: ") == std::string::npos)
        out.push_back(line);
    return out;
  }

  static inline std::optional<FakePlatform> fake_;
};

TEST_F(RemoteFrameTest, GrpcSuccessIsFinalAndLogsOneEvent) {
  ASSERT_TRUE(fake_->script({{"kind", "grpc"},
                             {"match", {{"method", "/ai.v1.JobService/JobGet"}, {"request", {{"id", "j1"}}}}},
                             {"answer", {{"message", {{"id", "j1"}}}}}}));
  const DezClient c = client(true);
  const zembu_common::testing::CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Debug});
  auto job = job_get(c, "j1");
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(job->id, "j1");
  const auto messages = frame_messages(log);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("gRPC result for job : Job { "), std::string::npos) << messages[0];
  EXPECT_TRUE(fake_->requests("rest")->empty());
}

TEST_F(RemoteFrameTest, ReadsFallBackToRestOnAnyGrpcFailure) {
  for (const char* code : {"UNAVAILABLE", "NOT_FOUND", "INTERNAL", "DEADLINE_EXCEEDED"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(fake_->reset());
    script_grpc_status("/ai.v1.JobService/JobGet", code);
    script_rest_job("GET", "/job/j%2F1");
    const DezClient c = client(true);
    const zembu_common::testing::CapturedLog log(
        {.json = true, .max_level = zembu_common::log::Level::Debug});
    auto job = job_get(c, "j/1");
    ASSERT_TRUE(job) << job.error().text();
    EXPECT_EQ(job->id, "rest-job");
    const auto messages = frame_messages(log);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Error getting job through gRPC : "), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("Get Job using REST API"), std::string::npos) << messages[1];
    const auto grpc = fake_->requests("grpc");
    ASSERT_EQ(grpc->size(), 1u);
    EXPECT_EQ((*grpc)[0]["request"]["id"], "j/1");  // the id travels unchanged over gRPC
  }
}

TEST_F(RemoteFrameTest, WithoutServiceClientsEveryOperationGoesOverRest) {
  script_rest_job("GET", "/job/j1", 404);
  const DezClient c = client(false);
  const zembu_common::testing::CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Debug});
  auto job = job_get(c, "j1");
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().text(), "request error: 404: no such job");
  const auto messages = frame_messages(log);
  ASSERT_EQ(messages.size(), 2u);  // the missing client, the switch
  EXPECT_NE(messages[0].find("Error getting job gRPC client : job gRPC client not set up (token required)"),
            std::string::npos)
      << messages[0];
}

TEST_F(RemoteFrameTest, NoTokenAndNoClientFailsBeforeSending) {
  const DezClient c = client(true, std::nullopt);
  auto job = job_get(c, "j1");
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().text(), "not authenticated");
  EXPECT_TRUE(fake_->requests()->empty());
}

TEST_F(RemoteFrameTest, PathSegmentsThatAddressAnotherResourceAreRefused) {
  const DezClient c = client(false);
  for (const char* id : {"", ".", ".."}) {
    auto job = job_get(c, id);
    ASSERT_FALSE(job) << id;
    EXPECT_TRUE(std::holds_alternative<Error::Simple>(job.error().kind)) << job.error().debug();
  }
  EXPECT_TRUE(fake_->requests()->empty());
}

// A create may have happened on the platform when its call failed after sending; repeating it over
// REST would create a second job.
TEST_F(RemoteFrameTest, CreatesFallBackOnlyWhenTheCallCannotHaveReachedThePlatform) {
  struct Case {
    const char* code;
    bool falls_back;
  };
  for (const Case& k : {Case{"UNAVAILABLE", false}, Case{"UNIMPLEMENTED", true}, Case{"INTERNAL", false},
                        Case{"UNKNOWN", false}, Case{"DEADLINE_EXCEEDED", false}}) {
    SCOPED_TRACE(k.code);
    ASSERT_TRUE(fake_->reset());
    script_grpc_status("/ai.v1.JobService/JobNew", k.code);
    if (k.falls_back) script_rest_job("POST", "/job");
    const DezClient c = client(true);
    auto job = job_new(c, v1::JobSpec{});
    EXPECT_EQ(job.has_value(), k.falls_back) << (job ? "" : job.error().text());
    if (!k.falls_back) {
      EXPECT_TRUE(std::holds_alternative<Error::Grpc>(job.error().kind));
    }
    EXPECT_EQ(fake_->requests("rest")->size(), k.falls_back ? 1u : 0u);
  }
}

// A token that cannot travel as gRPC metadata stops the call before it is sent, so even a create
// goes to REST, whose request builder reports the unusable token.
TEST_F(RemoteFrameTest, UnsendableCredentialsLeaveTheReportToRest) {
  const DezClient c = client(true, "bad\ntoken");
  auto job = job_new(c, v1::JobSpec{});
  ASSERT_FALSE(job);
  EXPECT_TRUE(std::holds_alternative<Error::Request>(job.error().kind)) << job.error().debug();
  EXPECT_TRUE(fake_->requests()->empty());
}

// One page of jobs over REST, as a list operation's fetcher asks for it.
std::expected<zembu_common::model::utils::Page<v1::Job>, Error> list_jobs(DezClient c, std::uint32_t page) {
  return zembu_common::ai::dez::rest_json<zembu_common::model::utils::Page<v1::Job>>(
      c, RestRoute{.segments = {"job"}, .query = {{"page", std::to_string(page)}}});
}

// A listing through the whole client: one REST request per page until the last page, the records
// in order, and the error of a failed page as the last item.
TEST_F(RemoteFrameTest, PagingFetchesEveryPageThroughTheClient) {
  for (int page = 1; page <= 3; ++page) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 2; ++i) items.push_back({{"id", "j" + std::to_string(page) + std::to_string(i)}});
    ASSERT_TRUE(fake_->script(
        {{"kind", "rest"},
         {"match", {{"method", "GET"}, {"path", "/job"}, {"query", {{"page", std::to_string(page)}}}}},
         {"answer",
          {{"json",
            {{"items", items},
             {"metadata",
              {{"currentPage", page},
               {"pageCount", 3},
               {"total", 6},
               {"links", nlohmann::json::object()}}}}}}}}));
  }
  auto stream = zembu_common::utils::paging::list_all_paginated(client(false), list_jobs);
  std::vector<std::string> ids;
  while (auto item = stream.recv()) {
    ASSERT_TRUE(*item) << item->error().text();
    ids.push_back((*item)->id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"j10", "j11", "j20", "j21", "j30", "j31"}));
  EXPECT_EQ(fake_->requests("rest")->size(), 3u);

  ASSERT_TRUE(fake_->reset());
  script_rest_job("GET", "/job", 500);
  auto failing = zembu_common::utils::paging::list_all_paginated(client(false), list_jobs);
  auto first = failing.recv();
  ASSERT_TRUE(first && !*first);
  EXPECT_EQ(first->error().text(), "request error: 500: no such job");
  EXPECT_FALSE(failing.recv());
}

}  // namespace
