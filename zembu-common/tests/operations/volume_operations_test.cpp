// The user-volume operations against the fake platform: one REST request each.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/ai/volume.hpp>
#include <zembu_testing/platform_fixture.hpp>

#include "rest_cases.hpp"

namespace {

namespace v1 = zembu_grpc::ai::v1;
using nlohmann::json;
using zembu::testing::outcome;
using zembu::testing::page_ids;
using zembu::testing::Pairs;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::error::Error;
using zembu_common::model::utils::Page;
using zembu_common::testing::page_of;
using zembu_common::testing::RestCase;
using zembu_common::testing::RestOperationsTest;
namespace dez = zembu_common::ai::dez;

using VolumeOperationsTest = RestOperationsTest;

// Flattens a result to one line, so that a table row can compare success and failure as plain
// strings. A standalone volume adds its name, or "~" when it has none; without a standalone source
// the text ends after the id.
std::string volume(const std::expected<v1::UserVolume, Error>& got) {
  return outcome(got, [](const v1::UserVolume& v) {
    return "volume " + v.id + (v.standalone ? " named " + v.standalone->name.value_or("~") : "");
  });
}
// Serves as the answer to both creates and to the get, and as the item of the listings. Its name
// is why even the create from a data store expects "volume v1 named scratch": the outcome shows
// what was answered, not what was sent.
const json kVolume = {{"id", "v1"}, {"cache", true}, {"standalone", {{"name", "scratch"}}}};

// The create rows capture their records by value, because the calls run after this function has
// returned and its locals are gone. The id "v/1" must arrive as "v%2F1", or its slash would split
// it into two path segments.
std::vector<RestCase> cases() {
  v1::UserVolumeCreate standalone;
  // An explicit false must reach the body as "cache": false, while the record below leaves the
  // field unset and its expected body has no such key.
  standalone.cache = false;
  standalone.standalone = v1::StandaloneVolumeSource{.name = "scratch"};
  v1::UserVolumeCreate from_store;
  from_store.data_store = v1::DataStoreVolumeSource{.alias = "s3", .container = "bucket", .prefix = "data/"};
  return {
      {"create standalone", [=](const DezClient& c) { return volume(dez::volume_create(c, standalone)); },
       "POST", "/volume", Pairs{}, json{{"cache", false}, {"standalone", {{"name", "scratch"}}}}, kVolume,
       "volume v1 named scratch"},
      {"create from a data store",
       [=](const DezClient& c) { return volume(dez::volume_create(c, from_store)); }, "POST", "/volume",
       Pairs{}, json{{"dataStore", {{"alias", "s3"}, {"container", "bucket"}, {"prefix", "data/"}}}}, kVolume,
       "volume v1 named scratch"},
      {"get", [](const DezClient& c) { return volume(dez::volume_get(c, "v/1")); }, "GET", "/volume/v%2F1",
       Pairs{}, nullptr, kVolume, "volume v1 named scratch"},
      {"list without paging", [](const DezClient& c) { return page_ids(dez::volume_list(c, {})); }, "GET",
       "/volume", Pairs{}, nullptr, page_of(json::array({kVolume}), 1), "page v1 of 1"},
      {"list a page only", [](const DezClient& c) { return page_ids(dez::volume_list(c, {.page = 3})); },
       "GET", "/volume", Pairs{{"page", "3"}}, nullptr, page_of(json::array(), 3), "page of 3"},
      {"list a page of a size",
       [](const DezClient& c) { return page_ids(dez::volume_list(c, {.page = 3, .size = 20})); }, "GET",
       "/volume", Pairs{{"page", "3"}, {"size", "20"}}, nullptr, page_of(json::array(), 3), "page of 3"},
      {"delete", [](const DezClient& c) { return outcome(dez::volume_delete(c, "v1")); }, "DELETE",
       "/volume/v1", Pairs{}, nullptr, nullptr, "done"},
  };
}

// Each operation: its one request, what the caller gets, a body that does not decode, no token,
// and a refusal.
TEST_F(VolumeOperationsTest, EachOperationIsOneRestRequest) {
  expect_every_check(cases());
}

// A delete is done on any accepted answer: its body is never read.
TEST_F(VolumeOperationsTest, DeleteNeverReadsTheBody) {
  // The table answers its delete with 204 and no body, and the check of undecodable bodies skips
  // that row, so only this test gives a delete something to misread.
  script_rest("DELETE", "/volume/v1", {{"body", "<html>ok</html>"}});
  EXPECT_EQ(outcome(dez::volume_delete(client(false), "v1")), "done");
}

// The full listing asks page after page without a size.
TEST_F(VolumeOperationsTest, ListAllFetchesEveryPage) {
  // Both pages report a page count of 2, so the listing has to stop by itself after the second.
  script_two_pages("/volume", kVolume);
  // Draining the stream to its end comes before the requests are counted, so both have been made
  // by then.
  EXPECT_EQ(streamed_ids(dez::volume_list_all(client(false))), (std::vector<std::string>{"p1", "p2"}));
  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1]["query_pairs"], json(Pairs{{"page", "2"}}));
}

// An id that would name the collection or its parent is refused before any request.
TEST_F(VolumeOperationsTest, IdsThatAddressAnotherResourceAreRefused) {
  // Percent-encoding leaves dots as they are, so unlike the slash in "v/1" these ids cannot be
  // escaped into harmless ones.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(volume(dez::volume_get(client(false), id)).starts_with("error: Invalid path segment"));
    EXPECT_TRUE(outcome(dez::volume_delete(client(false), id)).starts_with("error: Invalid path segment"));
  }
  EXPECT_TRUE(requests("").empty());
}

}  // namespace
