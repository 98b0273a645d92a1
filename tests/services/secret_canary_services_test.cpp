// Secrets a user hands the built program in a git store's address and a job's environment: a
// password in "user:password@" (one a precise reading of the address would miss among them: digits
// then "/", a blank), an access token alone before "@", the pair of an address written
// "user:password@host:path", the values of `-e`, the password in an S3 endpoint. Whatever the run
// does with them (a registration the platform refuses, a description or a list of stores, a
// download through the git peers' HTTP server into a new folder or into a copy an older build made,
// a download that fails, a job the platform refuses), none may show on standard output or error, in the
// session log, in what `zembu debug` prints of it, or in any file of the home, the temporary folder or the
// output folder.
#include <git2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using json = nlohmann::json;

constexpr std::string_view kDataStores = "/ai.v1.DataStoreService/";
constexpr std::string_view kJobs = "/ai.v1.JobService/";

/// `url` with `userinfo` and "@" after its "://".
std::string with_userinfo(std::string url, const std::string& userinfo) {
  return url.insert(url.find("://") + 3, userinfo + "@");
}

/// A working copy of `url` as an older build made it: cloned by libgit2 from the address with its
/// user information, which its remote and its reflogs then keep.
void clone_as_before(const std::string& url, const fs::path& where) {
  git_libgit2_init();
  git_repository* repo = nullptr;
  const int code = git_clone(&repo, url.c_str(), where.c_str(), nullptr);
  const git_error* error = git_error_last();
  EXPECT_EQ(code, 0) << (error ? error->message : "");
  git_repository_free(repo);
  git_libgit2_shutdown();
}

class SecretCanary : public StoreCliTest {
 protected:
  /// Every place where `canary` shows: the run's output, every file of the home (the output folders
  /// and cached working copies among them) and of the temporary folder, and what `zembu debug`
  /// prints, given the session a failed run names (the lines of the second the failure was
  /// reported in) and given nothing (the whole log, which holds the run's earlier lines too).
  std::vector<std::string> found(const Output& run, const std::string& canary) const {
    std::vector<std::string> where = places_holding(run, home_, canary);
    const auto search = [&](const std::vector<std::string>& args, std::string_view expected) {
      const Output debug = zembu_bare(args);
      EXPECT_THAT(debug.out, HasSubstr(expected)) << "zembu " << args.back();
      if ((debug.out + debug.err).find(canary) != std::string::npos)
        where.push_back("zembu " + args.back() + ": " + debug.out);
    };
    search({"debug"}, "Command: ");
    constexpr std::string_view kHint = "> zembu debug ";
    if (const auto at = run.err.find(kHint); at != std::string::npos)
      search({"debug", run.err.substr(at + kHint.size(), run.err.find('\n', at) - at - kHint.size())},
             " ERROR ");
    return where;
  }
};

TEST_F(SecretCanary, NoSecretOfAGitAddressOrAJobEnvironmentIsWrittenAnywhere) {
  // A store of the git peers' HTTP server whose address carries the user's real password.
  Store store = git_store("http");
  const std::string password = store.credentials["password"].get<std::string>();
  ASSERT_FALSE(password.empty());
  store.credentials["git_url"] = with_userinfo(store.endpoint, "tester:" + password);
  // Another whose address carries an access token alone, and nothing else.
  Store token_store = git_store("http", "tokenstore");
  token_store.credentials = {{"git_url", with_userinfo(token_store.endpoint, "CANARY-lone")}};
  const json described = {
      {"alias", "g1"},
      {"type", "git"},
      {"owner", "customer"},
      {"endpoint", "http://tester:CANARY-get@git.example/r.git"},
      {"credentials", {{"git", {{"basic_auth", {{"username", "tester"}, {"password", "CANARY-get"}}}}}}}};
  // An S3 store whose endpoint holds a password that a precise reading takes for a port and a path.
  Store endpoint_store = s3("EPB");
  endpoint_store.endpoint = "http://u:4321/CanS3EpB2@127.0.0.1:1";
  endpoint_store.credentials["s3_url"] = endpoint_store.endpoint;
  const json scp_described = {
      {"alias", "vC"}, {"type", "git"}, {"owner", "customer"}, {"endpoint", "bob:CanViewC3@127.0.0.1:r.git"}};
  const std::string old_copy = (work() / "old").string();
  const auto refused_registration = [] {
    refuse_grpc(std::string(kDataStores) + "DataStoreNew", "INVALID_ARGUMENT");
    script_rest("POST", "/data", 500, {{"message", "no"}});
  };
  /// `datastore add git http` of `address`, its password read from the environment.
  const auto registration = [](std::string address) -> std::vector<std::string> {
    return {"datastore", "add", "git", "http", "g1", std::move(address), "bob", "--password-from-env", "P"};
  };
  home_.set_env("P", "pw");

  struct Case {
    const char* name;
    std::function<void()> prepare;  // the platform's answers, and anything else the run meets
    std::vector<std::string> args;  // after `--token tok`, run in work()
    std::string canary;
    bool succeeds;
    std::string shown;  // a part of standard output or error
  };
  const Case cases[] = {
      {"a registration with a password in the address, refused",
       [] {
         refuse_grpc(std::string(kDataStores) + "DataStoreNew", "INVALID_ARGUMENT");
         script_rest("POST", "/data", 500,
                     {{"message", "cannot reach https://bob:CANARY-pass@git.example/r.git"}});
       },
       {"datastore", "add", "git", "http", "g1", "https://bob:CANARY-pass@git.example/r.git", "bob", "pw"},
       "CANARY-pass",
       false,
       "request error: 500: cannot reach https://******@git.example/r.git"},
      {"a registration with a token alone in the address, refused, at every level",
       [] {
         refuse_grpc(std::string(kDataStores) + "DataStoreNew", "INVALID_ARGUMENT");
         script_rest("POST", "/data", 500, {{"message", "no"}});
       },
       {"-vvv", "datastore", "add", "git", "http", "g1", "https://CANARY-token@git.example/r.git", "bob",
        "pw"},
       "CANARY-token",
       false,
       "request error: 500: no"},
      // Passwords that a precise reading of the address misses, at the default level.
      {"a registration with a password of digits then \"/\" in the address, refused", refused_registration,
       registration("https://bob:4321/CANARY-digits@git.example/r.git"), "CANARY-digits", false,
       "request error: 500: no"},
      {"a registration with a blank in that password, refused", refused_registration,
       registration("https://bob:4321/CANARY-blank CANARY-blank@git.example/r.git"), "CANARY-blank", false,
       "request error: 500: no"},
      {"a registration of an address \"user:password@host:path\", refused before any request", [] {},
       registration("bob:CANARY-scp@git.example:r.git"), "CANARY-scp", false, "must start with"},
      {"a registration of an upper-case address with several \"@\", refused before any request", [] {},
       registration("HTTPS://bob:4321/CANARY-upper%40@x@git.example/r.git"), "CANARY-upper", false,
       "must start with"},
      {"a description of a store with a password in its address",
       [&] { script_grpc(std::string(kDataStores) + "DataStoreGet", described); },
       {"-vvv", "datastore", "get", "g1"},
       "CANARY-get",
       true,
       "http://******@git.example/r.git"},
      {"a download into a new output folder",
       [&] { hand_out(store); },
       {"-vvv", "data", "download", store.alias, "main", "-o", "out/"},
       password,
       true,
       ""},
      {"a download into a copy an older build made",
       [&] {
         hand_out(store);
         clone_as_before(store.credentials["git_url"].get<std::string>(), old_copy);
         ASSERT_THAT(read_file(fs::path(old_copy) / ".git/config"), HasSubstr(password));
       },
       {"-vvv", "data", "download", store.alias, "main", "-o", "old/"},
       password,
       true,
       ""},
      {"a download with a token alone in the address, refused by the server",
       [&] { hand_out(token_store); },
       {"-vvv", "data", "download", token_store.alias, "main", "-o", "token/"},
       "CANARY-lone",
       false,
       "authentication"},
      {"a transfer's failure line quoting a store endpoint's password",
       [&] { serve(endpoint_store); },
       {"bucket", "object", "download", "cont@EPB", "x.txt", "--output", "o/"},
       "CanS3EpB2",
       false,
       "@127.0.0.1:1"},
      // The views show an address's password masked in every form, JSON and YAML aside.
      {"a description of a store whose address is \"user:password@host:path\"",
       [&] { script_grpc(std::string(kDataStores) + "DataStoreGet", scp_described); },
       {"datastore", "get", "vC"},
       "CanViewC3",
       true,
       "Endpoint:    ******@127.0.0.1:r.git"},
      {"a list of stores, one of them \"user:password@host:path\"",
       [&] {
         script_grpc(std::string(kDataStores) + "DataStoreGetAll", {{"items", json::array({scp_described})}});
       },
       {"datastore", "ls"},
       "CanViewC3",
       true,
       "******@127.0.0.1:r.git"},
      {"a job whose environment the platform refuses",
       [] {
         refuse_grpc(std::string(kJobs) + "JobNew", "INVALID_ARGUMENT");
         script_rest("POST", "/job", 400,
                     {{"spec",
                       {{"env_vars",
                         {{{"name", "DB_PASSWORD"}, {"value", "CANARY-env1"}},
                          {{"name", "API_TOKEN"}, {"value", "CANARY-env2"}}}}}}});
       },
       {"-vvv", "job", "run", "ubuntu", "-e", "DB_PASSWORD=CANARY-env1", "--env=API_TOKEN=CANARY-env2"},
       "CANARY-env",
       false,
       "-e DB_PASSWORD=****** --env=API_TOKEN=******"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    c.prepare();
    const Output run = zembu_in(work(), c.args);
    EXPECT_EQ(run.code == 0, c.succeeds) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.shown));
    EXPECT_EQ(found(run, c.canary), std::vector<std::string>{});
  }
  EXPECT_FALSE(read_file(work() / "out/README.md").empty());
  EXPECT_FALSE(read_file(work() / "old/README.md").empty());
}

}  // namespace
}  // namespace zembu::e2e
