/*
 * Checks how data credentials are read from JSON, built from parts, shown, exported and turned
 * into back ends. Two tables drive the parameterised tests: one pairs a JSON text with the summary
 * shown() gives of the result, the other pairs the parts of git credentials with their environment
 * variables and their converted form. Comparing summaries puts values and error texts through the
 * same string comparison. Tests that can create key files run on KeyFolderTest, whose TearDown
 * looks for leftovers, so the credentials have to be gone by the end of the test body.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/ai/git_protocol.hpp>
#include <zembu_grpc/json/mapping.hpp>

#include "credentials_fixture.hpp"

namespace zembu_common::ai::dez {
namespace {

using error::Error;
using testing::KeyFolderTest;
using testing::shown;
using utils::http::Url;
using utils::secret::Secret;
using zembu_grpc::ai::v1::HttpsBasicAuth;
using zembu_grpc::ai::v1::SshKeyPair;

// ------------------------------------------------------------------------------------------------
// Reading the platform's JSON

struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  std::string json;
  std::string expected;  // shown() of the result
  // GoogleTest finds this by argument-dependent lookup and prints the JSON text for a failed case.
  friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.json; }
};

// Must stay above kReadCases: the table copies this string, and the two are initialised in the
// order written. The leading "error: " comes from shown().
const std::string kNoKind = "error: data did not match any variant of untagged enum DataCredentials";

// An object may leave out an optional field, but an array is matched by position and length: one
// element gives a git URL and not Swift with an absent token, two give Swift, three git over HTTP,
// five S3. Columns in the reader's errors count characters: the unfinished {"url": with its final
// space is 8 long and fails at column 8, while the x in {} x stands at column 4.
const ReadCase kReadCases[] = {
    // Swift comes first: its two keys win over everything else in the object.
    {"swift_null_token", R"({"url": "https://swift.example/v1/AUTH_x", "token": null})",
     "swift url=https://swift.example/v1/AUTH_x token=-"},
    {"swift_with_s3_keys",
     R"({"url": "https://swift.example", "token": "t", "s3_url": "https://s3.example",
         "access_key": "ak", "secret_key": "sk", "region": "r"})",
     "swift url=https://swift.example/ token=t"},
    {"swift_array_form", R"(["https://swift.example", null])", "swift url=https://swift.example/ token=-"},
    {"s3_without_token",
     R"({"s3_url": "https://S3.Example:443/", "access_key": "ak", "secret_key": "sk", "region": "r"})",
     "s3 s3_url=https://s3.example/ access_key=ak secret_key=sk region=r token=-"},
    {"s3_with_token",
     R"({"s3_url": "http://s3.example:8080", "access_key": "ak", "secret_key": "sk", "region": "r",
         "token": "tok"})",
     "s3 s3_url=http://s3.example:8080/ access_key=ak secret_key=sk region=r token=tok"},
    {"s3_array_form", R"(["https://s3.example", "ak", "sk", "r", "tok"])",
     "s3 s3_url=https://s3.example/ access_key=ak secret_key=sk region=r token=tok"},
    {"s3_missing_region", R"({"s3_url": "https://s3.example", "access_key": "ak", "secret_key": "sk"})",
     kNoKind},
    {"git_http", R"({"git_url": "https://git.example/r.git", "username": "u", "password": "p"})",
     "git-http git_url=https://git.example/r.git username=u password=p"},
    {"git_http_without_password_drops_user", R"({"git_url": "https://git.example/r.git", "username": "u"})",
     "git-url git_url=https://git.example/r.git"},
    {"git_http_array_form", R"(["https://git.example/r.git", "u", "p"])",
     "git-http git_url=https://git.example/r.git username=u password=p"},
    // A key pair makes the SSH kind even when the address reads as a URL.
    {"ssh_url_with_keys",
     R"({"git_url": "ssh://git@git.example/r.git", "public_key": "pub", "private_key": "priv"})",
     "git-ssh git_url=ssh://git@git.example/r.git public_key=pub private_key=priv"},
    {"ssh_url_with_private_key_only", R"({"git_url": "ssh://git@git.example/r.git", "private_key": "priv"})",
     "git-ssh git_url=ssh://git@git.example/r.git public_key=- private_key=priv"},
    {"ssh_url_null_keys_is_a_url", R"({"git_url": "ssh://git@git.example/r.git", "public_key": null})",
     "git-url git_url=ssh://git@git.example/r.git"},
    {"short_ssh_form", R"({"git_url": "git@git.example:org/r.git"})",
     "git-ssh git_url=git@git.example:org/r.git public_key=- private_key=-"},
    {"short_ssh_form_with_keys",
     R"({"git_url": "git@git.example:org/r.git", "public_key": "pub", "private_key": "priv"})",
     "git-ssh git_url=git@git.example:org/r.git public_key=pub private_key=priv"},
    {"short_ssh_form_drops_user_and_password",
     R"({"git_url": "git@git.example:r.git", "username": "u", "password": "p"})",
     "git-ssh git_url=git@git.example:r.git public_key=- private_key=-"},
    // A host, a colon and a path parses as a URL with an opaque path, which no store can use.
    {"short_ssh_form_without_user", R"({"git_url": "git.example:org/r.git"})",
     "git-ssh git_url=git.example:org/r.git public_key=- private_key=-"},
    {"unknown_keys_are_skipped",
     R"({"extra": [1, {"a": null}], "url": "https://swift.example", "Token": "x"})",
     "swift url=https://swift.example/ token=-"},
    // A repeated key fails its kind only; the later kinds are still tried.
    {"duplicate_key_fails_its_kind_only",
     R"({"url": "https://a.example", "url": "https://b.example", "git_url": "https://git.example"})",
     "git-url git_url=https://git.example/"},
    {"keys_match_case", R"({"URL": "https://swift.example"})", kNoKind},
    {"mandatory_field_null", R"({"url": null})", kNoKind},
    {"url_field_number", R"({"url": 5})", kNoKind},
    {"url_field_relative", R"({"url": "swift.example/v1"})", kNoKind},
    {"url_array_form", R"(["https://git.example/r.git"])", "git-url git_url=https://git.example/r.git"},
    {"array_length_of_no_kind", R"(["https://swift.example", null, null, null])", kNoKind},
    {"string", R"("https://swift.example")", kNoKind},
    {"number", "5", kNoKind},
    {"boolean", "true", kNoKind},
    {"null", "null", kNoKind},
    {"empty_object", "{}", kNoKind},
    // Text that is not JSON is the reader's own error, with its place.
    {"not_json", R"({"url": )", "error: EOF while parsing a value at line 1 column 8"},
    {"trailing_text", R"({} x)", "error: trailing characters at line 1 column 4"},
    {"empty_text", "", "error: EOF while parsing a value at line 1 column 0"},
};

// The key folder fixture makes a case fail as well when reading leaves a key file behind.
class ReadCredentials : public KeyFolderTest, public ::testing::WithParamInterface<ReadCase> {};

// shown() renders both outcomes of from_json, so a case that expects an error needs no branch of
// its own.
TEST_P(ReadCredentials, ReadsTheFirstKindThatFits) {
  EXPECT_EQ(shown(DataCredentials::from_json(GetParam().json)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Json, ReadCredentials, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return info.param.name; });

// ------------------------------------------------------------------------------------------------
// Secrets

TEST(Secret, NeverShowsItsValue) {
  // The same text serves below as the S3 secret key and token, so one search of the JSON covers
  // both fields.
  const Secret secret = Secret::from("hunter2-long-value");
  std::ostringstream stream;
  stream << secret;
  std::string json;
  ASSERT_TRUE(zembu_grpc::json::append_json(
      json,
      S3DataCredentials::make("https://s3.example", "ak", "hunter2-long-value", "r", "hunter2-long-value")
          .value()));
  // Four routes to text must agree: text(), debug(), fmt and the stream operator. The mask has
  // seven stars for a value of 18 characters, so it does not give away the length.
  for (const std::string& form :
       {std::string(secret.text()), std::string(secret.debug()), fmt::format("{}", secret), stream.str()})
    EXPECT_EQ(form, "*******");
  // Width and alignment apply to the mask: nine columns, right aligned, leave two spaces before
  // the seven stars.
  EXPECT_EQ(fmt::format("[{:>9}]", secret), "[  *******]");
  // Searching for the start of the value also catches output that was merely cut short.
  EXPECT_EQ(json.find("hunter2"), std::string::npos) << json;
  // The value itself is kept whole; only its display is masked.
  EXPECT_EQ(secret.expose(), "hunter2-long-value");
}

// ------------------------------------------------------------------------------------------------
// Credentials built locally

TEST(S3Credentials, ParseTheEndpoint) {
  // Parsing lowers the host's case and adds the root path, so S3.example comes back as
  // s3.example/.
  EXPECT_EQ(shown(S3DataCredentials::make("https://S3.example", "ak", "sk", "r", std::nullopt)),
            "s3 s3_url=https://s3.example/ access_key=ak secret_key=sk region=r token=-");
  // An address without a scheme is returned as an error value, and its text names the address as
  // given.
  EXPECT_EQ(shown(S3DataCredentials::make("s3.example", "ak", "sk", "r", "t")),
            "error: url error: url s3.example cannot be parsed relative URL without a base");
}

// Parts given to GitDataCredentials::make, with the two results expected from them: the conversion
// into DataCredentials and the exported variables.
struct GitCase {
  std::string name;
  std::string git_url;
  std::optional<HttpsBasicAuth> basic_auth;
  std::optional<SshKeyPair> key_pair;
  std::string data_credentials;                // shown() of the conversion into DataCredentials
  // The real path is known only once the credentials exist, so the test fills it in.
  std::map<std::string, std::string> envvars;  // "<key file>" stands for the key file's path
  friend void PrintTo(const GitCase& c, std::ostream* out) { *out << c.name; }
};

// In the initialisers the password precedes the user name and the private key precedes the public
// one, so {"p", "u"} is user u with password p. The last case shows that make() takes an address
// that is no URL: its variables are still exported, and only the conversion, which has to parse
// it, fails.
const GitCase kGitCases[] = {
    {"basic_auth",
     "https://git.example/r.git",
     HttpsBasicAuth{"p", "u"},
     std::nullopt,
     "git-http git_url=https://git.example/r.git username=u password=p",
     {{"DATA_STORE__GIT__URL", "https://git.example/r.git"},
      {"DATA_STORE__GIT__HTTP__BASIC_AUTH_USERNAME", "u"},
      {"DATA_STORE__GIT__HTTP__BASIC_AUTH_PASSWORD", "p"}}},
    {"key_pair",
     "git@git.example:r.git",
     std::nullopt,
     SshKeyPair{"priv", "pub"},
     "git-ssh git_url=git@git.example:r.git public_key=pub private_key=priv",
     {{"DATA_STORE__GIT__URL", "git@git.example:r.git"},
      {"DATA_STORE__GIT__SSH__PRIVATE_KEY", "<key file>"}}},
    // A key pair decides over a user name and password, and one without a private key gives no
    // further variable at all.
    {"key_pair_without_private_key_and_basic_auth",
     "ssh://git@git.example/r.git",
     HttpsBasicAuth{"p", "u"},
     SshKeyPair{std::nullopt, "pub"},
     "git-ssh git_url=ssh://git@git.example/r.git public_key=pub private_key=-",
     {{"DATA_STORE__GIT__URL", "ssh://git@git.example/r.git"}}},
    // Neither: a public repository reached by its URL alone.
    {"url_only",
     "https://git.example/public.git",
     std::nullopt,
     std::nullopt,
     "git-url git_url=https://git.example/public.git",
     {{"DATA_STORE__GIT__URL", "https://git.example/public.git"}}},
    {"address_that_is_no_url",
     "git.example/r.git",
     HttpsBasicAuth{"p", "u"},
     std::nullopt,
     "error: url error: url git.example/r.git cannot be parsed relative URL without a base",
     {{"DATA_STORE__GIT__URL", "git.example/r.git"},
      {"DATA_STORE__GIT__HTTP__BASIC_AUTH_USERNAME", "u"},
      {"DATA_STORE__GIT__HTTP__BASIC_AUTH_PASSWORD", "p"}}},
};

class GitCredentials : public KeyFolderTest, public ::testing::WithParamInterface<GitCase> {};

// Builds the credentials once and checks both uses of them. The conversion gets an lvalue, so git
// keeps its key file until the test body ends.
TEST_P(GitCredentials, ConvertAndExport) {
  const GitCase& c = GetParam();
  auto git = GitDataCredentials::make(c.git_url, c.basic_auth, c.key_pair);
  ASSERT_TRUE(git) << git.error().text();
  // The parameter is const and shared, so the path goes into a copy.
  auto envvars = c.envvars;
  // The entry is found by its variable name; the placeholder text itself is never compared.
  if (auto it = envvars.find("DATA_STORE__GIT__SSH__PRIVATE_KEY"); it != envvars.end())
    it->second = git->key_file_path().value().string();
  EXPECT_EQ(git->get_envvars(), envvars);
  EXPECT_EQ(shown(DataCredentials::from(*git)), c.data_credentials);
}

INSTANTIATE_TEST_SUITE_P(Git, GitCredentials, ::testing::ValuesIn(kGitCases),
                         [](const auto& info) { return info.param.name; });

// The platform's SSH kind survives the trip through the git back end's form and back.
TEST_F(KeyFolderTest, SshKindRoundTripsThroughGitCredentials) {
  // Here the public key comes before the private one, the reverse of SshKeyPair.
  const GitSshDataCredentials ssh{"git@git.example:r.git", "pub", Secret::from("priv")};
  auto git = GitDataCredentials::from(ssh);
  ASSERT_TRUE(git) << git.error().text();
  EXPECT_EQ(read(git->key_file_path().value()), "priv");
  // Comparing whole structs covers the address and both keys, the private one included.
  EXPECT_EQ(git->into_ssh(), ssh);
  // Without a key pair both keys come back absent rather than empty. The address "u" passes
  // because neither step parses it as a URL.
  EXPECT_EQ(GitDataCredentials::make("u", std::nullopt, std::nullopt)->into_ssh(),
            (GitSshDataCredentials{"u", std::nullopt, std::nullopt}));
}

// ------------------------------------------------------------------------------------------------
// Choosing the back end

TEST_F(KeyFolderTest, ChoosesTheBackEndOfEachKind) {
  // One policy goes to every back end, so the comparisons below show it is passed on unchanged.
  const RetryPolicy retry{5, std::chrono::seconds(1), 1.0};
  const std::filesystem::path workdir = "/work/dir";
  // Takes JSON through both steps, reading and choosing. Each value() throws on an error, and so
  // does std::get in the callers when another back end was chosen; either fails the test.
  // into_backend is called on an rvalue, hence the move.
  auto backend = [&](std::string_view json, std::optional<std::uint64_t> segment,
                     std::optional<std::filesystem::path> dir = std::nullopt) {
    return std::move(DataCredentials::from_json(json).value()).into_backend(segment, retry, dir).value();
  };

  const auto swift =
      std::get<SwiftBackend>(backend(R"({"url": "https://swift.example"})", std::nullopt, workdir));
  // No segment size was given, so the default applies: 100 * 1024 * 1024 = 104857600.
  EXPECT_EQ(swift.segment_size, 104857600u);
  EXPECT_EQ(swift.retry_policy, retry);
  EXPECT_EQ(swift.credentials.url.text(), "https://swift.example/");

  const auto s3 = std::get<S3Backend>(backend(
      R"({"s3_url": "https://s3.example", "access_key": "a", "secret_key": "s", "region": "r"})", 209715200));
  // A given size is used as it is, here twice the default.
  EXPECT_EQ(s3.segment_size, 209715200u);
  EXPECT_EQ(s3.credentials.secret_key.expose(), "s");

  const auto http = std::get<GitBackend>(
      backend(R"({"git_url": "https://git.example/r.git", "username": "u", "password": "p"})", 209715200));
  // No folder was passed, and none is made up in its place.
  EXPECT_EQ(http.working_directory, std::nullopt);
  EXPECT_EQ(http.retry_policy, retry);
  EXPECT_EQ(http.credentials.basic_auth(), (HttpsBasicAuth{"p", "u"}));
  EXPECT_EQ(http.credentials.key_file_path(), std::nullopt);

  // The SSH kind writes its key file here, owned by the back end's credentials.
  std::filesystem::path key_file;
  {
    // The block ends the life of the credentials, while key_file, declared outside, keeps the path
    // for the check after it.
    const auto ssh = std::get<GitBackend>(
        backend(R"({"git_url": "git@git.example:r.git", "private_key": "KEY"})", std::nullopt, workdir));
    EXPECT_EQ(ssh.working_directory, workdir);
    key_file = ssh.credentials.key_file_path().value();
    // The temporary that ssh was taken from is already gone, so this also shows that the key file
    // outlasts the hand-over.
    EXPECT_EQ(read(key_file), "KEY");
  }
  EXPECT_FALSE(std::filesystem::exists(key_file));
}

TEST(GitProtocolPrefix, MatchesAddressesThatNameTheirProtocol) {
  for (const char* url : {"http://h/r", "https://h/r", "ssh://git@h/r"})
    EXPECT_TRUE(std::regex_search(url, git_protocol_prefix())) << url;
  for (const char* url : {"git@h:r.git", "file:///r", "xhttps://h", "HTTPS://h"})
    EXPECT_FALSE(std::regex_search(url, git_protocol_prefix())) << url;
}

}  // namespace
}  // namespace zembu_common::ai::dez
