// The Swift back end against the local object store: the conformance suite, what the store's own
// clients wrote (a dynamic large object of `swift upload -S`, static ones of `--use-slo`, an S3
// multipart upload) read through us, what we write read back through `swift download` and `aws s3
// cp`, accounts and refused requests, and faults injected by a proxy in front of the store.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/data/http/body.hpp>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_testing/log_capture.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "data_testing/conformance.hpp"
#include "data_testing/memory_data_api.hpp"
#include "swift_services.hpp"

namespace zembu_common::data::http {
namespace {

using api::UploadRequest;
using error::Error;
using model::data::SwiftObjectType;
using testing::DataApiConformance;
using testing::DataApiTarget;
using ::testing::ElementsAre;
using testing::MemoryBody;
using testing::read_download;
using namespace services;

// Tests the Swift back end in both directions against the running store: it reads objects that
// other clients wrote, and has other clients read what it wrote. The shared conformance suite runs
// first on a back end made anew by the factory. The other tests use a fixture that notes the
// containers it creates, and empties and deletes them at the end. Large contents are mostly
// compared by MD5, and the small segment settings let a file of 13 MiB take the segmented path.
INSTANTIATE_TEST_SUITE_P(Swift, DataApiConformance,
                         ::testing::Values(DataApiTarget{"swift",
                                                         [] { return api::DynamicDataApi(swift_store()); }}),
                         testing::DataApiTargetName);

// Only containers made by make_container are noted for removal. The container with the other
// clients' objects must stay out of that list, since other tests read it too.
class SwiftStore : public zembu::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ASSERT_FALSE(fixture().json.is_discarded()) << "no fixture: run through ctest, which starts the store";
  }
  // Deletes objects together with their segments, so the segment container, which comes later in
  // the list, has usually been emptied by then. It may also never have existed, as small uploads
  // need none; errors are therefore ignored.
  void TearDown() override {
    for (const std::string& name : created_) {
      auto listing = store_.raw_list_all_objects(name, std::nullopt);
      while (auto item = listing.recv())
        if (*item) (void)store_.delete_object(name, (*item)->name, true);
      (void)store_.delete_container(name);
    }
    TempFolderTest::TearDown();
  }
  /// A fresh container named after the test, its segment container removed with it.
  std::string make_container(std::string_view suffix = "") {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // In process 4242 the name begins as "sw-WhatWeWriteReadsBackThroughTheirClients-4242". An S3
    // bucket name may have 63 characters at most, so a long test name leaves little room for a
    // suffix.
    name = "sw-" + name + std::string(suffix) + "-" + std::to_string(::getpid());
    // Also a bucket name for the S3 interface: lower case.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(kind_of(store_.create_container(name)), "ok");
    created_.push_back(name);
    // Noted although nothing has created it yet; the back end puts the segments of large uploads
    // there.
    created_.push_back(name + "_segments");
    return name;
  }
  fs::path file(std::string_view name, const std::string& bytes) {
    const auto path = root_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the path is handed on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  /// Uploads `path` as the store's callers do: whole up to the threshold, else in its splits.
  api::Result<void> upload_file(const HttpDataApi& store, std::string_view c, std::string_view object,
                                const fs::path& path) {
    const std::uint64_t size = fs::file_size(path);
    // A file of exactly 12 MiB still goes whole; one byte more and it is split.
    if (size <= store.large_object_config().threshold) {
      const FileStreamProvider body(path, 0, size);
      auto stored = store.upload(c, object, UploadRequest::Regular{body, 0644});
      if (!stored) return std::unexpected(std::move(stored.error()));
      return {};
    }
    // The calls must come in this order: start, then the segments, then the manifest made from
    // their answers. A failure returns at once and leaves the segments already sent for TearDown
    // to remove.
    if (auto started = store.upload(c, object, UploadRequest::StartMultipart{}); !started)
      return std::unexpected(std::move(started.error()));
    std::vector<api::UploadResponse> segments;
    const auto splits = store.large_object_config().split_object(c, object, size);
    for (std::size_t index = 0; index < splits.size(); ++index) {
      // Each body covers only its own part of the file. For 13 MiB + 5 bytes the parts are 5 MiB,
      // 5 MiB and 3 MiB + 5 bytes.
      const FileStreamProvider body(path, splits[index].start, splits[index].end);
      auto segment = store.upload(c, object, UploadRequest::Segment{index, body});
      if (!segment) return std::unexpected(std::move(segment.error()));
      // Answers are kept in the order of the file, as the manifest is built from this list.
      segments.push_back(std::move(*segment));
    }
    auto done = store.upload(c, object, UploadRequest::FinalizeMultipart{segments});
    if (!done) return std::unexpected(std::move(done.error()));
    return {};
  }
  /// The names in a container, or the listing's error.
  std::vector<std::string> names_in(std::string_view c) const {
    std::vector<std::string> names;
    auto listing = store_.raw_list_all_objects(std::string(c), std::nullopt);
    // A listing error becomes an entry of its own, so a test that expects an empty container
    // cannot pass because the listing failed.
    while (auto item = listing.recv())
      names.push_back(*item ? (*item)->name : "error: " + item->error().text());
    return names;
  }

  HttpDataApi store_ = swift_store();
  std::vector<std::string> created_;
};

TEST_F(SwiftStore, ReadsWhatTheStoresOwnClientsWrote) {
  const std::string c = fixture().container();
  const auto md5_of = [](const std::string& path) {
    return utils::digest::md5_file(path, std::nullopt).value();
  };
  auto page = store_.raw_list_detailed_objects_from_marker(c, std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << page.error().debug();
  std::map<std::string, DetailedObject> listed;
  for (auto& entry : page->entries) listed.emplace(entry.object.name, entry);
  // The fixed number of objects the other clients uploaded: one plain, one dynamic and three
  // static. It must change with the script that uploads them.
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_TRUE(std::holds_alternative<SwiftObjectType::Classic>(listed["plain.txt"].detail.object_type.value));
  const auto* dlo = std::get_if<SwiftObjectType::Dlo>(&listed["dlo.bin"].detail.object_type.value);
  ASSERT_NE(dlo, nullptr);
  EXPECT_EQ(dlo->segments.size(), 3u);
  // Swift lists a dynamic manifest with the size of the manifest's own content, not of its
  // segments, so the back end has to work out the whole size itself.
  EXPECT_EQ(listed["dlo.bin"].object.bytes, fixture().file_size("dlo"));
  // An S3 multipart upload is stored as a static large object too, so it is checked together with
  // the two of `--use-slo`. The three hold the same source file.
  for (const char* name : {"slo-100.bin", "slo-50.bin", "s3-multipart.bin"}) {
    EXPECT_TRUE(std::holds_alternative<SwiftObjectType::Slo>(listed[name].detail.object_type.value)) << name;
    EXPECT_EQ(listed[name].object.bytes, fixture().file_size("big")) << name;
  }
  // If the download fails, the digest is that of the error text and does not match.
  EXPECT_EQ(utils::digest::md5_hex(contents(store_, c, "dlo.bin")), md5_of(fixture().file("dlo")));
  EXPECT_EQ(utils::digest::md5_hex(contents(store_, c, "plain.txt")), md5_of(fixture().file("plain")));

  // Copies get segments of their own: deleting them with their segments leaves the originals whole.
  const std::string d = make_container();
  for (const char* name : {"dlo.bin", "slo-50.bin"})
    ASSERT_EQ(kind_of(store_.copy_object(c, name, d, name)), "ok");
  EXPECT_EQ(utils::digest::md5_hex(contents(store_, d, "slo-50.bin")), md5_of(fixture().file("big")));
  auto copy = store_.get_object(d, "dlo.bin");
  ASSERT_TRUE(copy && *copy);
  // The copy of a dynamic large object is a static one: its manifest names its own segments
  // instead of a prefix in the source's container.
  EXPECT_TRUE(std::holds_alternative<SwiftObjectType::Slo>(
      std::get<DetailedObject>((*copy)->value).detail.object_type.value));
  // Deletes the copies with their segments. Had a copy's manifest pointed at the original's
  // segments, these would go as well and the digests below would no longer match.
  for (const char* name : {"dlo.bin", "slo-50.bin"}) EXPECT_EQ(store_.delete_object(d, name, true), true);
  EXPECT_THAT(names_in(d + "_segments"), ElementsAre());
  EXPECT_EQ(utils::digest::md5_hex(contents(store_, c, "dlo.bin")), md5_of(fixture().file("dlo")));
  EXPECT_EQ(utils::digest::md5_hex(contents(store_, c, "slo-50.bin")), md5_of(fixture().file("big")));
}

TEST_F(SwiftStore, WhatWeWriteReadsBackThroughTheirClients) {
  const std::string c = make_container();
  // One file lies above the 12 MiB threshold and one below it, so both ways of uploading are read
  // back.
  const auto big = file("big.bin", random_bytes(13 * kMiB + 5, 1));
  const auto small = file("small.bin", random_bytes(kMiB + 1, 2));
  // The name holds a slash, a space and a two-byte UTF-8 letter, so it has to be encoded correctly
  // in the URL for the other clients to find it.
  ASSERT_EQ(kind_of(upload_file(store_, c, "dir/big \xc3\xa9.bin", big)), "ok");
  ASSERT_EQ(kind_of(upload_file(store_, c, "small.bin", small)), "ok");
  // Uploaded again: the segments of the first upload go once the second stands.
  ASSERT_EQ(kind_of(upload_file(store_, c, "dir/big \xc3\xa9.bin", big)), "ok");
  // Three segments, not six: the second upload's are there and the first's are gone.
  EXPECT_EQ(names_in(c + "_segments").size(), 3u);

  const zembu::testing::ScopedEnv access("AWS_ACCESS_KEY_ID", fixture().service("s3_access_key"));
  const zembu::testing::ScopedEnv secret("AWS_SECRET_ACCESS_KEY", fixture().service("s3_secret_key"));
  const zembu::testing::ScopedEnv region("AWS_DEFAULT_REGION", fixture().service("s3_region"));
  // With empty configuration files, the settings of whoever runs the test cannot change the
  // endpoint, region or credentials that `aws` uses.
  const zembu::testing::ScopedEnv config("AWS_CONFIG_FILE", "/dev/null");
  const zembu::testing::ScopedEnv credentials("AWS_SHARED_CREDENTIALS_FILE", "/dev/null");
  const zembu::testing::ScopedEnv bundle("AWS_CA_BUNDLE", std::nullopt);
  for (const auto& [object, local] :
       {std::pair<std::string, fs::path>{"dir/big \xc3\xa9.bin", big}, {"small.bin", small}}) {
    // Both objects are downloaded to the same two paths, so the second replaces the first; the
    // digests are therefore compared within the same pass.
    const auto by_swift = root_ / "by-swift", by_aws = root_ / "by-aws";
    EXPECT_TRUE(run({"/usr/bin/swift", "-A", fixture().service("swift_auth_url"), "-U",
                     fixture().service("swift_user"), "-K", fixture().service("swift_key"), "download", c,
                     object, "-o", by_swift.string()}))
        << object;
    EXPECT_TRUE(run({"/usr/bin/aws", "--endpoint-url", fixture().service("s3_endpoint_url"), "s3", "cp",
                     "--no-progress", "s3://" + c + "/" + object, by_aws.string()}))
        << object;
    const std::string expected = utils::digest::md5_hex(read(local));
    EXPECT_EQ(utils::digest::md5_hex(read(by_swift)), expected) << object;
    EXPECT_EQ(utils::digest::md5_hex(read(by_aws)), expected) << object;
  }
}

TEST_F(SwiftStore, RefusedRequestsAndOtherAccounts) {
  // Names that would address another resource fail before any request: the store here is unreachable.
  const HttpDataApi nowhere = swift_at("http://127.0.0.1:1/v1/AUTH_test", "t", false);
  const MemoryBody body("x");
  // As parts of a URL path, "." and ".." are folded away, and an empty object name leaves the
  // container's own address. Such a request would reach something other than what was asked for.
  EXPECT_EQ(kind_of(nowhere.upload("c", "..", UploadRequest::Regular{body, std::nullopt})), "Cli");
  EXPECT_EQ(kind_of(nowhere.get_object("c", "")), "Cli");
  EXPECT_EQ(kind_of(nowhere.create_container(".")), "Cli");
  EXPECT_EQ(kind_of(nowhere.copy_object("c", "a", "d", "..")), "Cli");
  // An ordinary name does get as far as the network, which shows that the errors above came from
  // the check of the names.
  EXPECT_EQ(kind_of(nowhere.get_object("c", "a")), "NetworkError");

  const HttpDataApi wrong_token =
      swift_at(fixture().service("swift_storage_url"), "AUTH_tk-not-a-token", false);
  auto refused = wrong_token.create_container("anything");
  ASSERT_FALSE(refused);
  const auto* request_error = std::get_if<Error::RequestError>(&refused.error().kind);
  ASSERT_NE(request_error, nullptr) << refused.error().debug();
  EXPECT_EQ(request_error->response_code, 401);
  // The error's text must not show the token that was sent, since such texts end up in front of
  // users and in logs.
  EXPECT_EQ(refused.error().text().find("AUTH_tk-not-a-token"), std::string::npos);

  // The second account sees its own containers only.
  auto [url2, token2] = sign_in("test2:tester2", "testing2");
  const HttpDataApi second = swift_at(url2, token2);
  ASSERT_EQ(kind_of(second.create_container("second-account")), "ok");
  std::vector<std::string> containers;
  auto listing = second.list_all_containers(std::nullopt);
  while (auto item = listing.recv()) containers.push_back(*item ? (*item)->name() : item->error().text());
  // The match is exact, so a container left over in this account would fail it; hence the deletion
  // that follows.
  EXPECT_THAT(containers, ElementsAre("second-account"));
  EXPECT_EQ(kind_of(second.delete_container("second-account")), "ok");

  // A dynamic manifest whose segment container is missing fails the page that lists it.
  const std::string c = make_container();
  // Sent as a plain request, so that the header can name a prefix in a container that does not
  // exist. The manifest has no content of its own; its bytes would come from the objects under
  // that prefix.
  auto manifest =
      store_.request({.method = "PUT",
                      .url = store_.url_of(c, "dlo").value(),
                      .headers = {{.name = "X-Object-Manifest", .value = "no-such_segments/seg/dlo/"},
                                  {.name = "Content-Length", .value = "0"}}});
  ASSERT_TRUE(manifest) << manifest.error().debug();
  // Listing has to look up the segments to give the object's size, so one broken manifest fails
  // the whole page instead of being listed with a wrong size.
  EXPECT_EQ(kind_of(store_.list_objects_from_marker(c, std::nullopt, std::nullopt)), "ContainerNotFound");
  // Asked for by name, the store itself says it has no such object.
  auto named = store_.get_object(c, "dlo");
  ASSERT_TRUE(named) << named.error().debug();
  EXPECT_FALSE(*named);
}

TEST_F(SwiftStore, LogsEveryRequestWithItsTransactionButNeverTheToken) {
  // Must be in place before the first request. Trace is captured too, so a token written at the
  // most detailed level would also be found.
  const zembu::testing::CapturedLog log({.json = true, .color = false, .max_level = log::Level::Trace});
  const std::string c = make_container();
  // An absent object counts as success with nothing in it, so the 404 looked for below does not
  // come from a failed call.
  EXPECT_EQ(kind_of(store_.get_object(c, "absent")), "ok");
  const std::string url(store_.url_of(c, "absent").value().text());
  // Signing in is remembered for each user, so this is the token store_ already sends, not a new
  // one.
  const std::string token = sign_in(fixture().service("swift_user"), fixture().service("swift_key")).second;
  std::vector<std::string> ours;
  for (const auto& line : log.lines()) {
    // Searched in each captured line, those of the container's creation included, and not just in
    // the two picked out below.
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    if (line.find(url) != std::string::npos) ours.push_back(line);
  }
  // One line for sending and one for the answer, in that order. A retry would add more, but a 404
  // is a final answer.
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_NE(ours[0].find("\"SEND HEAD " + url + "\""), std::string::npos) << ours[0];
  EXPECT_NE(ours[1].find("\"[404] HEAD " + url + "\""), std::string::npos) << ours[1];
  // Swift starts its transaction ids with "tx", so this shows that the id was taken from the
  // store's answer.
  EXPECT_NE(ours[1].find("\"transaction_id\":\"tx"), std::string::npos) << ours[1];
  EXPECT_NE(ours[1].find("\"status_int\":404"), std::string::npos) << ours[1];
}

}  // namespace
}  // namespace zembu_common::data::http
