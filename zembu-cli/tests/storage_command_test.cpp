// The `bucket` and `data` handlers on the fake platform and the in-memory store (opened through the
// test hook of data/open.hpp): what the platform is asked (the store check, the temporary
// credentials), what the store receives, and the exact output.
#include <gtest/gtest.h>

#include <data_testing/memory_data_api.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/command/bucket/command.hpp>
#include <zembu/command/data/family.hpp>
#include <zembu_common/data/open.hpp>

#include "command_fixture.hpp"
#include "current_config.hpp"

namespace zembu::command {
namespace {

namespace dez = zembu_common::ai::dez;
using nlohmann::json;
using zembu::testing::CommandCase;
using zembu::testing::grpc_script;
using zembu::testing::rest_script;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::open::TestBackends;
using zembu_common::data::testing::MemoryDataApi;

// Scripted replies are keyed by the full method path, while the expected requests further down
// name only its last segment, such as DataStoreGet.
constexpr std::string_view kGet = "/ai.v1.DataStoreService/DataStoreGet";
constexpr std::string_view kAuth = "/ai.v1.DataStoreService/DataStoreGetAuth";

/// The platform's store KTA, of `type`.
json store_of(std::string_view type) {
  // The type goes into the reply as text, for example "s3" or "git". A case that needs a numeric
  // type or a failing status builds its own script instead.
  return grpc_script(kGet, {{"message", {{"alias", "KTA"}, {"type", type}}}});
}
/// Temporary S3 credentials for KTA.
const json kCredentials = grpc_script(kAuth, {{"message",
                                               {{"auth_info",
                                                 {{"s3_url", "https://s3.example"},
                                                  {"access_key", "AK"},
                                                  {"secret_key", "SK"},
                                                  {"region", "gra"}}}}}});
const json kGetSent = {{"grpc", "DataStoreGet"}, {"request", {{"alias", "KTA"}}}};
// The credentials request carries a flag besides the alias, so a handler that left it out would no
// longer match.
const json kAuthSent = {{"grpc", "DataStoreGetAuth"},
                        {"request", {{"alias", "KTA"}, {"exclude_norvalis_internal", true}}}};

/// One call: the handler's result, then what the store received.
struct Case {
  // In order: a name, the handler, the scripted platform replies, the platform requests expected,
  // then the expected output and, last, the error message. Trailing members are left out where a
  // case expects nothing there.
  CommandCase command;
  // Compared as an ordered list and only for the handler's own calls; what refill() logs is cut
  // off first.
  std::vector<std::string> store_requests;
  std::vector<std::string> objects_after;  // the objects of c1 afterwards
};

// Every case gets a rebuilt store, so cases in one list cannot affect each other through it. The
// handler reaches that store through the hook in backends_, and expect() then reads the request
// log and the objects left in c1 from the same instance.
class StorageCommandTest : public zembu::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Fixes the segment size at 1 << 20 = 1048576 bytes for all tests here. The objects seeded by
    // refill() are 3 to 5 bytes, far below one segment.
    config::Config::get_all()->config().files_segment_size = 1 << 20;
  }

  /// A fresh store: containers c1 (a.txt, logs/1, logs/2) and c2 (empty).
  void refill() {
    // A new instance instead of a cleared one drops both the objects and the request log of the
    // case before.
    store_ = std::make_shared<MemoryDataApi>();
    // The expected listings depend on these contents: "one" and "two" are why logs/1 and logs/2
    // show as 3 B. A change here must be carried into those texts.
    store_->put("c1", "a.txt", "hello");
    store_->put("c1", "logs/1", "one");
    store_->put("c1", "logs/2", "two");
    (void)store_->create_container("c2");
  }

  // This hides the base class's function of the same name, so tests in this fixture pass the wider
  // Case with the store's side included.
  void expect(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      refill();
      // Marks the end of whatever filling the store has logged. With 2 entries here and 5 after
      // the handler, entries 2 to 4 are compared.
      const std::size_t before = store_->requests().size();
      // The qualified name is needed because the unqualified one finds only the overload above.
      // The handler runs inside this call, so the store can be inspected only after it.
      CommandTest::expect(c.command);
      // Kept in one local so that both iterators below come from the same container. It is also
      // taken before names() is called, so that call cannot add to what is compared.
      const auto requests = store_->requests();
      EXPECT_EQ(
          std::vector<std::string>(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()),
          c.store_requests)
          << c.command.name;
      // Only c1 is looked at. Effects on other containers, such as a.txt moved to c2, are checked
      // through the requests alone. A mismatch does not stop the loop, and the case name tells
      // which one failed.
      EXPECT_EQ(store_->names("c1"), c.objects_after) << c.command.name;
    }
  }

  zembu::testing::ScopedConfigSet configs_{{"HC"}};
  // Null until the first refill(). Ownership is shared with the API objects handed to handlers,
  // which is how the test sees what they changed.
  std::shared_ptr<MemoryDataApi> store_;
  // The lambda captures this and reads store_ when a handler opens the store, so it follows each
  // refill() without being set again. The backend argument is ignored: the s3 and swift cases land
  // in the same memory store. Being declared after store_, the hook is destroyed before it.
  TestBackends backends_{[this](dez::DataBackend) {
    return zembu_common::data::api::Result<DynamicDataApi>(DynamicDataApi(store_));
  }};
};

/// A handler of either family called on the run's DataCommand.
template <class Record>
zembu::testing::Handler call(Record record) {
  // The record is captured by value because the handler runs later, when the temporary written in
  // the case list may be gone.
  return [record](dispatch::Env& env, const dez::DezClient& client) {
    const data::DataCommand command{.client = client};
    // Decided at compile time: a record that bucket::run accepts goes there, any other goes to
    // data::run. So BucketList takes the first branch and DataList the second, and a record
    // neither accepts does not compile.
    if constexpr (requires { bucket::run(record, env, command); })
      return bucket::run(record, env, command);
    else
      return data::run(record, env, command);
  };
}

// The names in c1 when a case leaves that container untouched, in the order the store returns
// them.
const std::vector<std::string> kAll = {"a.txt", "logs/1", "logs/2"};
const opts::volume::Bucket kC1{.container = "c1", .alias = "KTA"};
// The order matters: the store's type is looked up first, and credentials are requested only after
// it is accepted.
const json kChecked = json::array({kGetSent, kAuthSent});

TEST_F(StorageCommandTest, BucketCommandsRunAfterTheStoreCheck) {
  using namespace opts::bucket;
  // Cases over several objects set workers to 1 because requests are compared in order. In the
  // prefix move, logs/1 becomes old/1: the prefix is replaced, not extended, and each object is
  // deleted right after its own copy. The missing upload file still costs both platform requests,
  // but the store receives none.
  expect({
      {{"list, names only",
        call(BucketList{.data_store = "KTA", .output = {.fields = {"name"}}}),
        {store_of("s3"), kCredentials},
        kChecked,
        "NAME\nc1\nc2\n"},
       {"list_all_containers prefix=-"},
       kAll},
      {{"list as JSON drops the fields",
        call(BucketList{.data_store = "KTA",
                        .prefix = "c1",
                        .output = {.output = opts::utils::OutputList::Json, .fields = {"name"}}}),
        {store_of("swift"), kCredentials},
        kChecked,
        "[{\"name\":\"c1\",\"creation_date\":null}]\n"},
       {"list_all_containers prefix=c1"},
       kAll},
      {{"create prints nothing",
        call(BucketCreate{.data_store = "KTA", .container = "c3"}),
        {store_of("s3"), kCredentials},
        kChecked},
       {"create_container c3"},
       kAll},
      {{"delete by name",
        call(BucketDelete{.data_store = "KTA", .target = {.deleted_items = {"c2"}}, .yes = true}),
        {store_of("s3"), kCredentials},
        kChecked},
       {"delete_container c2"},
       kAll},
      {{"object list",
        call(ObjectList{.bucket = kC1, .prefix = "logs/", .output = {.fields = {"name", "bytes"}}}),
        {store_of("s3"), kCredentials},
        kChecked,
        "NAME   BYTES\nlogs/1 3 B\nlogs/2 3 B\n"},
       {"list_objects_from_marker c1 prefix=logs/ marker=-"},
       kAll},
      {{"object delete by prefix",
        call(ObjectDelete{.bucket = kC1, .target = {.prefix = "logs/"}, .yes = true, .workers = 1u}),
        {store_of("s3"), kCredentials},
        kChecked,
        "logs/1\nlogs/2\n\nDeleted 2\n"},
       {"list_objects_from_marker c1 prefix=logs/ marker=-", "delete_object c1/logs/1 segments",
        "delete_object c1/logs/2 segments"},
       {"a.txt"}},
      {{"object copy of one object",
        call(ObjectCopy{.alias = "KTA",
                        .copy = {.container = "c1", .source = "a.txt", .destination = "b.txt"}}),
        {store_of("s3"), kCredentials},
        kChecked},
       {"get_object c1/a.txt", "create_container c1", "copy_object c1/a.txt -> c1/b.txt"},
       {"a.txt", "b.txt", "logs/1", "logs/2"}},
      {{"object move of a prefix",
        call(ObjectMove{{.alias = "KTA",
                         .copy = {.container = "c1",
                                  .source = "logs/",
                                  .destination = "old/",
                                  .prefix = true,
                                  .workers = 1u,
                                  .yes = true}}}),
        {store_of("s3"), kCredentials},
        kChecked,
        "logs/1\nlogs/2\n\nProcessed 2\n"},
       {"list_objects_from_marker c1 prefix=logs/ marker=-", "create_container c1",
        "list_objects_from_marker c1 prefix=logs/ marker=-", "copy_object c1/logs/1 -> c1/old/1",
        "delete_object c1/logs/1 segments", "copy_object c1/logs/2 -> c1/old/2",
        "delete_object c1/logs/2 segments"},
       {"a.txt", "old/1", "old/2"}},
      {{"an upload of a missing file fails before the container is made",
        call(ObjectUpload{.bucket = kC1, .upload = {.paths = {"f"}}}),
        {store_of("s3"), kCredentials},
        kChecked,
        "",
        "",
        "no such file or folder: f"},
       {},
       kAll},
  });
}

// Nothing is asked of a store that is not an object store: not even its credentials.
TEST_F(StorageCommandTest, OnlyObjectStoresAreServed) {
  using namespace opts::bucket;
  // No credentials reply is scripted in this test, as each case has to end at the lookup.
  const json checked_only = json::array({kGetSent});
  // A type sent as the number 7 fails with the number in the message, unlike the text UNKNOWN,
  // which is reported as an unsupported type. When the lookup answers NOT_FOUND, the same store is
  // asked for again over REST, and it is that 404 which reaches the user.
  expect({
      {{"git",
        call(BucketList{.data_store = "KTA"}),
        {store_of("git")},
        checked_only,
        "",
        "",
        "Unsupported data store type for data store KTA (Git)"},
       {},
       kAll},
      {{"unknown",
        call(ObjectUpload{.bucket = kC1, .upload = {.paths = {"f"}}}),
        {store_of("UNKNOWN")},
        checked_only,
        "",
        "",
        "Unsupported data store type for data store KTA (Unknown)"},
       {},
       kAll},
      {{"a type this client does not know",
        call(BucketCreate{.data_store = "KTA", .container = "c3"}),
        {grpc_script(kGet, {{"message", {{"alias", "KTA"}, {"type", 7}}}})},
        checked_only,
        "",
        "",
        "expect_object_data_store : unknown enumeration value 7"},
       {},
       kAll},
      {{"no such store",
        call(ObjectDelete{.bucket = kC1, .target = {.all = true}, .yes = true}),
        {grpc_script(kGet, {{"status", {{"code", "NOT_FOUND"}, {"message", "no store KTA"}}}}),
         rest_script("GET", "/data/KTA", {{"status", 404}, {"json", {{"message", "no store KTA"}}}})},
        json::array({kGetSent, {{"rest", "GET /data/KTA"}, {"json", nullptr}}}),
        "",
        "",
        "Model Forge error: request error: 404: no store KTA"},
       {},
       kAll},
  });
}

// Unlike the bucket commands, these request credentials without looking up the store's type first,
// and the region lists need neither.
TEST_F(StorageCommandTest, DataCommandsRouteToTheDataLayer) {
  using namespace opts::data;
  const json authenticated = json::array({kAuthSent});
  // The fields given to DataDelete choose what goes: a container alone removes that container, a
  // container with all removes its objects only, and a prefix without a container removes the
  // matching containers. DataMove without a destination name keeps the old one, so c1/a.txt
  // becomes c2/a.txt.
  expect({
      {{"list without a container lists containers",
        call(DataList{.data_store = "KTA", .output = {.fields = {"name"}}}),
        {kCredentials},
        authenticated,
        "NAME\nc1\nc2\n"},
       {"list_all_containers prefix=-"},
       kAll},
      {{"list with a container lists its objects",
        call(DataList{.data_store = "KTA",
                      .container = "c1",
                      .prefix = "logs/",
                      .output = {opts::utils::OutputList::Yaml}}),
        {kCredentials},
        authenticated,
        "- key: logs/1\n  last_modified: null\n  maybe_e_tag: f97c5d29941bfb1b2fdab0874906ab82\n  size: 3\n"
        "  storage_class: null\n- key: logs/2\n  last_modified: null\n"
        "  maybe_e_tag: b8a9f715dbb64fd5c56e7783c6820a61\n  size: 3\n  storage_class: null\n"},
       {"list_objects_from_marker c1 prefix=logs/ marker=-"},
       kAll},
      {{"delete of a container alone deletes it",
        call(DataDelete{.data_store = "KTA", .container = "c2", .yes = true}),
        {kCredentials},
        authenticated},
       {"delete_container c2"},
       kAll},
      {{"delete with --all deletes the objects and keeps the container",
        call(DataDelete{.data_store = "KTA", .container = "c1", .all = true, .yes = true, .workers = 1u}),
        {kCredentials},
        authenticated,
        "a.txt\nlogs/1\nlogs/2\n\nDeleted 3\n"},
       {"list_objects_from_marker c1 prefix=- marker=-", "delete_object c1/a.txt segments",
        "delete_object c1/logs/1 segments", "delete_object c1/logs/2 segments"},
       {}},
      {{"delete without a container deletes the containers of a prefix",
        call(DataDelete{.data_store = "KTA", .prefix = "c2", .yes = true}),
        {kCredentials},
        authenticated,
        "c2\n\nDeleted 1\n"},
       {"list_all_containers prefix=c2", "delete_container c2"},
       kAll},
      {{"move of one object",
        call(DataMove{{.data_store = "KTA",
                       .copy = {.container = "c1", .name = "a.txt", .destination_container = "c2"}}}),
        {kCredentials},
        authenticated},
       {"get_object c1/a.txt", "create_container c2", "copy_object c1/a.txt -> c2/a.txt",
        "delete_object c1/a.txt segments"},
       {"logs/1", "logs/2"}},
      {{"regions as JSON",
        call(DataRegionList{.output = {opts::utils::OutputList::Json}}),
        {rest_script("GET", "/capabilities/data/region", {{"json", {"gra", "sbg"}}})},
        json::array({{{"rest", "GET /capabilities/data/region"}, {"json", nullptr}}}),
        "[\"gra\",\"sbg\"]\n"},
       {},
       kAll},
      {{"regions as a table",
        call(DataRegionList{}),
        {rest_script("GET", "/capabilities/data/region", {{"json", {"gra", "sbg"}}})},
        json::array({{{"rest", "GET /capabilities/data/region"}, {"json", nullptr}}}),
        "REGION\ngra\nsbg\n"},
       {},
       kAll},
  });
}

}  // namespace
}  // namespace zembu::command
