// The data-store operations against the fake platform: per operation the gRPC request, and with
// gRPC refused the REST request, its events and what the caller gets; then the temporary
// credentials, whose roads differ from the others'.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include <zembu_common/ai/data_store.hpp>
#include <zembu_testing/platform_fixture.hpp>

namespace {

namespace v1 = zembu_grpc::ai::v1;
using nlohmann::json;
using zembu::testing::debug_log;
using zembu::testing::OperationCase;
using zembu::testing::OperationsTest;
using zembu::testing::outcome;
using zembu::testing::Pairs;
using zembu_common::ai::dez::DataCredentials;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::error::Error;
namespace dez = zembu_common::ai::dez;

using DataStoreOperationsTest = OperationsTest;

// The data-store listing returns a plain vector and not a page, so it needs its own text: the
// aliases in the order received, without a page count.
std::string aliases(const std::expected<std::vector<v1::DataStore>, Error>& stores) {
  if (!stores) return "error: " + stores.error().text();
  // With no stores the loop adds nothing and the text is "stores" alone. The "list of none" case
  // relies on this to tell an empty listing from an error, which starts with "error: ".
  std::string out = "stores";
  for (const v1::DataStore& store : *stores) out += " " + store.alias;
  return out;
}

/// A customer S3 store with its secret key.
v1::DataStore s3_store() {
  // The store that is sent by the add and update cases. Its fields must stay in step with
  // kStoreGrpc and kStoreRest, which spell out the same store for each road. The slash in the
  // alias is deliberate input: it has to come out as s3%2Fa wherever the alias stands in a REST
  // path.
  return v1::DataStore{
      .alias = "s3/a",
      .credentials = v1::Credentials{.s3 = v1::S3Credentials{.access_key = "AK", .secret_key = "SK-1"}},
      .endpoint = "https://s3.example",
      .owner = v1::data_store_owner::DataStoreOwner::customer,
      .type = v1::data_store_type::DataStoreType::s3};
}
// The gRPC form keeps the snake_case names, access_key and secret_key, and writes the enums by
// name. It serves twice: as the store inside the add and update requests, and as the answer to
// "get", which yields "store s3/a".
const json kStoreGrpc = {{"alias", "s3/a"},
                         {"credentials", {{"s3", {{"access_key", "AK"}, {"secret_key", "SK-1"}}}}},
                         {"endpoint", "https://s3.example"},
                         {"owner", "customer"},
                         {"type", "s3"}};
// The REST form differs only in the credentials, accessKey and secretKey. It is the body expected
// for add and update and also the answer to "get", so the names are checked both when writing and
// when reading.
const json kStoreRest = {{"alias", "s3/a"},
                         {"credentials", {{"s3", {{"accessKey", "AK"}, {"secretKey", "SK-1"}}}}},
                         {"endpoint", "https://s3.example"},
                         {"owner", "customer"},
                         {"type", "s3"}};

// The creations name UNIMPLEMENTED as the status that leads to REST; the other cases end at their
// REST outcome and leave that last member to its default. Add a new creation with the status
// spelled out, or it would be tested with the default.
std::vector<OperationCase> cases() {
  // The roads differ in more than their names. The connection check flag is sent even when false,
  // as a boolean over gRPC and as the query text "false" over REST. Update puts no alias in its
  // path: PATCH /data finds the store by the body. Remove and update set exclude_norvalis over
  // gRPC, with no counterpart in the REST request. The gRPC listing wraps the stores in items, the
  // REST one is a bare array.
  return {
      {"add",
       [](const DezClient& c) { return outcome(dez::data_store_add(c, s3_store(), true)); },
       "/ai.v1.DataStoreService/DataStoreNew",
       {{"data_store", kStoreGrpc}, {"skip_data_store_connection_check", true}},
       {{"alias", "other"}},  // the platform's record is dropped unread
       "",                    // nothing logged on success
       "done",
       "POST",
       "/data",
       Pairs{{"skipDataStoreConnectionCheck", "true"}},
       kStoreRest,
       {{"alias", "x"}},
       "Error creating Datastore through gRPC : ",
       "Creating Datastore using REST API",
       "done",
       // A create goes to REST only when the platform cannot have acted on it.
       "UNIMPLEMENTED"},
      {"add with the connection check",
       [](const DezClient& c) { return outcome(dez::data_store_add(c, s3_store(), false)); },
       "/ai.v1.DataStoreService/DataStoreNew",
       {{"data_store", kStoreGrpc}, {"skip_data_store_connection_check", false}},
       json::object(),
       "",  // nothing logged on success
       "done",
       "POST",
       "/data",
       Pairs{{"skipDataStoreConnectionCheck", "false"}},
       kStoreRest,
       nullptr,
       "Error creating Datastore through gRPC : ",
       "Creating Datastore using REST API",
       "done",
       "UNIMPLEMENTED"},
      {"get",
       [](const DezClient& c) {
         auto store = dez::data_store_get(c, "s3/a");
         // The result is tested before it is read, since an expected that holds an error has no
         // store to take the alias from.
         return store ? "store " + store->alias : "error: " + store.error().text();
       },
       "/ai.v1.DataStoreService/DataStoreGet",
       {{"alias", "s3/a"}},
       kStoreGrpc,
       "",  // nothing logged on success
       "store s3/a",
       "GET",
       "/data/s3%2Fa",
       Pairs{},
       nullptr,
       kStoreRest,
       "Error getting Datastore through gRPC : ",
       "Getting Datastore using REST API",
       "store s3/a"},
      {"list",
       [](const DezClient& c) { return aliases(dez::data_store_list(c)); },
       "/ai.v1.DataStoreService/DataStoreGetAll",
       json::object(),
       {{"items", {{{"alias", "g1"}}, {{"alias", "g2"}}}}},
       "",  // nothing logged on success
       "stores g1 g2",
       "GET",
       "/data",
       Pairs{},
       nullptr,
       json::array({{{"alias", "r1"}}, {{"alias", "r2"}}}),
       "Error listing Datastores through gRPC : ",
       "Listing Datastores using REST API",
       "stores r1 r2"},
      {"list of none", [](const DezClient& c) { return aliases(dez::data_store_list(c)); },
       "/ai.v1.DataStoreService/DataStoreGetAll", json::object(), json::object(), "", "stores", "GET",
       "/data", Pairs{}, nullptr, json::array(),
       "Error listing Datastores through gRPC : ", "Listing Datastores using REST API", "stores"},
      {"remove",
       [](const DezClient& c) { return outcome(dez::data_store_remove(c, "s3/a")); },
       "/ai.v1.DataStoreService/DataStoreDelete",
       {{"alias", "s3/a"}, {"exclude_norvalis", true}},
       json::object(),
       "",  // nothing logged on success
       "done",
       "DELETE",
       "/data/s3%2Fa",
       Pairs{},
       nullptr,
       nullptr,
       "Error deleting Datastore through gRPC : ",
       "Deleting Datastores using REST API",
       "done"},
      {"update",
       [](const DezClient& c) { return outcome(dez::data_store_update(c, s3_store())); },
       "/ai.v1.DataStoreService/DataStoreEdit",
       {{"data_store", kStoreGrpc}, {"exclude_norvalis", true}},
       json::object(),
       "",  // nothing logged on success
       "done",
       "PATCH",
       "/data",
       Pairs{},
       kStoreRest,
       nullptr,
       "Error updating Datastore through gRPC : ",
       "Updating Datastores using REST API",
       "done"},
  };
}

// Each operation: its gRPC request, with nothing logged on success (unlike the job operations);
// after a refused call, its REST request and events; without gRPC clients, the REST refusal as the
// caller's error.
TEST_F(DataStoreOperationsTest, EachOperationOnEachRoad) {
  // The event spells the name in two ways, "Datastore" and "data store", and is compared as a
  // whole, so both spellings have to stay.
  expect_every_road(
      cases(), "Error getting Datastore gRPC client : data store gRPC client not set up (token required)");
}

// A registration that may have reached the platform is not sent again over REST.
TEST_F(DataStoreOperationsTest, RegistrationThatMayHaveReachedThePlatformIsNotResent) {
  // ABORTED is an answer to a call that was sent, so the store may exist already. This is the
  // counterpart of the add cases, where UNIMPLEMENTED shows that the platform did not act and REST
  // may follow.
  script_grpc_status("/ai.v1.DataStoreService/DataStoreNew", "ABORTED");
  auto added = dez::data_store_add(client(true), s3_store(), false);
  ASSERT_FALSE(added);
  // The caller gets a kind of its own for this, so that it can check whether the store exists
  // before trying again.
  EXPECT_TRUE(std::holds_alternative<Error::GrpcMaybeCreated>(added.error().kind)) << added.error().debug();
  EXPECT_TRUE(requests("rest").empty());
}

// The REST listing has to be a JSON array from start to end. Neither an object with items, which
// is the gRPC shape, nor an array with text after it may pass as an empty list, because the caller
// would then believe there are no stores.
TEST_F(DataStoreOperationsTest, ListOverRestReadsOnlyAnArray) {
  // json("[] x") is a JSON string holding this text; the constructor does not parse it. That is
  // what lets the loop tell the raw body from the object below.
  for (const json& body : {json{{"items", json::array()}}, json("[] x")}) {
    SCOPED_TRACE(body.dump());
    ASSERT_TRUE(fake_->reset());
    // A string is scripted under "body", to be sent as it stands, since "[] x" is not valid JSON
    // and could not be given as a "json" answer. The object goes under "json".
    script_rest("GET", "/data", body.is_string() ? json{{"body", body}} : json{{"json", body}});
    // Without a gRPC client the listing goes straight to REST, so no gRPC answer needs to be
    // scripted.
    auto stores = dez::data_store_list(client(false));
    ASSERT_FALSE(stores);
    EXPECT_TRUE(std::holds_alternative<Error::DeserializeWithContent>(stores.error().kind))
        << stores.error().debug();
  }
}

// An alias that would name the collection or its parent is refused before either road.
TEST_F(DataStoreOperationsTest, AliasesThatAddressAnotherResourceAreRefusedBeforeGrpc) {
  // The client has gRPC on purpose: with a REST client alone, the test could not show that the
  // check comes before the gRPC call.
  const DezClient c = client(true);
  // In a URL path "." stands for the current level and ".." for the one above, so /data/.. would
  // no longer name a store. Percent-encoding does not help, as neither contains a character that
  // gets escaped.
  for (const char* alias : {"", ".", ".."}) {
    SCOPED_TRACE(alias);
    auto got = dez::data_store_get(c, alias);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().text().starts_with("Invalid path segment")) << got.error().text();
    // The removal matters most here, because a DELETE on the wrong path could hit more than one
    // store.
    EXPECT_TRUE(outcome(dez::data_store_remove(c, alias)).starts_with("error: Invalid path segment"));
    auto credentials = dez::data_authenticate(c, alias);
    ASSERT_FALSE(credentials);
    EXPECT_TRUE(credentials.error().text().starts_with("Invalid path segment")) << credentials.error().text();
  }
  // Checked once after the loop: three aliases with three operations each make nine calls, and not
  // one may have left a request on either road.
  EXPECT_TRUE(requests("").empty());
}

// ---- Temporary credentials ----

/// The kind of credentials read, or the error's text.
std::string kind_of(const std::expected<DataCredentials, Error>& credentials) {
  if (!credentials) return "error: " + credentials.error().text();
  // The names follow the order of the alternatives in the kind variant, as the index picks the
  // text. Reordering the alternatives would give wrong names without a compile error, and a sixth
  // one needs a sixth name here, or the lookup would read past the end of the array.
  constexpr const char* names[] = {"swift", "s3", "git http", "git url", "git ssh"};
  return names[credentials->kind.index()];
}

// One row of the credentials table. An answer left as nullopt is not scripted, which marks a road
// the case does not expect to be used.
struct AuthCase {
  const char* name;
  bool grpc;                        // a gRPC client exists
  std::optional<json> grpc_answer;  // the answer of DataStoreGetAuth, when called
  std::optional<json> rest_answer;  // the answer of GET data/{alias}/auth, when sent
  std::string outcome;
  // The complete list of debug events in their order; an empty list means that nothing may be
  // logged.
  std::vector<std::string> events;
};

// These roads have their own rules. A gRPC map that fits a kind of credentials is returned without
// any event, and a gRPC refusal goes to the caller without trying REST. REST is asked only when
// there is no gRPC client or when the map fits no kind.
TEST_F(DataStoreOperationsTest, TemporaryCredentialsOnEachRoad) {
  const json s3 = {
      {"s3_url", "https://s3.example"}, {"access_key", "AK"}, {"secret_key", "SK-2"}, {"region", "gra"}};
  const std::string rest_event = "Get Datastore authentication using REST API";
  // The kind is found from the keys present, as nothing in the map names it. A map with both url
  // and git_url reads as Swift; git_url with a user name but no password is a plain git URL; with
  // a private key it is git over SSH. In the errors, password and token are masked while username
  // and region stay readable. The last body is a raw string to keep token before region, since a
  // json object would sort its keys.
  const AuthCase cases[] = {
      {"gRPC map, Swift wins over any other key",
       true,
       json{{"message",
             {{"auth_info", {{"url", "https://swift.example/v1"}, {"git_url", "https://g.example"}}}}}},
       std::nullopt,
       "swift",
       {}},
      {"gRPC map, git URL without a password",
       true,
       json{{"message", {{"auth_info", {{"git_url", "https://g.example/r.git"}, {"username", "u"}}}}}},
       std::nullopt,
       "git url",
       {}},
      {"gRPC map, git over SSH in the short form",
       true,
       json{{"message", {{"auth_info", {{"git_url", "git@g.example:r.git"}, {"private_key", "PK"}}}}}},
       std::nullopt,
       "git ssh",
       {}},
      {"gRPC refusal is final",
       true,
       json{{"status", {{"code", "PERMISSION_DENIED"}, {"message", "no"}}}},
       std::nullopt,
       "error: Grpc error: status: PermissionDenied, message: \"no\"",
       {}},
      {"gRPC map of no kind, then REST",
       true,
       json{{"message", {{"auth_info", {{"username", "u"}, {"password", "hunter2"}}}}}},
       json{{"json", s3}},
       "s3",
       {"Error getting Datastore authentication information through gRPC : deserialize error: data did not "
        "match any variant of untagged enum DataCredentials, string is "
        "{\"password\":\"******\",\"username\":\"u\"}",
        rest_event}},
      {"empty gRPC map, then REST",
       true,
       json{{"message", json::object()}},
       json{{"json", s3}},
       "s3",
       {"Error getting Datastore authentication information through gRPC : deserialize error: data did not "
        "match any variant of untagged enum DataCredentials, string is {}",
        rest_event}},
      {"no gRPC client, REST refusal",
       false,
       std::nullopt,
       json{{"status", 404}, {"json", {{"message", "unknown"}}}},
       "error: failed to get temporary auth token for s3/a",
       {"Error getting Datastore gRPC client : data store gRPC client not set up (token required)",
        rest_event}},
      {"no gRPC client, REST body of no kind",
       false,
       std::nullopt,
       json{{"body", R"({"token":"tok-secret","region":"gra"})"}},
       "error: deserialize error: data did not match any variant of untagged enum DataCredentials, string is "
       "{\"token\":\"******\",\"region\":\"gra\"}",
       {"Error getting Datastore gRPC client : data store gRPC client not set up (token required)",
        rest_event}},
  };
  for (const AuthCase& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(fake_->reset());
    if (k.grpc_answer) script_grpc("/ai.v1.DataStoreService/DataStoreGetAuth", *k.grpc_answer);
    if (k.rest_answer) script_rest("GET", "/data/s3%2Fa/auth", *k.rest_answer);
    // The log is opened before the call and anew for each case, so it holds the events of this
    // call alone.
    const auto log = debug_log();
    EXPECT_EQ(kind_of(dez::data_authenticate(client(k.grpc), "s3/a")), k.outcome);
    EXPECT_EQ(events(log), k.events);
    // Only a case with a gRPC answer has sent a gRPC request. Without this condition, the index 0
    // would look into an empty list.
    if (k.grpc_answer) {
      EXPECT_EQ(requests("grpc")[0]["request"],
                json({{"alias", "s3/a"}, {"exclude_norvalis_internal", true}}));
    }
    // The three secrets come from the table's answers: hunter2 from the gRPC map of no kind, SK-2
    // from the S3 credentials and tok-secret from the raw REST body. Every line is searched for
    // all of them, so a new secret in the table belongs in this list too.
    for (const std::string& line : log.lines())
      for (const char* secret : {"hunter2", "SK-2", "tok-secret"})
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  ASSERT_TRUE(fake_->reset());
  // With neither a gRPC client nor a token, the call ends before any request is made, as the check
  // after it confirms.
  EXPECT_EQ(kind_of(dez::data_authenticate(client(false, std::nullopt), "s3/a")), "error: not authenticated");
  EXPECT_TRUE(requests("").empty());
}

}  // namespace
