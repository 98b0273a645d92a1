// The Swift back end when the way to the store breaks: a proxy (fault_proxy.py) in front of the
// local store answers errors, cuts requests and answers, as each test tells it. After each fault
// the store holds either the old object or the whole new one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <zembu_common/data/http/body.hpp>
#include <zembu_testing/log_capture.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "fault_proxy.hpp"
#include "swift_services.hpp"

// Breaks the traffic between the Swift back end and the local store, and checks both what the
// caller is told and what the store holds afterwards. A test sets the proxy's rules over HTTP,
// makes its call through the proxied back end, then compares the proxy's request log with the
// attempts it expects. Stored bytes are prepared and read back over a second, direct back end, so
// that work neither meets the faults nor adds to the log. Setting rules also restarts the log, so
// rules must be set just before the calls to be counted.
extern char** environ;

namespace zembu_common::data::http {
namespace {

using namespace services;
using api::UploadRequest;
using error::Error;
using testing::MemoryBody;

/// A body over a file that truncates the file to `keep` bytes once its first piece was read: the
/// file shrinks while it is being sent.
class ShrinkingFile final : public api::GetNewRequestBody {
 public:
  // The size is read here, once, so the file must already be written in full. The body goes on
  // covering that whole range after the file has been cut down to `keep` bytes.
  ShrinkingFile(fs::path path, std::uint64_t keep)
      : inner_(path, 0, fs::file_size(path)), path_(path), keep_(keep) {}
  // Each attempt gets a reader of its own, starting at the first byte, and a failure to open the
  // file is handed on unchanged.
  api::Result<std::unique_ptr<api::BodyReader>> get_new_request_body() const override {
    auto reader = inner_.get_new_request_body();
    if (!reader) return reader;
    return std::make_unique<Reader>(std::move(*reader), path_, keep_);
  }
  std::uint64_t get_content_length() const override { return inner_.get_content_length(); }

 private:
  struct Reader final : api::BodyReader {
    Reader(std::unique_ptr<api::BodyReader> inner, fs::path path, std::uint64_t keep)
        : inner(std::move(inner)), path(std::move(path)), keep(keep) {}
    // The first piece is read before the cut, so sending starts normally and the shortage shows
    // only in a later read. The flag keeps later reads from resizing the file again.
    api::Result<std::size_t> read(std::span<char> buffer) override {
      auto n = inner->read(buffer);
      if (!shrunk) fs::resize_file(path, keep);
      shrunk = true;
      return n;
    }
    std::unique_ptr<api::BodyReader> inner;
    fs::path path;
    std::uint64_t keep;
    bool shrunk = false;
  };
  FileStreamProvider inner_;
  fs::path path_;
  std::uint64_t keep_;
};

// The proxied back end is optional because its address is known only once the proxy runs, whereas
// the direct one is made with the fixture.
class SwiftFaults : public zembu::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_FALSE(fixture().json.is_discarded()) << "no fixture: run through ctest, which starts the store";
    const std::string storage = fixture().service("swift_storage_url");
    const std::string upstream = storage.substr(7, storage.find('/', 7) - 7);  // http://HOST:PORT/v1/...
    ::zembu::services::start_fault_proxy(upstream, root_, proxy_, proxy_url_);
    // A fatal failure inside the helper returns from the helper only, so it is checked here before
    // the proxy's address is used.
    if (HasFatalFailure()) return;
    const auto [url, token] = sign_in(fixture().service("swift_user"), fixture().service("swift_key"));
    // Keeps the account's path, from "/v1/" on, and puts the proxy's address before it. The token
    // comes from signing in at the store itself, so that request is not in the proxy's log.
    through_proxy_.emplace(swift_at(proxy_url_ + url.substr(url.find("/v1/")), token));
    // The test's name and the process id keep tests that run side by side out of each other's
    // containers.
    container_ = "faults-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 "-" + std::to_string(::getpid());
    ASSERT_EQ(kind_of(direct_.create_container(container_)), "ok");
  }
  // Cleans up over the direct back end, as the proxy is already stopped. Results are dropped, so a
  // failed deletion does not fail the test.
  void TearDown() override {
    ::zembu::services::stop_fault_proxy(proxy_);
    // Swift refuses to delete a container that still holds objects, so it is emptied first.
    auto listing = direct_.raw_list_all_objects(container_, std::nullopt);
    while (auto item = listing.recv())
      if (*item) (void)direct_.delete_object(container_, (*item)->name, true);
    (void)direct_.delete_container(container_);
    TempFolderTest::TearDown();
  }
  /// Replaces the proxy's rules; the requests it saw are forgotten.
  void faults(const nlohmann::json& rules) {
    auto answer = client::HttpClient::make()->send(
        {.method = "PUT", .url = proxy_url_ + "/__faults", .body = rules.dump()},
        {.accepted = client::bound::kRecord});
    ASSERT_TRUE(answer && answer->status == 200);
  }
  /// The methods of the requests the proxy saw since the rules were set.
  std::vector<std::string> seen() {
    auto answer = client::HttpClient::make()->send({.method = "GET", .url = proxy_url_ + "/__faults"},
                                                   {.accepted = client::bound::kRecord});
    std::vector<std::string> methods;
    // A failed query comes back as a single odd entry, so the caller's comparison fails and prints
    // the reason.
    if (!answer) return {"error: " + answer.error().message};
    const auto log = nlohmann::json::parse(answer->body);
    for (const auto& request : log["seen"]) methods.push_back(request[0]);
    return methods;
  }
  // Valid only once SetUp has signed in and filled the optional.
  const HttpDataApi& proxied() const { return *through_proxy_; }

  pid_t proxy_ = 0;
  std::string proxy_url_;
  std::optional<HttpDataApi> through_proxy_;
  HttpDataApi direct_ = swift_store();
  std::string container_;
};

TEST_F(SwiftFaults, ServerErrorsAreRetriedWithAFreshBody) {
  const zembu::testing::CapturedLog log({.json = true, .color = false, .max_level = log::Level::Trace});
  // The rule is used up after two requests, so the third PUT reaches the store.
  faults({{{"method", "PUT"}, {"action", "status"}, {"status", 503}, {"times", 2}}});
  const MemoryBody body("the new bytes");
  auto stored = proxied().upload(container_, "o", UploadRequest::Regular{body, std::nullopt});
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(seen(), (std::vector<std::string>{"PUT", "PUT", "PUT"}));
  // An attempt consumes its reader, so three attempts need three readers; reusing one would send a
  // body that is already partly or wholly read.
  EXPECT_EQ(body.readers_made(), 3u);
  EXPECT_EQ(contents(direct_, container_, "o"), "the new bytes");
  // Counts the announced pauses. Three attempts have two gaps, each of the 1000 ms that swift_at
  // sets as the delay.
  int waits = 0;
  for (const auto& line : log.lines())
    waits += line.find("Entering sleeping mode for 1000 ms before retrying...") != std::string::npos &&
             line.find("\"target\":\"zembu_retry\"") != std::string::npos;
  EXPECT_EQ(waits, 2);
}

TEST_F(SwiftFaults, AStoreThatKeepsFailingIsAskedSixTimes) {
  // With -1 the rule does not run out, so the call ends only when the retries do.
  faults({{{"method", "GET"}, {"action", "status"}, {"status", 503}, {"times", -1}}});
  auto found = proxied().list_objects_from_marker(container_, std::nullopt, std::nullopt);
  ASSERT_FALSE(found);
  const auto* refused = std::get_if<Error::RequestError>(&found.error().kind);
  ASSERT_NE(refused, nullptr) << found.error().debug();
  EXPECT_EQ(refused->response_code, 503);
  EXPECT_EQ(refused->response_body, "injected failure");
  // The first attempt and the five retries of swift_at's policy.
  EXPECT_EQ(seen().size(), 6u);
}

TEST_F(SwiftFaults, AStoreThatFallsSilentIsAskedTwiceAtMost) {
  // The stall time shortened to 3 s: each row costs two of them, where six attempts cost six.
  const zembu::testing::ScopedEnv grace("ZEMBU_ANSWER_GRACE_MS", "3000");
  struct Case {
    const char* name;
    nlohmann::json rule;
  };
  const Case cases[] = {
      {"no head", {{"action", "silence"}}},
      {"a head, then nothing", {{"action", "keep_alive"}, {"silent", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json rule = c.rule;
    // The rows leave the method out; it is added here so that the rule matches the listing's GET.
    rule["method"] = "GET";
    faults(nlohmann::json::array({rule}));
    auto found = proxied().list_objects_from_marker(container_, std::nullopt, std::nullopt);
    ASSERT_FALSE(found);
    // The 3 s in the text is the shortened grace of 3000 ms, so the two must change together.
    EXPECT_THAT(found.error().text(),
                ::testing::HasSubstr("the server sent nothing for 3 s in answer to GET "));
    EXPECT_EQ(seen(), (std::vector<std::string>{"GET", "GET"}));
  }
}

TEST_F(SwiftFaults, AnUploadCutOffIsSentAgainWhole) {
  const MemoryBody old("the old bytes");
  ASSERT_EQ(kind_of(direct_.upload(container_, "o", UploadRequest::Regular{old, std::nullopt})), "ok");
  const std::string bytes = random_bytes(3 << 20, 7);
  // The first PUT breaks after 1 MiB of its 3 MiB and the second passes. Had the second gone on
  // from where the first stopped, the stored bytes would differ from the source.
  faults({{{"method", "PUT"}, {"action", "cut_request"}, {"after", 1 << 20}, {"times", 1}}});
  const MemoryBody body(bytes);
  auto stored = proxied().upload(container_, "o", UploadRequest::Regular{body, std::nullopt});
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(body.readers_made(), 2u);
  EXPECT_EQ(contents(direct_, container_, "o"), bytes);
}

TEST_F(SwiftFaults, ADownloadCutOffEndsItsStreamWithAnError) {
  const std::string bytes = random_bytes(1 << 20, 8);
  const MemoryBody body(bytes);
  ASSERT_EQ(kind_of(direct_.upload(container_, "o", UploadRequest::Regular{body, std::nullopt})), "ok");
  // Only the first GET is cut, after 100000 of 1048576 bytes.
  faults({{{"method", "GET"}, {"action", "cut_response"}, {"after", 100000}, {"times", 1}}});
  auto download = proxied().download(container_, "o");
  // The head arrives before the cut, so the download itself succeeds and the error appears only
  // while its body is read.
  ASSERT_TRUE(download) << download.error().debug();
  auto read = testing::read_download(std::move(*download));
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is<Error::ReadBodyError>()) << read.error().debug();
}

TEST_F(SwiftFaults, AFileThatShrinksWhileSentStoresNothing) {
  const MemoryBody old("the old bytes");
  ASSERT_EQ(kind_of(direct_.upload(container_, "o", UploadRequest::Regular{old, std::nullopt})), "ok");
  const auto path = root_ / "shrinking.bin";
  std::ofstream(path, std::ios::binary) << random_bytes(4 << 20, 9);
  // With no rules the proxy passes requests on; it is used here only to count them.
  faults(nlohmann::json::array());
  // The body covers 4 MiB, of which 100000 bytes remain after the first read.
  const ShrinkingFile body(path, 100000);
  auto stored = proxied().upload(container_, "o", UploadRequest::Regular{body, std::nullopt});
  ASSERT_FALSE(stored);
  EXPECT_TRUE(stored.error().is<Error::Io>()) << stored.error().debug();
  // Not retried: the file would be just as short again.
  EXPECT_EQ(seen(), std::vector<std::string>{"PUT"});
  EXPECT_EQ(contents(direct_, container_, "o"), "the old bytes");
}

TEST_F(SwiftFaults, AnswersTheStoreKeepsAliveAreWaitedOnAndAManifestRefusedInOneFails) {
  // The floor's grace and the stall time shortened to 3 s: blanks every 2 s for 9 s keep an answer
  // moving for three times as long, at a fraction of the floor's rate.
  const zembu::testing::ScopedEnv grace("ZEMBU_ANSWER_GRACE_MS", "3000");
  // Cut at 5 MiB, these 11 MiB make three segments, of 5, 5 and 1 MiB.
  const std::string bytes = random_bytes(11 << 20, 10);
  // Runs a whole segmented upload: start, segments in order, then the manifest. The first failure
  // is returned as it is, so the caller sees which error ended the upload.
  const auto upload = [&](const std::string& object,
                          bool lose_a_segment) -> api::Result<api::UploadResponse> {
    if (auto started = proxied().upload(container_, object, UploadRequest::StartMultipart{}); !started)
      return started;
    std::vector<api::UploadResponse> segments;
    const std::size_t size = 5 << 20;
    for (std::size_t at = 0; at < bytes.size(); at += size) {
      const MemoryBody body(bytes.substr(at, size));
      // The number of segments already stored is the index of the next one, counted from zero.
      auto segment = proxied().upload(container_, object, UploadRequest::Segment{segments.size(), body});
      if (!segment) return segment;
      segments.push_back(std::move(*segment));
    }
    // Removes the middle segment behind the proxied back end's back, so the manifest still names
    // it. The check that it was really deleted is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    if (lose_a_segment) {
      const api::UploadResponse& lost = segments[1];
      auto gone = direct_.delete_object(lost.container, lost.object, false);
      EXPECT_TRUE(gone && *gone) << lost.container << "/" << lost.object;
    }
    return proxied().upload(container_, object, UploadRequest::FinalizeMultipart{segments});
  };
  const nlohmann::json kept{{"action", "keep_alive"}, {"blanks", 9}, {"every", 2}};

  // The manifest's put, answered as the store answers it with a heartbeat, longer.
  nlohmann::json manifest = kept;
  // The query limits the rule to the manifest, so the segments' PUTs are answered normally.
  manifest.update({{"method", "PUT"}, {"query", "multipart-manifest=put"}, {"status", 202}});
  faults(nlohmann::json::array({manifest}));
  auto stored = upload("large", false);
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(contents(direct_, container_, "large"), bytes);

  // Its delete with its segments.
  nlohmann::json deletion = kept;
  deletion.update({{"method", "DELETE"}, {"query", "multipart-manifest=delete"}});
  faults(nlohmann::json::array({deletion}));
  auto deleted = proxied().delete_object(container_, "large", true);
  ASSERT_TRUE(deleted) << deleted.error().debug();
  EXPECT_TRUE(*deleted);
  EXPECT_EQ(seen().back(), "DELETE");
  // An absent object is a successful result holding nothing, so the call and its content are
  // checked apart.
  auto gone = direct_.get_object(container_, "large");
  ASSERT_TRUE(gone) << gone.error().debug();
  EXPECT_FALSE(*gone);

  // A manifest the store refuses in the report it sends after its blanks: a segment is missing.
  faults(nlohmann::json::array());
  auto refused = upload("refused", true);
  ASSERT_FALSE(refused);
  const auto* request_error = std::get_if<Error::RequestError>(&refused.error().kind);
  ASSERT_NE(request_error, nullptr) << refused.error().debug();
  // The code is that of the refusal as a whole; the missing segment's own 404 appears only in the
  // body.
  EXPECT_EQ(request_error->response_code, 400);
  EXPECT_THAT(request_error->response_body, ::testing::HasSubstr("404 Not Found"));
  auto nothing = direct_.get_object(container_, "refused");
  ASSERT_TRUE(nothing) << nothing.error().debug();
  EXPECT_FALSE(*nothing);
}

}  // namespace
}  // namespace zembu_common::data::http
