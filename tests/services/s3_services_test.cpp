// The S3 back end against the S3 API of the test object store: the conformance suite's S3 row, a
// listing long enough to page, and cross-checks with Debian's aws, an independent S3 client: what
// we write, it reads back byte for byte; what it writes in its own 8 MiB parts, we list, compare
// and download right.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <zembu_common/data/s3/api.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "data_testing/conformance.hpp"
#include "data_testing/memory_data_api.hpp"
#include "fault_proxy.hpp"

// These tests run S3DataApi against a live object store whose address and keys come from a fixture
// file named by the environment. S3ServicesTest gives each test a bucket of its own and empties it
// afterwards; its aws() helper starts an independent client on the same bucket, so that what one
// side writes the other can check. S3BehindARelay adds a proxy between the back end and the store,
// told by each test which requests to disturb, and asks it afterwards what it saw. The conformance
// suite at the end takes its stores from the same store() helper.
extern char** environ;

namespace zembu_common::testing {
namespace {

using data::api::DynamicDataApi;
using data::api::UploadRequest;
using data::s3::S3DataApi;
using data::testing::MemoryBody;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using zembu::testing::ScopedEnv;
using zembu::testing::TempFolderTest;

constexpr std::size_t kMiB = 1 << 20;

/// The store's S3 side as the fixture folder describes it.
struct Service {
  // All four stay empty when the fixture can't be read; SetUp looks at the endpoint to tell.
  std::string endpoint, access_key, secret_key, region;
};

const Service& service() {
  // Read once, on the first call; a later change of the variable has no effect. Parsing with
  // exceptions off turns a missing or malformed file into a discarded value, which ends in an
  // empty Service instead of a throw.
  static const Service read = [] {
    const char* folder = std::getenv("ZEMBU_SWIFT_DATA");
    if (!folder) return Service{};
    std::ifstream in(std::filesystem::path(folder) / "fixture.json");
    const auto fixture = nlohmann::json::parse(in, nullptr, false);
    if (fixture.is_discarded()) return Service{};
    const auto& s = fixture["service"];
    return Service{s["s3_endpoint_url"], s["s3_access_key"], s["s3_secret_key"], s["s3_region"]};
  }();
  return read;
}

// Takes the secret alone as a parameter, so a store with a wrong one differs from store() in
// nothing else. It returns a value, so it can't use ASSERT; refused credentials end the whole test
// program.
S3DataApi store_with(std::string secret) {
  auto credentials = ai::dez::S3DataCredentials::make(service().endpoint, service().access_key,
                                                      std::move(secret), service().region, std::nullopt);
  if (!credentials) std::abort();
  return S3DataApi::make(std::move(*credentials), std::nullopt)
      .with_retry_policy({.retries = 2, .delay = std::chrono::milliseconds(200), .delay_factor = 1.0});
}

// Each call builds a back end of its own. That matters for open uploads, which live as long as the
// copies of the back end that began them.
S3DataApi store() {
  return store_with(service().secret_key);
}

/// Bytes that differ from one MiB to the next, so that a part sent twice or out of order shows.
std::string pattern_bytes(std::size_t size, unsigned seed) {
  // The standard fixes this generator's output, so a seed gives the same bytes on every run. Each
  // draw yields one byte, its low eight bits.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class S3ServicesTest : public TempFolderTest {
 protected:
  // A failed ASSERT here leaves only this function, so a derived SetUp has to check for the
  // failure itself before it goes on.
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_FALSE(service().endpoint.empty()) << "ZEMBU_SWIFT_DATA names no fixture with the store's S3 side";
    bucket_ = fmt::format("s3-services-{}", std::random_device()() % 1000000);
    ASSERT_TRUE(store_.create_container(bucket_));
    // The part size is fixed here because a multipart tag depends on where the parts are cut: the
    // test that recomputes the tag of an object written by aws cuts at the same 8 MiB.
    std::ofstream(root_ / "aws-config") << "[default]\ns3 =\n  multipart_threshold = 8MB\n"
                                           "  multipart_chunksize = 8MB\n";
  }
  // All names are gathered before the first deletion, so the listing isn't paging through a bucket
  // that shrinks under it. Failures are ignored, since the test has already given its verdict.
  void TearDown() override {
    std::vector<std::string> names;
    auto listing = DynamicDataApi(store()).list_all_objects(bucket_, std::nullopt);
    while (auto item = listing.recv())
      if (*item) names.push_back((*item)->name());
    std::vector<std::thread> workers;
    // Worker w takes names w, w + 8, w + 16 and so on, so no two share a name and no lock is
    // needed. With fewer than eight names the last workers do nothing.
    for (std::size_t w = 0; w < 8; ++w) {
      workers.emplace_back([&, w] {
        for (std::size_t i = w; i < names.size(); i += 8) (void)store_.delete_object(bucket_, names[i], true);
      });
    }
    // The workers use names by reference, and S3 deletes only an empty bucket, so both need the
    // threads finished first.
    for (auto& worker : workers) worker.join();
    (void)store_.delete_container(bucket_);
    TempFolderTest::TearDown();
  }

  /// Runs Debian's aws on the store with `args`; what it printed, or nothing when it failed.
  std::optional<std::string> aws(std::vector<std::string> args) const {
    // These guards last until the function returns, and so cover the run of the client. They give
    // it the fixture's keys and the test's own config file, and keep the user's credentials file
    // out of it.
    const ScopedEnv key("AWS_ACCESS_KEY_ID", service().access_key),
        secret("AWS_SECRET_ACCESS_KEY", service().secret_key), region("AWS_DEFAULT_REGION", service().region),
        config("AWS_CONFIG_FILE", (root_ / "aws-config").string()),
        credentials("AWS_SHARED_CREDENTIALS_FILE", "/dev/null"),
        metadata("AWS_EC2_METADATA_DISABLED", "true"), bundle("AWS_CA_BUNDLE", std::nullopt),
        profile("AWS_PROFILE", std::nullopt), no_proxy("no_proxy", "127.0.0.1,localhost");
    std::vector<std::string> argv = {"/usr/bin/aws", "--endpoint-url", service().endpoint};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(std::move(argv));
  }
  std::string s3_url(std::string_view key) const { return fmt::format("s3://{}/{}", bucket_, key); }

  S3DataApi store_ = store();
  std::string bucket_;
};

TEST_F(S3ServicesTest, ListingsPageThroughThousandsOfObjects) {
  // Two full pages of 1000 and a last one of 500. The names are padded to five digits so that the
  // store's byte order is also the numeric order, which the comparisons with names rely on.
  constexpr std::size_t kCount = 2500;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kCount; ++i) names.push_back(fmt::format("dir/{:05}", i));
  std::vector<std::thread> workers;
  // An ASSERT inside a worker would leave only its lambda, so failures are counted and checked
  // once all have joined.
  std::atomic<std::size_t> failed{0};
  for (std::size_t w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      for (std::size_t i = w; i < kCount; i += 8) {
        const MemoryBody body(names[i]);
        if (!store_.upload(bucket_, names[i], UploadRequest::Regular{body, std::nullopt})) ++failed;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(failed, 0u);

  auto first = store_.list_objects_from_marker(bucket_, "dir/", std::nullopt);
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(first->entry_count, 1000u);
  EXPECT_TRUE(first->more);
  // The marker is the last name of the page, dir/00999, and not the first of the next.
  EXPECT_EQ(first->next_marker, names[999]);
  // A marker is exclusive: after dir/01999 come dir/02000 to dir/02499, 500 names.
  auto last = store_.list_objects_from_marker(bucket_, std::nullopt, names[1999]);
  ASSERT_TRUE(last) << last.error().debug();
  EXPECT_EQ(last->entry_count, 500u);
  EXPECT_FALSE(last->more);

  std::vector<std::string> listed;
  auto all = DynamicDataApi(store()).list_all_objects(bucket_, std::nullopt);
  while (auto item = all.recv()) {
    ASSERT_TRUE(*item) << item->error().debug();
    listed.push_back((*item)->name());
  }
  EXPECT_EQ(listed, names);
}

TEST_F(S3ServicesTest, WhatWeWriteReadsBackThroughAnotherClient) {
  struct Case {
    std::string key;
    std::string bytes;
    std::size_t part;  // 0: one PutObject
  };
  // The second and third keys fail if either client changes a name on its way into a URL: with its
  // dots resolved, the third would become and/more. The last is cut into 5 MiB, 5 MiB and 1 MiB +
  // 3 bytes; S3 lets only the last part be under 5 MiB.
  const Case cases[] = {
      {"empty", "", 0},
      {"hello? sausage/\xc3\xaa\xc3\xa9/Hello, \xe4\xb8\x96\xe7\x95\x8c/ \" ' @ < > & ? + \xe2\x89\xa0/z.txt",
       "hostile", 0},
      {"dots/../and/./more", "a name, not a path", 0},
      {"big/parts.bin", pattern_bytes(11 * kMiB + 3, 1), 5 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.part == 0) {
      const MemoryBody body(c.bytes);
      ASSERT_TRUE(store_.upload(bucket_, c.key, UploadRequest::Regular{body, std::nullopt}));
    } else {
      ASSERT_TRUE(store_.upload(bucket_, c.key, UploadRequest::StartMultipart{}));
      std::vector<data::api::UploadResponse> parts;
      for (std::size_t at = 0; at < c.bytes.size(); at += c.part) {
        const MemoryBody body(c.bytes.substr(at, c.part));
        // Segments count from 0, and the responses already kept give the next index, so each must
        // be pushed before the next upload.
        auto part = store_.upload(bucket_, c.key, UploadRequest::Segment{parts.size(), body});
        ASSERT_TRUE(part) << part.error().debug();
        parts.push_back(std::move(*part));
      }
      auto done = store_.upload(bucket_, c.key, UploadRequest::FinalizeMultipart{parts});
      ASSERT_TRUE(done) << done.error().debug();
      ASSERT_TRUE(done->e_tag);
      // A multipart tag is 32 hex digits, a dash and the number of parts; what follows the digits
      // is therefore "-3".
      EXPECT_EQ(done->e_tag->text().substr(32), "-3");
    }
    ASSERT_TRUE(aws({"s3", "cp", "--no-progress", s3_url(c.key), (root_ / "copy").string()}));
    // Comparing digests keeps a mismatch readable: it prints 32 digits a side instead of 11 MiB.
    EXPECT_EQ(utils::digest::md5_hex(read(root_ / "copy")), utils::digest::md5_hex(c.bytes));
  }
}

TEST_F(S3ServicesTest, WhatAnotherClientWritesInPartsListsComparesAndDownloads) {
  const std::string bytes = pattern_bytes(20 * kMiB + 5, 2);
  // The temporary stream closes at the end of the statement, so the file is complete before aws
  // reads it.
  std::ofstream(root_ / "local.bin", std::ios::binary) << bytes;
  ASSERT_TRUE(aws({"s3", "cp", "--no-progress", (root_ / "local.bin").string(), s3_url("from aws/é.bin")}));

  auto entry = store_.get_object(bucket_, "from aws/\xc3\xa9.bin");
  // Two failures are told apart: an error from the store, and an answer that there is no such
  // object.
  ASSERT_TRUE(entry && *entry) << (entry ? "none" : entry.error().debug());
  EXPECT_EQ((*entry)->size(), bytes.size());
  // Three parts of 8 MiB: the tag is the digest of the parts' digests, and the count.
  std::vector<std::string> digests;
  // The cuts fall at 0, 8 and 16 MiB; substr shortens the last piece to 4 MiB + 5 bytes.
  for (std::size_t at = 0; at < bytes.size(); at += 8 * kMiB)
    digests.push_back(utils::digest::md5_hex(bytes.substr(at, 8 * kMiB)));
  EXPECT_EQ((*entry)->hash(), model::e_tag::ETag::from_multiple(digests, true)->text());

  auto download = store_.download(bucket_, "from aws/\xc3\xa9.bin");
  ASSERT_TRUE(download) << download.error().debug();
  auto read_back = data::testing::read_download(std::move(*download));
  ASSERT_TRUE(read_back) << read_back.error().debug();
  EXPECT_EQ(utils::digest::md5_hex(*read_back), utils::digest::md5_hex(bytes));
}

TEST_F(S3ServicesTest, AWrongSecretIsInvalidCredentialsAndIsNeverShown) {
  const S3DataApi wrong = store_with("not-the-secret");
  auto page = wrong.list_objects_from_marker(bucket_, std::nullopt, std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().text(), "Invalid credentials");
  std::vector<std::string> items;
  auto buckets = wrong.list_all_containers(std::nullopt);
  while (auto item = buckets.recv()) items.push_back(*item ? (*item)->name() : item->error().text());
  // The failed listing gives its error as one item and then ends. Matching the whole text also
  // proves that the secret isn't in it.
  EXPECT_THAT(items, ElementsAre("Invalid credentials"));
  EXPECT_EQ(wrong.create_container(bucket_ + "-x").error().text(), "Invalid credentials");
}

/// The store's S3 side behind fault_proxy.py, which answers as each test tells it.
// An upload that a run leaves open on another road than its own (a local file that cannot be read
// on, a failure elsewhere) goes, with its parts, when the last copy of the back end goes.
TEST_F(S3ServicesTest, AnUploadLeftOpenIsAbortedWithTheLastCopyOfTheBackEnd) {
  const auto open = [&] {
    const auto listed = aws({"s3api", "list-multipart-uploads", "--bucket", bucket_});
    EXPECT_TRUE(listed);
    return listed.value_or("").find("left/open.bin") != std::string::npos;
  };
  // Declared outside the block so that it outlives first, the back end that began the upload.
  std::optional<S3DataApi> copy;
  {
    const S3DataApi first = store();
    ASSERT_TRUE(first.upload(bucket_, "left/open.bin", UploadRequest::StartMultipart{}));
    const MemoryBody body(pattern_bytes(5 << 20, 4));
    ASSERT_TRUE(first.upload(bucket_, "left/open.bin", UploadRequest::Segment{0, body}));
    copy = first;
  }
  // The original is gone by now, yet the upload must stay open, as the copy still holds it.
  EXPECT_TRUE(open());
  copy.reset();
  EXPECT_FALSE(open());
}

class S3BehindARelay : public S3ServicesTest {
 protected:
  void SetUp() override {
    S3ServicesTest::SetUp();
    // Without a fixture the endpoint is empty, and substr(7) below would throw.
    if (HasFatalFailure()) return;
    const std::string upstream = service().endpoint.substr(7);  // http://HOST:PORT
    ::zembu::services::start_fault_proxy(upstream, root_, proxy_, proxy_url_);
  }
  void TearDown() override {
    ::zembu::services::stop_fault_proxy(proxy_);
    // The base empties the bucket through store_, which talks to the store directly and doesn't
    // need the relay.
    S3ServicesTest::TearDown();
  }
  /// Replaces the relay's rules; the requests it saw are forgotten.
  void rules(const nlohmann::json& rules) const {
    auto answer = utils::http_client::HttpClient::make()->send(
        {.method = "PUT", .url = proxy_url_ + "/__faults", .body = rules.dump()},
        {.accepted = utils::http_client::bound::kRecord});
    ASSERT_TRUE(answer && answer->status == 200);
  }
  /// The method and target of each request the relay saw since its rules were set.
  std::vector<std::string> seen() const {
    auto answer = utils::http_client::HttpClient::make()->send(
        {.method = "GET", .url = proxy_url_ + "/__faults"}, {.accepted = utils::http_client::bound::kRecord});
    // The error is returned as the only entry, so a failed expectation on the list prints it.
    if (!answer) return {"error: " + answer.error().message};
    std::vector<std::string> requests;
    const auto log = nlohmann::json::parse(answer->body);
    for (const auto& request : log["seen"])
      requests.push_back(request[0].get<std::string>() + " " + request[1].get<std::string>());
    return requests;
  }
  /// The store through the relay.
  S3DataApi relayed() const {
    // Only the endpoint differs from store()'s credentials; no retry policy is set, so the back
    // end's default applies.
    auto credentials = ai::dez::S3DataCredentials::make(proxy_url_, service().access_key,
                                                        service().secret_key, service().region, std::nullopt);
    if (!credentials) std::abort();
    return S3DataApi::make(std::move(*credentials), std::nullopt);
  }

  pid_t proxy_ = 0;
  std::string proxy_url_;
};

TEST_F(S3BehindARelay, ACompletionTheStoreKeepsAliveIsWaitedOnAndOneThatFallsSilentIsAborted) {
  // The floor's grace and the stall time shortened to 3 s: blanks every 2 s for 9 s keep the
  // answer moving for three times as long, at a fraction of the floor's rate.
  const ScopedEnv grace("ZEMBU_ANSWER_GRACE_MS", "3000");
  const std::string bytes = pattern_bytes(11 * kMiB + 3, 3);
  struct Case {
    std::string key;
    nlohmann::json answer;
    bool whole;
  };
  const Case cases[] = {
      // As S3 stores answer: an XML declaration at once, then blanks, then the result.
      {"kept/alive.bin", {{"declaration", true}, {"blanks", 9}, {"every", 2}}, true},
      {"kept/silent.bin", {{"silent", true}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    nlohmann::json rule = c.answer;
    // Only the completion matches: the request that starts an upload is a POST too, but its query
    // is "uploads", without an id, and the parts are sent with PUT.
    rule.update({{"method", "POST"}, {"query", "uploadId="}, {"action", "keep_alive"}});
    rules(nlohmann::json::array({rule}));
    const S3DataApi store = relayed();
    ASSERT_TRUE(store.upload(bucket_, c.key, UploadRequest::StartMultipart{}));
    std::vector<data::api::UploadResponse> parts;
    for (std::size_t at = 0; at < bytes.size(); at += 5 * kMiB) {
      const MemoryBody body(bytes.substr(at, 5 * kMiB));
      auto part = store.upload(bucket_, c.key, UploadRequest::Segment{parts.size(), body});
      ASSERT_TRUE(part) << part.error().debug();
      parts.push_back(std::move(*part));
    }
    auto done = store.upload(bucket_, c.key, UploadRequest::FinalizeMultipart{parts});
    // Listed while store is still alive, so an upload gone by now was ended by the completion call
    // itself and not by the release of the last copy.
    const auto listed = aws({"s3api", "list-multipart-uploads", "--bucket", bucket_});
    ASSERT_TRUE(listed);
    if (c.whole) {
      ASSERT_TRUE(done) << done.error().debug();
      ASSERT_TRUE(done->e_tag);
      EXPECT_EQ(done->e_tag->text().substr(32), "-3");
      auto download = store_.download(bucket_, c.key);
      ASSERT_TRUE(download) << download.error().debug();
      auto read_back = data::testing::read_download(std::move(*download));
      ASSERT_TRUE(read_back) << read_back.error().debug();
      EXPECT_EQ(utils::digest::md5_hex(*read_back), utils::digest::md5_hex(bytes));
      EXPECT_THAT(*listed, Not(HasSubstr(c.key)));
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_THAT(done.error().text(), HasSubstr("the server sent nothing for 3 s in answer to POST"));
    // Given up on after a second silence, the upload is aborted: no part of it is left in the store.
    const auto requests = seen();
    // Two completions are expected, the first try and one retry. The prefix includes "uploadId=",
    // so the POST that started the upload isn't counted.
    EXPECT_EQ(
        std::ranges::count_if(requests,
                              [&](const std::string& request) {
                                return request.starts_with("POST /" + bucket_ + "/kept/silent.bin?uploadId=");
                              }),
        2)
        << ::testing::PrintToString(requests);
    EXPECT_TRUE(std::ranges::any_of(requests, [&](const std::string& request) {
      return request.starts_with("DELETE /" + bucket_ + "/kept/silent.bin?uploadId=");
    })) << ::testing::PrintToString(requests);
    EXPECT_THAT(*listed, Not(HasSubstr(c.key)));
    // The lookup itself must succeed and find nothing: the aborted upload left no object under its
    // key.
    auto entry = store_.get_object(bucket_, c.key);
    ASSERT_TRUE(entry) << entry.error().debug();
    EXPECT_FALSE(*entry);
  }
}

}  // namespace
}  // namespace zembu_common::testing

namespace zembu_common::data::testing {

// The store is made inside a lambda, so the fixture is read when the factory is called and not
// while the tests are being registered.
INSTANTIATE_TEST_SUITE_P(S3, DataApiConformance,
                         ::testing::Values(DataApiTarget{
                             "s3", [] { return api::DynamicDataApi(zembu_common::testing::store()); },
                             5 << 20}),
                         DataApiTargetName);

}  // namespace zembu_common::data::testing
