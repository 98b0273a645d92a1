// The operation frame against the fake platform: which road an operation takes, what it logs, and
// what reaches the caller.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fake_platform/fake_platform.hpp>
#include <optional>
#include <string>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_grpc/ai/v1/services.hpp>
#include <zembu_testing/log_capture.hpp>

namespace {

using fake_platform::FakePlatform;
using fake_platform::Side;
using zembu::testing::CapturedLog;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::dez::Events;
using zembu_common::ai::dez::remote;
using zembu_common::ai::dez::remote_done;
using zembu_common::ai::dez::remote_page;
using zembu_common::ai::dez::RestRoute;
using zembu_common::ai::error::Error;
using zembu_common::model::utils::Page;
using zembu_common::utils::http::Url;
using zembu_common::utils::http::UserAgent;
using zembu_common::utils::secret::Secret;
namespace v1 = zembu_grpc::ai::v1;
using Jobs = v1::JobService;

constexpr Events kJobGetEvents{"Error getting job gRPC client : ", "gRPC result for job : ",
                               "Error getting job through gRPC : ", "Get Job using REST API"};
constexpr Events kJobNewEvents{"Error getting job gRPC client : ", "gRPC result for job : ",
                               "Error creating job through gRPC : ", "Create Job using REST API"};
constexpr Events kJobDeleteEvents{"Error getting job gRPC client : ", "gRPC result for job deletion : ",
                                  "Error deleting job through gRPC : ", "Delete Job using REST API"};
constexpr Events kJobListEvents{"Error getting job gRPC client : ", "gRPC result for job list : ",
                                "Error listing jobs through gRPC : ", "List Jobs using REST API"};

// The operations the frame is checked with: a read, a create, a delete and a listing.
std::expected<v1::Job, Error> job_get(const DezClient& client, std::string_view id) {
  return remote<Jobs::JobGet>(client, kJobGetEvents, {.id = std::string(id)}, {.segments = {"job", id}});
}

std::expected<v1::Job, Error> job_new(const DezClient& client, const v1::JobSpec& spec) {
  return remote<Jobs::JobNew>(
      client, kJobNewEvents, {.job_spec = spec},
      {.method = "POST", .segments = {"job"}, .body = zembu_common::ai::dez::json_body(spec)});
}

std::expected<void, Error> job_delete(const DezClient& client, std::string_view id) {
  return remote_done<Jobs::JobDelete>(client, kJobDeleteEvents, {.id = std::string(id)},
                                      {.method = "DELETE", .segments = {"job", id}});
}

std::expected<Page<v1::Job>, Error> job_list(const DezClient& client, std::uint32_t page) {
  return remote_page<Jobs::JobGetAll>(client, kJobListEvents, {.page = page},
                                      {.segments = {"job"}, .query = {{"page", std::to_string(page)}}});
}

Url url(const std::string& text) {
  return *Url::parse(text);
}

class RemoteFrameTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("no_proxy", "*", 1);
    fake_.emplace(FakePlatform::start_for_suite());
  }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override { ASSERT_TRUE(fake_->reset()); }
  void TearDown() override { EXPECT_EQ(fake_->problems(), ""); }

  /// A client on the REST side of the fake platform with a gRPC channel to `grpc_url` (none when
  /// absent), and the token when given.
  static DezClient client_on(std::optional<Url> grpc_url, std::optional<std::string> token = "tok") {
    DezClient c = DezClient::make(url(fake_->url(Side::http)), url(fake_->url(Side::ws)), std::nullopt,
                                  UserAgent("zembu", "3.34.0"), "p1", grpc_url, std::nullopt);
    if (token) c.set_access_token(Secret::from(*token));
    return c;
  }
  /// A client on the fake platform, with its gRPC channel when `grpc`.
  static DezClient client(bool grpc, std::optional<std::string> token = "tok") {
    return client_on(grpc ? std::optional(url(fake_->url(Side::grpc))) : std::nullopt, std::move(token));
  }

  void script_grpc(std::string_view method, const nlohmann::json& answer) {
    ASSERT_TRUE(fake_->script({{"kind", "grpc"}, {"match", {{"method", method}}}, {"answer", answer}}));
  }
  void script_grpc_status(std::string_view method, std::string_view code,
                          std::string_view message = "scripted") {
    script_grpc(method, {{"status", {{"code", code}, {"message", message}}}});
  }
  void script_rest(std::string_view method, std::string_view path, int status, const nlohmann::json& body) {
    ASSERT_TRUE(fake_->script({{"kind", "rest"},
                               {"match", {{"method", method}, {"path", path}}},
                               {"answer", {{"status", status}, {"json", body}}}}));
  }
  void script_rest_job(std::string_view method, std::string_view path, int status = 200) {
    script_rest(
        method, path, status,
        status == 200 ? nlohmann::json{{"id", "rest-job"}} : nlohmann::json{{"message", "no such job"}});
  }

  static std::vector<std::string> frame_messages(const CapturedLog& log) {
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
  const CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Debug});
  auto job = job_get(c, "j1");
  ASSERT_TRUE(job) << job.error().text();
  EXPECT_EQ(job->id, "j1");
  const auto messages = frame_messages(log);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("gRPC result for job : Job { "), std::string::npos) << messages[0];
  EXPECT_TRUE(fake_->requests("rest")->empty());
}

// The success event in its three forms: the text and the reply, the text alone (a reply that is
// not worth showing, or that must stay out of the log), or no event at all.
TEST_F(RemoteFrameTest, SuccessEventShowsTheReplyTheTextAloneOrNothing) {
  using zembu_common::ai::dez::ResultDetail;
  struct EventCase {
    Events events;
    std::vector<std::string> messages;  // the reply form: the start of the message
  };
  const std::vector<EventCase> cases = {
      {kJobGetEvents, {"gRPC result for job : Job { "}},
      {{"", "gRPC result for job_get", "", "", ResultDetail::none}, {"gRPC result for job_get"}},
      {{"", "", "", "", ResultDetail::reply}, {}},
  };
  for (const EventCase& k : cases) {
    SCOPED_TRACE(k.events.grpc_result);
    ASSERT_TRUE(fake_->reset());
    script_grpc("/ai.v1.JobService/JobGet", {{"message", {{"id", "j1"}, {"spec", {{"image", "img"}}}}}});
    const CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Debug});
    auto job = remote<Jobs::JobGet>(client(true), k.events, {.id = "j1"}, {.segments = {"job", "j1"}});
    ASSERT_TRUE(job) << job.error().text();
    std::vector<std::string> messages;
    for (const std::string& line : frame_messages(log))
      messages.push_back(nlohmann::json::parse(line).value("msg", ""));
    if (k.events.result_detail == ResultDetail::none) {
      EXPECT_EQ(messages, k.messages);
      continue;
    }
    ASSERT_EQ(messages.size(), k.messages.size());
    if (!messages.empty()) {
      EXPECT_TRUE(messages[0].starts_with(k.messages[0])) << messages[0];
      EXPECT_NE(messages[0].find("\"img\""), std::string::npos) << messages[0];
    }
  }
}

TEST_F(RemoteFrameTest, ReadsFallBackToRestOnAnyGrpcFailure) {
  for (const char* code : {"UNAVAILABLE", "NOT_FOUND", "INTERNAL", "DEADLINE_EXCEEDED"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(fake_->reset());
    script_grpc_status("/ai.v1.JobService/JobGet", code);
    script_rest_job("GET", "/job/j%2F1");
    const DezClient c = client(true);
    const CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Debug});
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
  const CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Debug});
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

// A create goes to REST only where the platform certainly did not act on its gRPC call: repeating
// one that may have been carried out would create a second job. Every code the platform can answer
// with, one row each; a message that reads like a refusal before sending proves nothing, since the
// platform wrote it.
TEST_F(RemoteFrameTest, CreatesFallBackOnlyWhereThePlatformCertainlyDidNotAct) {
  struct Case {
    const char* code;
    bool falls_back;
    const char* message = "scripted";
  };
  const Case cases[] = {
      {"INVALID_ARGUMENT", true},
      {"NOT_FOUND", true},
      {"ALREADY_EXISTS", true},
      {"PERMISSION_DENIED", true},
      {"UNAUTHENTICATED", true},
      {"FAILED_PRECONDITION", true},
      {"OUT_OF_RANGE", true},
      {"RESOURCE_EXHAUSTED", true},
      {"UNIMPLEMENTED", true},
      {"CANCELLED", false},
      {"UNKNOWN", false},
      {"DEADLINE_EXCEEDED", false},
      {"ABORTED", false},
      {"INTERNAL", false},
      {"UNAVAILABLE", false},
      {"DATA_LOSS", false},
      {"UNAVAILABLE", false, "Service was not ready: failed to connect"},
      {"UNKNOWN", false, "Service was not ready: failed to connect"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.code) + " " + k.message);
    ASSERT_TRUE(fake_->reset());
    script_grpc_status("/ai.v1.JobService/JobNew", k.code, k.message);
    if (k.falls_back) script_rest_job("POST", "/job");
    const CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Debug});
    auto job = job_new(client(true), v1::JobSpec{});
    EXPECT_EQ(job.has_value(), k.falls_back) << (job ? "" : job.error().text());
    EXPECT_EQ(fake_->requests("rest")->size(), k.falls_back ? 1u : 0u);
    const auto messages = frame_messages(log);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("Error creating job through gRPC : Grpc error: status: "), std::string::npos)
        << messages[0];
    if (!k.falls_back) {
      EXPECT_TRUE(std::holds_alternative<Error::GrpcMaybeCreated>(job.error().kind)) << job.error().debug();
      EXPECT_TRUE(
          job.error().text().ends_with("; the object may have been created: list before trying again"))
          << job.error().text();
    }
  }
}

// A call refused before anything was sent cannot have created anything, so a create takes the REST
// road: after a token that cannot travel as gRPC metadata (REST's request builder then reports it),
// and on a channel whose server has gone, from the first call after it went.
TEST_F(RemoteFrameTest, CreatesRefusedBeforeSendingGoToRest) {
  {
    SCOPED_TRACE("unsendable token");
    const DezClient c = client(true, "bad\ntoken");
    auto job = job_new(c, v1::JobSpec{});
    ASSERT_FALSE(job);
    EXPECT_TRUE(std::holds_alternative<Error::Request>(job.error().kind)) << job.error().debug();
    EXPECT_TRUE(fake_->requests()->empty());
  }
  {
    SCOPED_TRACE("lost channel");
    auto started = FakePlatform::start();
    ASSERT_TRUE(started) << started.error();
    std::optional<FakePlatform> other(std::move(*started));
    const DezClient c = client_on(url(other->url(Side::grpc)));
    other.reset();  // the gRPC server goes away; the REST side stays
    for (int call = 1; call <= 2; ++call) {
      SCOPED_TRACE(call);
      script_rest_job("POST", "/job");
      auto job = job_new(c, v1::JobSpec{});
      ASSERT_TRUE(job) << job.error().text();
      EXPECT_EQ(job->id, "rest-job");
    }
  }
}

// A text that is not UTF-8 goes out on neither road: the peer would refuse it or read another text.
// The operation fails with the request error naming the field, whichever road it would have taken.
TEST_F(RemoteFrameTest, TextsThatAreNotUtf8AreNeverSent) {
  for (bool grpc : {true, false}) {
    SCOPED_TRACE(grpc ? "with a channel" : "over REST");
    const DezClient c = client(grpc);
    auto created = job_new(c, v1::JobSpec{.name = "DO\xffNE"});
    ASSERT_FALSE(created);
    EXPECT_TRUE(std::holds_alternative<Error::Request>(created.error().kind)) << created.error().debug();
    EXPECT_EQ(
        created.error().text(),
        "request error: failed to encode Protobuf message: JobSpec.name: JobNewRequest.job_spec: invalid "
        "string value: data is not UTF-8 encoded");
    auto read = job_get(c, "j\xfe");
    ASSERT_FALSE(read);
    EXPECT_EQ(
        read.error().text(),
        "request error: failed to encode Protobuf message: JobGetRequest.id: invalid string value: data "
        "is not UTF-8 encoded");
    EXPECT_TRUE(fake_->requests()->empty());
  }
}

// Methods that answer Empty: the caller gets success alone, whichever road; a REST answer's body
// is not read, so a 204 or a body that is no JSON both succeed.
TEST_F(RemoteFrameTest, DoneOperationsReportSuccessOrTheError) {
  const nlohmann::json failed = {{"status", {{"code", "INTERNAL"}, {"message", "x"}}}};
  struct Case {
    const char* name;
    nlohmann::json grpc;
    std::optional<nlohmann::json> rest;  // the REST answer; none: no REST request expected
    std::string error;                   // empty: success
  };
  const Case cases[] = {
      {"gRPC done", {{"message", nlohmann::json::object()}}, std::nullopt, ""},
      {"REST done", failed, nlohmann::json{{"status", 204}}, ""},
      {"REST done with a body", failed, nlohmann::json{{"body", "deleted, not JSON"}}, ""},
      {"REST refused", failed, nlohmann::json{{"status", 404}, {"json", {{"message", "no such job"}}}},
       "request error: 404: no such job"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    script_grpc("/ai.v1.JobService/JobDelete", k.grpc);
    if (k.rest) {
      ASSERT_TRUE(fake_->script(
          {{"kind", "rest"}, {"match", {{"method", "DELETE"}, {"path", "/job/j1"}}}, {"answer", *k.rest}}));
    }
    auto done = job_delete(client(true), "j1");
    EXPECT_EQ(done ? "" : done.error().text(), k.error);
    const auto grpc = fake_->requests("grpc");
    ASSERT_EQ(grpc->size(), 1u);
    EXPECT_EQ((*grpc)[0]["request"], nlohmann::json({{"id", "j1"}}));
    EXPECT_EQ(fake_->requests("rest")->size(), k.rest ? 1u : 0u);
  }
}

// A list reply and a REST page read alike: the same items and metadata reach the caller, and a
// reply without metadata is a page of zeros.
TEST_F(RemoteFrameTest, PageOperationsReadBothRoadsAsOnePage) {
  const nlohmann::json items = nlohmann::json::array({{{"id", "a"}}, {{"id", "b"}}});
  const nlohmann::json metadata = {
      {"currentPage", 2}, {"pageCount", 3}, {"total", 5}, {"links", {{"next", "/job?page=3"}}}};
  const Page<v1::Job> expected{{v1::Job{.id = "a"}, v1::Job{.id = "b"}}, {2, 3, 5, {"/job?page=3"}}};
  struct Case {
    const char* name;
    bool over_grpc;
    nlohmann::json body;
    Page<v1::Job> page;
  };
  const Case cases[] = {
      {"gRPC", true, {{"items", items}, {"metadata", metadata}}, expected},
      {"gRPC without metadata", true, {{"items", items}}, {expected.items, {}}},
      {"REST", false, {{"items", items}, {"metadata", metadata}}, expected},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    if (k.over_grpc) {
      script_grpc("/ai.v1.JobService/JobGetAll", {{"message", k.body}});
    } else {
      script_grpc_status("/ai.v1.JobService/JobGetAll", "UNAVAILABLE");
      ASSERT_TRUE(fake_->script({{"kind", "rest"},
                                 {"match", {{"method", "GET"}, {"path", "/job"}, {"query", {{"page", "2"}}}}},
                                 {"answer", {{"json", k.body}}}}));
    }
    auto page = job_list(client(true), 2);
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(*page, k.page);
    EXPECT_EQ((*fake_->requests("grpc"))[0]["request"], nlohmann::json({{"page", 2}}));
  }
}

// The token is used on every road and shown on none: not in the log at its most detailed, not in
// an error's text or debug form. A token that cannot travel takes the paths that report it.
TEST_F(RemoteFrameTest, TheAccessTokenNeverReachesTheLogOrAnError) {
  const std::string canary = "canary-4b1d9e";
  const std::string unsendable = canary + "\n";
  script_grpc("/ai.v1.JobService/JobGet", {{"message", {{"id", "j1"}}}});
  script_grpc_status("/ai.v1.JobService/JobGet", "INTERNAL");
  script_rest_job("GET", "/job/j2");
  script_grpc_status("/ai.v1.JobService/JobGet", "INTERNAL");
  script_rest("GET", "/job/j3", 401, {{"message", "token refused"}});
  std::vector<std::string> errors;
  const CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Trace});
  {
    const DezClient c = client(true, canary);
    auto success = job_get(c, "j1");
    EXPECT_TRUE(success) << success.error().text();
    auto fallen_back = job_get(c, "j2");
    EXPECT_TRUE(fallen_back) << fallen_back.error().text();
    auto refused = job_get(c, "j3");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "request error: 401: token refused");
    errors.push_back(refused.error().text() + refused.error().debug());
  }
  {
    const DezClient c = client(true, unsendable);
    auto unsent = job_new(c, v1::JobSpec{});
    ASSERT_FALSE(unsent);
    errors.push_back(unsent.error().text() + unsent.error().debug());
    auto direct = c.service_client<v1::JobService>()->call<v1::JobService::JobGet>({.id = "j4"});
    ASSERT_FALSE(direct);
    errors.push_back(direct.error().text() + direct.error().debug());
  }
  // The token did go out, on both roads.
  const auto grpc = fake_->requests("grpc");
  ASSERT_EQ(grpc->size(), 3u);
  EXPECT_EQ((*grpc)[0]["metadata"]["authorization"], "Bearer " + canary);
  const auto rest = fake_->requests("rest");
  ASSERT_EQ(rest->size(), 2u);
  EXPECT_EQ((*rest)[0]["headers"]["authorization"], "Bearer " + canary);

  const auto lines = log.lines();
  EXPECT_GT(lines.size(), 10u);
  for (const std::string& line : lines) EXPECT_EQ(line.find(canary), std::string::npos) << line;
  for (const std::string& error : errors) EXPECT_EQ(error.find(canary), std::string::npos) << error;
}

// One page of jobs over REST, as a list operation's fetcher asks for it.
std::expected<Page<v1::Job>, Error> list_jobs(DezClient c, std::uint32_t page) {
  return zembu_common::ai::dez::rest_json<Page<v1::Job>>(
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
