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

#include "quoted_back.hpp"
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

class SecretCanary : public StoreCliTest {};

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
    EXPECT_EQ(places_showing(run, c.canary), std::vector<std::string>{});
  }
  EXPECT_FALSE(read_file(work() / "out/README.md").empty());
  EXPECT_FALSE(read_file(work() / "old/README.md").empty());
}

// A Swift store (the fake platform plays it) whose refusal quotes the store's own token: across the
// bound of what is read of a refused download, at the end of a refused listing far longer than a
// line shows. Nothing of the token shows, in any form, at any level or in `--json` records, and
// the failure shows the refusal cut as every text of an answer is.
TEST_F(SecretCanary, NoPieceOfAStoreTokenQuotedByALongRefusalIsWrittenAnywhere) {
  const std::string token = "SwTok7+cn/Ry_Canary42";
  const std::string storage = fake_->url(fake_platform::Side::http) + "/v1/AUTH_t";
  const Store store{.alias = "fakeswift",
                    .type = "swift",
                    .endpoint = storage,
                    .credentials = {{"url", storage}, {"token", token}}};
  // The token's first ten bytes are the last ones a refused download's body is read up to.
  const std::string across_bound = std::string(64 * 1024 - 10, 'a') + token + " refused";
  const std::string long_listing = std::string(100 * 1024, 'b') + " refused " + token;
  const auto refused = [](std::string_view method, std::string_view path, const std::string& body) {
    script({{"kind", "rest"},
            {"match", {{"method", method}, {"path", path}}},
            {"answer", {{"status", 400}, {"headers", {{"content-type", "text/plain"}}}, {"body", body}}},
            {"times", 0}});
  };
  // The object as the store describes it before the download is refused.
  const auto refused_download = [&] {
    script({{"kind", "rest"},
            {"match", {{"method", "HEAD"}, {"path", "/v1/AUTH_t/cont/x.txt"}}},
            {"answer",
             {{"headers",
               {{"etag", "5d41402abc4b2a76b9719d911017c592"},
                {"content-length", "5"},
                {"content-type", "text/plain"},
                {"last-modified", "Wed, 16 Dec 2026 10:00:00 GMT"}}}}},
            {"times", 0}});
    refused("GET", "/v1/AUTH_t/cont/x.txt", across_bound);
  };
  const std::vector<std::string> download = {"bucket", "object",   "download", "cont@fakeswift",
                                             "x.txt",  "--output", "o/"};
  const std::vector<std::string> listing = {"bucket", "object", "list", "cont@fakeswift"};
  struct Case {
    const char* name;
    std::function<void()> refuse;
    std::vector<std::string> args;
    std::string shown;  // a part of standard output or error
  };
  const auto with = [](std::string first, std::vector<std::string> args, std::string last) {
    if (!first.empty()) args.insert(args.begin(), first);
    if (!last.empty()) args.push_back(last);
    return args;
  };
  const Case cases[] = {
      {"a download refused with the token across the read bound", refused_download, download,
       R"(response_code: 400, response_body: "aaaa)"},
      {"the same at -v", refused_download, with("-v", download, ""), R"(response_body: "aaaa)"},
      {"the same with --json records", refused_download, with("", download, "--json"),
       R"(response_body: \"aaaa)"},
      {"a listing refused with the token after 100 KiB",
       [&] { refused("GET", "/v1/AUTH_t/cont", long_listing); }, listing, "cont: [400] bbbb"},
      {"the same at -v", [&] { refused("GET", "/v1/AUTH_t/cont", long_listing); }, with("-v", listing, ""),
       "cont: [400] bbbb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    serve(store);
    c.refuse();
    const Output run = zembu_in(work(), c.args);
    EXPECT_NE(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.shown));
    // The refusal shows cut to a line's bound, however long it was.
    EXPECT_LT(run.out.size() + run.err.size(), 24u * 1024);
    EXPECT_EQ(places_showing(run, token.substr(0, 10)), std::vector<std::string>{});
  }
}

// The same store's token quoted back by a refused listing in another valid spelling of it (see
// quoted_back, as an S3 or HTML error page, a proxy or a framework quotes): no piece of it shows, as
// any depth of the spelling spells it, in what the run writes or `zembu debug` prints, at the
// default level, at -vvv or in JSON records.
TEST_F(SecretCanary, AStoreTokenQuotedBackInAnySpellingShowsInNoReading) {
  const std::string token = R"(Sw"7Tk\q 9R'z/4+Ny)";
  const std::string storage = fake_->url(fake_platform::Side::http) + "/v1/AUTH_t";
  const Store store{.alias = "fakeswift",
                    .type = "swift",
                    .endpoint = storage,
                    .credentials = {{"url", storage}, {"token", token}}};
  for (const QuotedBack& quoted : quoted_back(token))
    for (const std::vector<std::string>& level :
         {std::vector<std::string>{}, {"-vvv"}, {"-vvv", "--json-log"}}) {
      SCOPED_TRACE(quoted.spelling.name + " (" + quoted.spelling.text() + ") at " +
                   (level.empty() ? "default" : level.back()));
      ASSERT_TRUE(fake_->reset());
      // What an earlier row wrote is not this row's to show.
      for (const auto& log : session_logs()) fs::remove(log);
      serve(store);
      script(
          {{"kind", "rest"},
           {"match", {{"method", "GET"}, {"path", "/v1/AUTH_t/cont"}}},
           {"answer",
            {{"status", 400}, {"headers", {{"content-type", quoted.content_type}}}, {"body", quoted.body}}},
           {"times", 0}});
      std::vector<std::string> args = level;
      args.insert(args.end(), {"bucket", "object", "list", "cont@fakeswift"});
      const Output run = zembu_in(work(), args);
      EXPECT_NE(run.code, 0) << run.out << run.err;
      EXPECT_THAT(run.out + run.err, HasSubstr("******"));
      EXPECT_EQ(
          places_showing(run, [&](std::string_view text) { return telltales_shown(text, quoted.spelling); }),
          std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zembu::e2e
