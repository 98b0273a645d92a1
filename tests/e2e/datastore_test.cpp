// `zembu datastore` and `zembu data store` as a user runs them, against the fake platform: where the
// secret comes from (value, variable, standard input, the hidden prompt on a real terminal, none
// without one), the credentials kept in context.json on request, the log that never holds a
// secret, and `bucket` refusing a git store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"
#include "tmux.hpp"

namespace zembu::e2e {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
using zembu::testing::tmux::Session;

constexpr std::string_view kService = "/ai.v1.DataStoreService/";
constexpr std::string_view kDeprecated = "`zembu data` is deprecated (run `zembu data --help` for more)\n";
constexpr std::string_view kHttpWarning =
    "WARNING: using HTTP with basic auth mode is not recommended. Please consider using ssh mode with "
    "private "
    "keys.\n";
const std::string kKept = "Datastore s3a : Registered credentials locally for config FAKE\n";

json s3_sent(std::string_view secret) {
  json s3 = {{"access_key", "AK"}, {"region", "gra"}};
  if (!secret.empty()) s3["secret_key"] = secret;  // an empty one is not written
  return {{"alias", "s3a"},
          {"credentials", {{"s3", s3}}},
          {"endpoint", "https://s3.example"},
          {"owner", "customer"},
          {"type", "s3"}};
}

unsigned mode(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777u;
}

class DataStore : public PlatformTest {
 protected:
  static std::string method(std::string_view name) { return std::string(kService) + std::string(name); }
  static void accept(std::string_view name, int times = 1) {
    script_grpc(method(name), json::object(), times);
  }
  /// The data stores the platform received, in order, by the method that carried them.
  static json stores_sent() {
    json out = json::array();
    for (const json& r : requests("grpc")) out.push_back(r["request"].value("data_store", json()));
    return out;
  }
  json kept() const { return file_json("context.json").value("data_stores", json()); }
  json file_json(std::string_view name) const {
    const std::string text = read_file(home_.config_file(name));
    return text.empty() ? json() : json::parse(text);
  }
  /// The whole log of the runs so far.
  std::string log() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.temp()))
      if (entry.path().filename() == "zembu.log") all += read_file(entry.path());
    return all;
  }
};

const std::vector<std::string> kAddS3 = {"datastore", "add", "s3", "s3a", "https://s3.example", "gra", "AK"};
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST_F(DataStore, EachSecretSourceOfAnS3Store) {
  home_.set_env("ZEMBU_SK", "  SECRET-ENV  ");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string secret;
  };
  const Case cases[] = {
      {"value", with(kAddS3, {"SECRET-VALUE"}), "", "SECRET-VALUE"},
      {"variable, spaces kept",
       with(kAddS3, {"--secret-key-from-env", "ZEMBU_SK", "--secret-key-from-stdin"}), "SECRET-STDIN\n",
       "  SECRET-ENV  "},
      {"first line of standard input", with(kAddS3, {"--secret-key-from-stdin"}), "  SECRET-STDIN \nsecond\n",
       "SECRET-STDIN"},
      {"unset variable", with(kAddS3, {"--secret-key-from-env", "ZEMBU_UNSET"}), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    accept("DataStoreNew");
    const Output run = zembu(c.args, c.input);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(stores_sent(), json::array({s3_sent(c.secret)}));
  }
  // Secrets reach neither the log nor a kept file.
  EXPECT_THAT(log(), Not(HasSubstr("SECRET-")));
  EXPECT_THAT(log(), HasSubstr("******"));
  EXPECT_EQ(kept(), json());
}

TEST_F(DataStore, NoTerminalForAPromptEndsWithExitTenAndSendsNothing) {
  const std::vector<std::vector<std::string>> commands = {
      kAddS3,
      {"datastore", "update", "git", "http", "g2", "https://git.example/r.git", "me"},
      {"data", "store", "add", "s3", "s3a", "https://s3.example", "gra", "AK"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[1]);
    const Output run = zembu(args);
    EXPECT_EQ(run.code, 10);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, Not(HasSubstr("zembu debug")));
  }
  EXPECT_EQ(requests("grpc"), json::array());
  EXPECT_EQ(requests("rest"), json::array());
}

TEST_F(DataStore, ThePasswordPromptOnATerminal) {
  accept("DataStoreNew");
  Session s(on_terminal({"datastore", "add", "git", "http", "g2", "https://git.example/r.git", "me"}));
  // The warning comes before the question.
  const std::string asked = s.wait_for("Password");
  EXPECT_LT(asked.find("WARNING: using HTTP with basic auth"), asked.find("Password"));
  s.type("typed-secret");
  s.keys({"Enter"});
  const std::string done = s.wait_for("exit=");
  EXPECT_THAT(done, HasSubstr("exit=0"));
  EXPECT_THAT(done, Not(HasSubstr("typed-secret")));
  EXPECT_EQ(stores_sent()[0]["credentials"]["git"]["basic_auth"],
            (json{{"password", "typed-secret"}, {"username", "me"}}));
}

TEST_F(DataStore, CredentialsKeptLocallyFollowAddUpdateAndRemove) {
  accept("DataStoreNew");
  const Output added = zembu(with(kAddS3, {"SK-1", "--store-credentials-locally"}));
  ASSERT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, kKept);
  EXPECT_EQ(mode(home_.config_file("context.json")), 0600u);
  const json first = kept();
  ASSERT_EQ(first["FAKE"].size(), 1u);
  EXPECT_THAT(first.dump(), HasSubstr("\"SK-1\""));

  // An update replaces the kept entry, flag or not.
  accept("DataStoreEdit");
  const Output updated =
      zembu({"datastore", "update", "s3", "s3a", "https://s3.example", "gra", "AK", "SK-2"});
  ASSERT_EQ(updated.code, 0) << updated.err;
  EXPECT_EQ(updated.out, kKept);
  EXPECT_EQ(kept()["FAKE"].size(), 1u);
  EXPECT_THAT(kept().dump(), AllOf(HasSubstr("\"SK-2\""), Not(HasSubstr("\"SK-1\""))));

  // A refused add leaves the file as it was, byte for byte.
  const std::string before = read_file(home_.config_file("context.json"));
  script({{"kind", "grpc"},
          {"match", {{"method", method("DataStoreNew")}}},
          {"answer", {{"status", {{"code", "INVALID_ARGUMENT"}, {"message", "Invalid credentials"}}}}}});
  // The platform refused it over gRPC, so the add goes to REST, which refuses it too.
  script_rest("POST", "/data", 400, {{"message", "Invalid credentials"}});
  const Output refused = zembu(with(kAddS3, {"SK-3", "--store-credentials-locally"}));
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Invalid credentials"));
  EXPECT_EQ(read_file(home_.config_file("context.json")), before);

  accept("DataStoreDelete");
  const Output removed = zembu({"datastore", "rm", "s3a"});
  ASSERT_EQ(removed.code, 0) << removed.err;
  EXPECT_EQ(removed.out, "Datastore s3a : Removed credentials locally for config FAKE\n");
  EXPECT_EQ(kept(), json::object());
  EXPECT_THAT(log(), Not(HasSubstr("SK-")));
}

TEST_F(DataStore, DataStoreListIsDatastoreListWithTheWarning) {
  const json stores = {
      {"items", json::array({{{"alias", "s3a"}, {"type", "s3"}, {"endpoint", "https://s3.example"}}})}};
  script_grpc(method("DataStoreGetAll"), stores, 2);
  const Output direct = zembu({"datastore", "list"});
  const Output mounted = zembu({"data", "store", "list"});
  ASSERT_EQ(direct.code, 0) << direct.err;
  ASSERT_EQ(mounted.code, 0) << mounted.err;
  EXPECT_EQ(mounted.out, direct.out);
  EXPECT_EQ(direct.err, "");
  EXPECT_EQ(mounted.err, kDeprecated);
}

TEST_F(DataStore, BucketRefusesAGitStoreWithoutAskingForCredentials) {
  script_grpc(method("DataStoreGet"), {{"alias", "MYGIT"}, {"type", "git"}});
  const Output run = zembu({"bucket", "list", "MYGIT"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Unsupported data store type for data store MYGIT (Git)\n"));
  EXPECT_EQ(requests("grpc").size(), 1u);
}

// An address written "user@host:path" reads as git reads it: a user alone ends at the first "@"
// before a host and ":", so an "@" and a ":" in the path are the path's. The views show it whole,
// the log keeps it whole, nothing of it is taken for a password, and the logged request body keeps
// every member around it. A password may hold "@" and ":" itself: with one, the pair runs to the
// last "@" before a host and ":", and none of it shows.
TEST_F(DataStore, AnAddressWithoutSchemeShowsAndLogsAsGitReadsIt) {
  struct Case {
    std::string address, shown;
  };
  const Case cases[] = {
      {"git@gitlab-host:r.git", "git@gitlab-host:r.git"},
      {"git@gitlab-host:teamsix@2024:v1/r.git", "git@gitlab-host:teamsix@2024:v1/r.git"},
      {"bob:PwdOf9bob@gitlab-host:crew@2024:v1/r.git", "******@2024:v1/r.git"},
      {"bob:PwdOf9bob@gitlab-host:crew/r.git", "******@gitlab-host:crew/r.git"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ASSERT_TRUE(fake_->reset());
    const json store = {{"alias", "g1"}, {"type", "git"}, {"endpoint", c.address}};
    script_grpc(method("DataStoreGetAll"), {{"items", json::array({store})}});
    script_grpc(method("DataStoreGet"), store);
    const Output list = zembu({"datastore", "list"});
    const Output get = zembu({"datastore", "get", "g1"});
    ASSERT_EQ(list.code, 0) << list.err;
    ASSERT_EQ(get.code, 0) << get.err;
    EXPECT_THAT(list.out, HasSubstr(c.shown));
    EXPECT_THAT(get.out, HasSubstr(c.shown));

    // The gRPC road refuses, so the add goes to REST, whose body the most verbose log shows.
    refuse_grpc(method("DataStoreNew"), "INVALID_ARGUMENT");
    script_rest("POST", "/data", 200, json::object());
    const Output add = zembu(
        {"-vvv", "datastore", "add", "git", "ssh", "g1", c.address, "--private-key-from-env", "NO_KEY"});
    ASSERT_EQ(add.code, 0) << add.err;
    const std::string logged = log();
    std::string body = logged.substr(std::min(logged.find(" body="), logged.size()));
    body = body.substr(0, body.find('\n'));
    EXPECT_THAT(body, HasSubstr(R"( body="{\"alias\":\"g1\",)")) << body;
    EXPECT_THAT(body, HasSubstr(R"(,\"endpoint\":\")" + c.shown + R"(\",\"owner\")")) << body;
    // What stands in the path of an address without a password is no password: it shows wherever
    // the run writes it.
    EXPECT_EQ(logged.find("PwdOf9bob"), std::string::npos);
    if (c.shown == c.address) {
      EXPECT_EQ(logged.find("******@2024"), std::string::npos);
    }
    EXPECT_NE(logged.find("-vvv datastore add git ssh g1 " + c.shown + " "), std::string::npos)
        << "the command line";
    // The next case reads its own log.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.temp()))
      if (entry.path().filename() == "zembu.log") std::filesystem::remove(entry.path());
  }
}

TEST_F(DataStore, RefusedCommandLinesContactNothingAndWarnNothing) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"data", "delete", "KTA", "c1", "-p", "a", "--all"},
                                             {"bucket", "object", "list", "data"},
                                             {"datastore", "add", "git", "ssh", "g1", "git@g:r.git"}}) {
    SCOPED_TRACE(args[0]);
    const Output run = zembu(args);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, Not(HasSubstr("deprecated")));
  }
  EXPECT_EQ(requests("grpc"), json::array());
}

}  // namespace
}  // namespace zembu::e2e
