// The data-store handlers against the fake platform: (input, scripted answers, credentials kept
// before) -> the requests sent, exact standard output and error, the error returned, and what the
// context store keeps afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/command/datastore/command.hpp>
#include <zembu/config/context.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_testing/platform_fixture.hpp>

#include "capture.hpp"
#include "current_config.hpp"

namespace zembu::command::datastore {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using nlohmann::json;

// The scripts match on full gRPC method names. grpc_ok() and grpc_refused() put this prefix in
// front, and received() cuts the same length off again, so the expected requests can name the bare
// method, such as "DataStoreNew".
constexpr std::string_view kService = "/ai.v1.DataStoreService/";
// Local records are keyed by this digest of the alias, not by the alias itself. expect() uses it
// both to seed a record and to look it up, so a case with another alias would need its own digest
// there.
constexpr std::string_view kKeyOfa = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8";  // SHA-1 of "a"
// The closing line break counts, because standard error is compared exactly: the prompt follows as
// kWarning + "Password: ".
const std::string kWarning =
    "WARNING: using HTTP with basic auth mode is not recommended. Please consider using ssh mode with "
    "private "
    "keys.\n";
// Expected from an add or update that wrote the local record. Where the local store is left alone,
// the expected output is empty.
const std::string kRegistered = "Datastore a : Registered credentials locally for config KTA\n";
const std::string kRemoved = "Datastore a : Removed credentials locally for config KTA\n";

// The secret tells two versions of one store apart: "SK-1" is the record kept before a call,
// "SK-2" the one that replaces it.
v1::DataStore s3_store(std::string secret = "SK-1") {
  return {.alias = "a",
          .credentials = v1::Credentials{.s3 = v1::S3Credentials{.access_key = "AK",
                                                                 .region = "r",
                                                                 .secret_key = std::move(secret)}},
          .endpoint = "https://s3.example",
          .owner = v1::data_store_owner::DataStoreOwner::customer,
          .type = v1::data_store_type::DataStoreType::s3};
}
// The JSON that s3_store() with the same secret must become on the wire: enums go as their names,
// and the unset git credentials are absent rather than null. Change the two together.
json s3_sent(std::string secret = "SK-1") {
  return {{"alias", "a"},
          {"credentials", {{"s3", {{"access_key", "AK"}, {"region", "r"}, {"secret_key", secret}}}}},
          {"endpoint", "https://s3.example"},
          {"owner", "customer"},
          {"type", "s3"}};
}

// The caller sets either basic_auth or ssh_keypair in `git`, which decides whether the store
// stands for HTTP or SSH access. The endpoint is the same for both.
v1::DataStore git_store(v1::GitCredentials git) {
  return {.alias = "a",
          .credentials = v1::Credentials{.git = std::move(git)},
          .endpoint = "https://git.example/r.git",
          .owner = v1::data_store_owner::DataStoreOwner::customer,
          .type = v1::data_store_type::DataStoreType::git};
}
const v1::DataStore kHttpStore =
    git_store({.basic_auth = v1::HttpsBasicAuth{.password = "pw", .username = "me"}});
// The request form of kHttpStore. An inner {{"key", value}} needs its double braces:
// nlohmann::json builds an object from a list of pairs, and a single pair of braces would give an
// array.
const json kHttpSent = {
    {"alias", "a"},
    {"credentials", {{"git", {{"basic_auth", {{"password", "pw"}, {"username", "me"}}}}}}},
    {"endpoint", "https://git.example/r.git"},
    {"owner", "customer"},
    {"type", "git"}};
const v1::DataStore kSshStore = git_store({.ssh_keypair = v1::SshKeyPair{.private_key = "KEY"}});
const json kSshSent = {{"alias", "a"},
                       {"credentials", {{"git", {{"ssh_keypair", {{"private_key", "KEY"}}}}}}},
                       {"endpoint", "https://git.example/r.git"},
                       {"owner", "customer"},
                       {"type", "git"}};

/// A declaration that asks for its secret at a prompt on standard error, as the HTTP one does.
Declare prompting(v1::DataStore store) {
  // The lambda owns a copy of the store, as it runs later, inside the handler. The prompt is
  // written at that moment, so finding it after the warning proves that the handler warns before
  // it asks for the declaration.
  return [store] {
    std::fputs("Password: ", stderr);
    return Declaration(store);
  };
}
// The silent counterpart of prompting(): it writes nothing, so text on standard error in such a
// case has another source.
Declare given(v1::DataStore store) {
  return [store] { return Declaration(store); };
}

// Scripts a successful answer to one method. The default empty message serves the cases whose
// expected outcome does not depend on the reply's content.
json grpc_ok(std::string_view method, json message = json::object()) {
  return {{"kind", "grpc"},
          {"match", {{"method", std::string(kService) + std::string(method)}}},
          {"answer", {{"message", message}}}};
}
// Used together with rest_refused(), because the call goes on to REST. The text "bad store"
// therefore does not show up in the expected errors; the REST refusal is what the handler returns.
json grpc_refused(std::string_view method) {
  return {{"kind", "grpc"},
          {"match", {{"method", std::string(kService) + std::string(method)}}},
          {"answer", {{"status", {{"code", "INVALID_ARGUMENT"}, {"message", "bad store"}}}}}};
}
/// A refusal on both roads: the gRPC one sends every call on to REST, a create too, since the
/// platform did nothing.
json rest_refused(std::string_view method, std::string_view path) {
  return {{"kind", "rest"},
          {"match", {{"method", method}, {"path", path}}},
          {"answer", {{"status", 404}, {"json", {{"message", "no such store"}}}}}};
}
// Carries the status and message scripted in rest_refused(), 404 and "no such store", so both
// places must change together.
const std::string kRestRefused = "Model Forge error: request error: 404: no such store";

/// One handler call and its outcome.
struct Case {
  // Also names the case's folder under root_, so names must differ within a test: a context file
  // left by a namesake would break the check on `saved`.
  const char* name;
  std::function<dispatch::Result(dispatch::Env&, const Client&)> call;
  std::vector<json> scripts;
  // Left out or nullptr, it is a null value, which expect() reads as "no request at all".
  json sent;  // every request received, in order, as received() gives them
  std::string out;
  std::string err;
  std::string error;                         // the returned error's text; empty: success
  std::optional<v1::DataStore> kept_before;  // what KTA keeps for "a" when the call starts
  // Left empty, it asserts that no record is kept, so the short cases that stop at `sent` check
  // this too.
  std::optional<v1::DataStore> kept_after;   // ... and when it ends
  bool saved = false;                        // whether the context file was written
};

// Binds a record to the run() overload for its type. The record is moved into the closure, which
// outlives the temporary in the table; std::function needs a copyable closure, so Record must be
// copyable.
template <class Record>
std::function<dispatch::Result(dispatch::Env&, const Client&)> running(Record record) {
  return [record = std::move(record)](dispatch::Env& env, const Client& client) {
    return run(record, env, client);
  };
}

// Adds to the fake platform a temporary folder per test, plain uncoloured output and a current
// config named KTA. The tests build tables of cases and hand them to expect() one by one.
class DataStoreCommand : public zembu::testing::OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    // mkdtemp() overwrites the X characters in place, so it needs a writable string, and root_ can
    // be taken from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "zembu-datastore-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The expected texts hold no colour codes. The setting lives outside the fixture, so
    // TearDown() has to turn it back for the tests that follow.
    utils::ui::printer::set_no_color(true);
  }
  void TearDown() override {
    utils::ui::printer::set_no_color(false);
    std::filesystem::remove_all(root_);
    OperationsTest::TearDown();
  }

  /// Every request the platform received, in order: {gRPC method: request} or {"REST": "METHOD path"}.
  static json received() {
    json out = json::array();
    for (const json& r : requests("")) {
      // The prefix has 24 characters, so "/ai.v1.DataStoreService/DataStoreNew" becomes the key
      // "DataStoreNew". A REST entry keeps just its method and path, which means that REST bodies
      // are not compared.
      if (r["kind"] == "grpc")
        out.push_back({{r["method"].get<std::string>().substr(kService.size()), r["request"]}});
      else
        out.push_back({{"REST", r["method"].get<std::string>() + " " + r["path"].get<std::string>()}});
    }
    return out;
  }

  // Runs one case from a clean start: reset and script the fake, seed the context, call the
  // handler, then compare output, requests, the record in memory and the file on disk. Passing
  // `file` replaces the path in the case's own folder, for a test that needs saving to fail.
  void expect(const Case& c, std::filesystem::path file = {}) {
    SCOPED_TRACE(c.name);
    // The cases of one test share a fake. Without the reset, requests from an earlier case would
    // be compared with this one's c.sent.
    ASSERT_TRUE(fake_->reset());
    for (const json& spec : c.scripts) script(spec);
    if (file.empty()) file = root_ / c.name / "context.json";
    config::Context context = config::Context::fresh(file);
    // The earlier record is placed in memory, under the config and then the alias digest, and not
    // written to disk. A context file found after the call was therefore written during the call.
    if (c.kept_before)
      context.data_stores = config::LocalDataStores{{"KTA", {{std::string(kKeyOfa), *c.kept_before}}}};
    dispatch::Env env{context};
    const Client platform = client(true);

    const auto got = zembu::testing::outcome_of([&] { return c.call(env, platform); });
    EXPECT_EQ(got, (zembu::testing::Outcome{c.out, c.err, c.error}));
    EXPECT_EQ(received(), c.sent.is_null() ? json::array() : c.sent);
    EXPECT_EQ(fake_->problems(), "");

    // Reads the record straight from the context. If KTA is present, at() expects a record for "a"
    // under it, so the removal case requires the whole KTA entry to go with its last record.
    std::optional<v1::DataStore> kept;
    if (context.data_stores && context.data_stores->contains("KTA"))
      kept = context.data_stores->at("KTA").at(std::string(kKeyOfa));
    EXPECT_EQ(kept, c.kept_after);
    // Memory and disk are checked apart because they can differ: a failed save leaves the record
    // in the context but no file.
    EXPECT_EQ(std::filesystem::exists(file), c.saved);
    if (c.saved) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      // The mask drops the file type bits. The file holds credentials, so just its owner may read
      // and write it.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The report line names the alias alone: no secret reaches the terminal.
    for (const char* secret : {"SK-1", "SK-2", "pw", "KEY"}) {
      // A plain substring search: a new secret in the test stores must be added to this list, and
      // it must not occur in any expected output by chance.
      EXPECT_EQ(got.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(got.err.find(secret), std::string::npos) << secret;
    }
  }

  std::filesystem::path root_;
  // Makes KTA the current config while the fixture lives. The seeded records and the report lines
  // rely on that name.
  zembu::testing::ScopedConfigSet configs_{{"KTA"}};
};

// A record is kept locally if asked for or if one was there already, and once the platform has
// accepted the store. SSH stores are the exception: both options are set in that case, yet nothing
// is kept and the check is not skipped.
TEST_F(DataStoreCommand, AddKeepsCredentialsOnlyWhereAsked) {
  const json add_s3_skipped = json::array(
      {{{"DataStoreNew", {{"data_store", s3_sent()}, {"skip_data_store_connection_check", true}}}}});
  // The flag is false even though the HTTP case sets skip_connection_check: in this table the
  // option reaches the platform for S3 alone.
  const json add_http = json::array(
      {{{"DataStoreNew", {{"data_store", kHttpSent}, {"skip_data_store_connection_check", false}}}}});
  // Fields left off the end of a case take their defaults: no output, no error, nothing kept
  // before or after, and no file written.
  const std::vector<Case> cases = {
      {"s3, kept locally, connection check skipped",
       running(DataStoreAdd{.transport = Transport::S3,
                            .declare = given(s3_store()),
                            .store_credentials_locally = true,
                            .skip_connection_check = true}),
       {grpc_ok("DataStoreNew", {{"alias", "a"}})},
       add_s3_skipped,
       kRegistered,
       "",
       "",
       std::nullopt,
       s3_store(),
       true},
      {"s3 not kept: silent",
       running(DataStoreAdd{.transport = Transport::S3, .declare = given(s3_store())}),
       {grpc_ok("DataStoreNew")},
       json::array(
           {{{"DataStoreNew", {{"data_store", s3_sent()}, {"skip_data_store_connection_check", false}}}}})},
      {"s3 already kept: replaced though not asked",
       running(DataStoreAdd{.transport = Transport::S3, .declare = given(s3_store("SK-2"))}),
       {grpc_ok("DataStoreNew")},
       json::array({{{"DataStoreNew",
                      {{"data_store", s3_sent("SK-2")}, {"skip_data_store_connection_check", false}}}}}),
       kRegistered,
       "",
       "",
       s3_store(),
       s3_store("SK-2"),
       true},
      {"git over SSH: never kept, never skips the check",
       running(DataStoreAdd{.transport = Transport::GitSsh,
                            .declare = given(kSshStore),
                            .store_credentials_locally = true,
                            .skip_connection_check = true}),
       {grpc_ok("DataStoreNew")},
       json::array(
           {{{"DataStoreNew", {{"data_store", kSshSent}, {"skip_data_store_connection_check", false}}}}})},
      {"git over HTTP: the warning before the password, kept as asked",
       running(DataStoreAdd{.transport = Transport::GitHttp,
                            .declare = prompting(kHttpStore),
                            .store_credentials_locally = true,
                            .skip_connection_check = true}),
       {grpc_ok("DataStoreNew")},
       add_http,
       kRegistered,
       kWarning + "Password: ",
       "",
       std::nullopt,
       kHttpStore,
       true},
      {"refused: the warning stays, nothing kept or changed",
       running(DataStoreAdd{.transport = Transport::GitHttp,
                            .declare = prompting(kHttpStore),
                            .store_credentials_locally = true}),
       {grpc_refused("DataStoreNew"), rest_refused("POST", "/data")},
       {add_http[0], {{"REST", "POST /data"}}},
       "",
       kWarning + "Password: ",
       kRestRefused,
       s3_store(),
       s3_store()},
      {"a declaration that cannot be made sends nothing",
       running(DataStoreAdd{
           .transport = Transport::GitSsh,
           .declare =
               [] {
                 // The declaration fails before there is anything to send, so the case scripts no
                 // answer and expects no request. The handler must pass this error on with its
                 // text unchanged.
                 return Declaration(std::unexpected(utils::error::Error::custom(
                     "Cannot define HTTP git credentials without a username. Please provide one")));
               }}),
       {},
       nullptr,
       "",
       "",
       "Cannot define HTTP git credentials without a username. Please provide one"},
  };
  // A failed ASSERT in expect() leaves that call alone, so the remaining cases still run.
  for (const Case& c : cases) expect(c);
}

// The local record follows the platform's answer: an accepted update replaces it, an accepted
// removal drops it, and a refusal leaves it as it was.
TEST_F(DataStoreCommand, UpdateAndRemoveFollowThePlatform) {
  // Element 0 is reused in the refused case, where the same gRPC request comes first and the REST
  // attempt second.
  const json edit_s3 =
      json::array({{{"DataStoreEdit", {{"data_store", s3_sent("SK-2")}, {"exclude_norvalis", true}}}}});
  const json remove = json::array({{{"DataStoreDelete", {{"alias", "a"}, {"exclude_norvalis", true}}}}});
  // On the REST road an update goes to "/data" without the alias, while a removal carries it in
  // the path, "/data/a".
  const std::vector<Case> cases = {
      {"update of a kept store replaces it without being asked",
       running(DataStoreUpdate{.transport = Transport::S3, .declare = given(s3_store("SK-2"))}),
       {grpc_ok("DataStoreEdit")},
       edit_s3,
       kRegistered,
       "",
       "",
       s3_store(),
       s3_store("SK-2"),
       true},
      {"update of a store not kept, not asked: silent",
       running(DataStoreUpdate{.transport = Transport::S3, .declare = given(s3_store("SK-2"))}),
       {grpc_ok("DataStoreEdit")},
       edit_s3},
      {"update over HTTP warns too",
       running(DataStoreUpdate{.transport = Transport::GitHttp,
                               .declare = prompting(kHttpStore),
                               .store_credentials_locally = true}),
       {grpc_ok("DataStoreEdit")},
       json::array({{{"DataStoreEdit", {{"data_store", kHttpSent}, {"exclude_norvalis", true}}}}}),
       kRegistered,
       kWarning + "Password: ",
       "",
       std::nullopt,
       kHttpStore,
       true},
      {"refused update keeps the old record",
       running(DataStoreUpdate{.transport = Transport::S3, .declare = given(s3_store("SK-2"))}),
       {grpc_refused("DataStoreEdit"), rest_refused("PATCH", "/data")},
       {edit_s3[0], {{"REST", "PATCH /data"}}},
       "",
       "",
       kRestRefused,
       s3_store(),
       s3_store()},
      {"remove of a kept store forgets it",
       running(DataStoreRemove{.alias = "a"}),
       {grpc_ok("DataStoreDelete")},
       remove,
       kRemoved,
       "",
       "",
       s3_store(),
       std::nullopt,
       true},
      {"remove of a store never kept: silent",
       running(DataStoreRemove{.alias = "a"}),
       {grpc_ok("DataStoreDelete")},
       remove},
      {"refused removal keeps the record",
       running(DataStoreRemove{.alias = "a"}),
       {grpc_refused("DataStoreDelete"), rest_refused("DELETE", "/data/a")},
       {remove[0], {{"REST", "DELETE /data/a"}}},
       "",
       "",
       kRestRefused,
       s3_store(),
       s3_store()},
  };
  for (const Case& c : cases) expect(c);
}

// The platform has the store; the context store that cannot be saved is the command's failure,
// which says that the store exists and how to keep its credentials once that can be done.
TEST_F(DataStoreCommand, UnsavedCredentialsFailTheCommand) {
  // A regular file used as a folder makes the save fail with "Not a directory" whatever rights the
  // user has, which a read-only folder would not do for root. The temporary stream closes at the
  // end of this statement, so the file is there before the call.
  std::ofstream(root_ / "blocker") << "a file where the folder should be";
  // The create was accepted, so the record stays in memory (kept_after is set) while `saved` stays
  // false. No "Registered" line is printed, and the error must carry both the cause and the
  // command that repairs the state.
  expect(
      {"kept but not saved",
       running(DataStoreAdd{.declare = given(s3_store()), .store_credentials_locally = true}),
       {grpc_ok("DataStoreNew")},
       json::array(
           {{{"DataStoreNew", {{"data_store", s3_sent()}, {"skip_data_store_connection_check", false}}}}}),
       "",
       "",
       "Datastore a was added on the platform, but its credentials were not kept locally: Config error: IO "
       "error: " +
           (root_ / "blocker").string() +
           ": Not a directory\nOnce there is room, keep them with `zembu datastore update` and the same "
           "arguments, with --store-credentials-locally",
       std::nullopt,
       s3_store()},
      root_ / "blocker" / "context.json");
}

TEST_F(DataStoreCommand, ListAndGetPrintThePlatformsRecords) {
  // The platform's record comes without credentials. Both reading handlers get this same object.
  const json store = {
      {"alias", "a"}, {"endpoint", "https://s3.example"}, {"owner", "customer"}, {"type", "s3"}};
  // Columns are as wide as their widest cell plus one space: "s3" is padded to the 10 characters
  // of STORE_TYPE, and OWNER to the 8 of "customer". Reading leaves the local store alone, so no
  // case here sets a kept record or `saved`.
  const std::vector<Case> cases = {
      {"list as a table",
       running(DataStoreList{}),
       {grpc_ok("DataStoreGetAll", {{"items", json::array({store})}})},
       json::array({{{"DataStoreGetAll", json::object()}}}),
       "ALIAS STORE_TYPE OWNER    ENDPOINT\na     s3         customer https://s3.example\n"},
      {"get as JSON",
       running(DataStoreGet{.alias = "a", .output = opts::utils::OutputObject::Json}),
       {grpc_ok("DataStoreGet", store)},
       json::array({{{"DataStoreGet", {{"alias", "a"}}}}}),
       R"({"alias":"a","endpoint":"https://s3.example","owner":"customer","type":"s3"})"
       "\n"},
      {"refused get prints nothing",
       running(DataStoreGet{.alias = "a"}),
       {grpc_refused("DataStoreGet"), rest_refused("GET", "/data/a")},
       json::array({{{"DataStoreGet", {{"alias", "a"}}}}, {{"REST", "GET /data/a"}}}),
       "",
       "",
       kRestRefused},
  };
  for (const Case& c : cases) expect(c);
}

// Stands outside the fixture, so colours are not switched off here.
TEST(DataStoreWarning, IsYellowAlone) {
  // The escape codes select palette colour 11 and then restore the default foreground. The line
  // break is cut from kWarning because the text itself has none.
  EXPECT_EQ(warning_git_http().text, "\x1b[38;5;11m" + kWarning.substr(0, kWarning.size() - 1) + "\x1b[39m");
}

}  // namespace
}  // namespace zembu::command::datastore
