// The data-store arguments turned into the platform's DataStore: which secret source wins, how
// standard input is read (and left unread), key files, and the refusals, with no terminal to prompt
// on (a prompt then fails the way that ends the run with exit code 10).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <zembu/opts/data_store.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "home.hpp"

namespace zembu::opts::data_store {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using zembu::testing::ScopedEnv;
using Error = zembu::utils::error::Error;

/// Standard input holding `text`, already closed by its writer.
class Input {
 public:
  // A pipe stands in for standard input. The write end is closed here, so a reader meets the end
  // of input instead of waiting for more.
  explicit Input(const std::string& text) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_ = ends[0];
    // Nothing reads yet while this writes, so the text must fit in the pipe's buffer; a longer one
    // would block here.
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
  }
  // Just the read end is left to close, as the constructor has closed the other.
  ~Input() { ::close(read_); }
  int fd() const { return read_; }
  /// What the conversion left unread.
  std::string rest() const { return *zembu_common::utils::platform::read_all(read_, 1 << 20); }

 private:
  int read_ = -1;
};

/// The conversion's result: the store, or the error's text; "<prompt failed>" for the error that
/// ends the run with exit code 10.
using Result = std::variant<v1::DataStore, std::string>;
// Reduces a conversion to something a case can compare. The prompt failure is recognised by its
// kind, before the text is looked at, so the cases do not depend on its wording.
Result outcome(const Converted& converted) {
  if (converted) return *converted;
  if (std::holds_alternative<Error::SecretPrompt>(converted.error().kind))
    return std::string("<prompt failed>");
  return converted.error().text();
}

// The expected store for the arguments built by s3(); the fixed fields of the two must agree. The
// endpoint is a parameter for the empty URL case.
v1::DataStore s3_store(std::string secret, std::string endpoint = "https://s3.example") {
  return {.alias = "a",
          .credentials = v1::Credentials{.s3 = v1::S3Credentials{.access_key = "AK",
                                                                 .region = "gra",
                                                                 .secret_key = std::move(secret)}},
          .endpoint = std::move(endpoint),
          .owner = v1::data_store_owner::DataStoreOwner::customer,
          .type = v1::data_store_type::DataStoreType::s3};
}

v1::DataStore git_store(std::string url, v1::GitCredentials git) {
  return {.alias = "g",
          .credentials = v1::Credentials{.git = std::move(git)},
          .endpoint = std::move(url),
          .owner = v1::data_store_owner::DataStoreOwner::customer,
          .type = v1::data_store_type::DataStoreType::git};
}
// The default address does not begin with "http", which the SSH conversion would refuse.
v1::DataStore ssh_store(std::string key, std::string url = "git@g.example:r.git") {
  return git_store(std::move(url), {.ssh_keypair = v1::SshKeyPair{.private_key = std::move(key)}});
}
v1::DataStore http_store(std::string password) {
  return git_store("https://g.example/r.git",
                   {.basic_auth = v1::HttpsBasicAuth{.password = std::move(password), .username = "me"}});
}

// The byte 0xff cannot occur in UTF-8, so decoding must fail. The line end gives the reader that
// stops after one line a complete line to reject.
const std::string kNotUtf8("\xff\xfe\n", 3);
// This is glibc's text for EILSEQ, so the expectation is tied to that library's wording.
constexpr const char* kNotUtf8Error = "IO error: Invalid or incomplete multibyte or wide character";

struct Case {
  const char* name;
  std::string input;  // standard input
  Result result;
  // Shows which source was used: "piped\n" both given and left over means that the conversion did
  // not touch standard input.
  std::string unread;  // what standard input still holds afterwards
};

// Serves the three argument types; into_data_store() is resolved by the type of `store`.
template <class Store>
void expect(const Store& store, const Case& c) {
  SCOPED_TRACE(c.name);
  const Input input(c.input);
  const Result result = outcome(into_data_store(store, input.fd()));
  // The kind of value in c.result decides what is expected: a string means an error text, a store
  // means success. The ASSERT in either branch guards the std::get after it.
  if (const auto* text = std::get_if<std::string>(&c.result)) {
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << "converted";
    EXPECT_EQ(std::get<std::string>(result), *text);
  } else {
    ASSERT_TRUE(std::holds_alternative<v1::DataStore>(result)) << std::get<std::string>(result);
    EXPECT_TRUE(std::get<v1::DataStore>(result) == std::get<v1::DataStore>(c.result));
  }
  // Must come after the conversion, as it drains the pipe. It does not hang on an empty one
  // because the writer is closed.
  EXPECT_EQ(input.rest(), c.unread);
}

S3DataStore s3(SecretKeyPositional secret) {
  return {.alias = "a",
          .endpoint_url = "https://s3.example",
          .region = "gra",
          .access_key = "AK",
          .secret = std::move(secret)};
}

// The sources rank value, variable, standard input, prompt. A variable that is named but unset
// still counts as chosen and gives an empty key, without falling back to the input.
TEST(DataStoreConversion, S3SecretKeySources) {
  const ScopedEnv unset("ZEMBU_TEST_UNSET", std::nullopt);
  // The spaces must survive: a variable is taken as it is, whereas a line from standard input is
  // trimmed.
  const ScopedEnv spaced("ZEMBU_TEST_SPACED", "  sk  ");
  const ScopedEnv binary("ZEMBU_TEST_BINARY", std::string("\xff", 1));
  // Standard input gives up one line and no more: from " \t sk \r\nsecond line\n" the key is "sk"
  // and "second line\n" must still be there, so the reader may not buffer past the line end.
  const std::pair<S3DataStore, Case> cases[] = {
      {s3({"SK", "ZEMBU_TEST_SPACED", true}), {"the value wins", "piped\n", s3_store("SK"), "piped\n"}},
      {s3({.secret_key_from_env = "ZEMBU_TEST_SPACED", .secret_key_from_stdin = true}),
       {"the variable as it is", "piped\n", s3_store("  sk  "), "piped\n"}},
      {s3({.secret_key_from_env = "ZEMBU_TEST_UNSET", .secret_key_from_stdin = true}),
       {"an unset variable is empty, no prompt", "piped\n", s3_store(""), "piped\n"}},
      {s3({.secret_key_from_env = "ZEMBU_TEST_BINARY"}),
       {"a variable not UTF-8 is empty", "", s3_store(""), ""}},
      {s3({.secret_key_from_stdin = true}),
       {"the first line, trimmed", " \t sk \r\nsecond line\n", s3_store("sk"), "second line\n"}},
      {s3({.secret_key_from_stdin = true}), {"input without a line end", "sk", s3_store("sk"), ""}},
      {s3({.secret_key_from_stdin = true}), {"empty input", "", s3_store(""), ""}},
      {s3({.secret_key_from_stdin = true}), {"input not UTF-8", kNotUtf8, std::string(kNotUtf8Error), ""}},
      {s3({}), {"no source and no terminal", "piped\n", std::string("<prompt failed>"), "piped\n"}},
  };
  for (const auto& [store, c] : cases) expect(store, c);
  // The URL goes as typed, and an empty one is still sent.
  S3DataStore empty_url = s3({"SK"});
  empty_url.endpoint_url = "";
  expect(empty_url, {"an empty URL", "", s3_store("SK", ""), ""});
}

GitSshDataStore ssh(PrivateKeyPositional key, std::string url = "git@g.example:r.git") {
  return {.alias = "g", .endpoint_url = std::move(url), .private_key = std::move(key)};
}

// Unlike the S3 key, a private key takes the whole input untrimmed, line ends included. A value
// that names a readable file is replaced by the file's content; otherwise the value itself is the
// key.
TEST(DataStoreConversion, GitSshPrivateKeySources) {
  const ScopedEnv unset("ZEMBU_TEST_UNSET", std::nullopt);
  // The folder lies under the test home so that a path starting with "~/" can reach it.
  const std::filesystem::path keys = zembu::testing::test_home() / "convert-keys";
  std::filesystem::create_directories(keys);
  { std::ofstream(keys / "id") << "KEY FROM FILE\n"; }
  // Gives "~/convert-keys/id", which the conversion has to expand before it can open the file.
  const std::string home_relative =
      "~/" + std::filesystem::relative(keys / "id", zembu::testing::test_home()).string();

  // The refused HTTP URL leaves "piped\n" unread, so the URL is checked before the key is fetched.
  const std::pair<GitSshDataStore, Case> cases[] = {
      {ssh({.private_key = "KEY", .private_key_from_stdin = true}),
       {"the value wins", "piped\n", ssh_store("KEY"), "piped\n"}},
      {ssh({.private_key_from_env = "ZEMBU_TEST_UNSET", .private_key_from_stdin = true}),
       {"an unset variable is an empty key", "piped\n", ssh_store(""), "piped\n"}},
      {ssh({.private_key_from_stdin = true}),
       {"all of the input, its line end kept", "line 1\nline 2\n", ssh_store("line 1\nline 2\n"), ""}},
      {ssh({.private_key_from_stdin = true}), {"input not UTF-8", kNotUtf8, std::string(kNotUtf8Error), ""}},
      {ssh({.private_key = home_relative}),
       {"a key file under the home", "", ssh_store("KEY FROM FILE\n"), ""}},
      {ssh({.private_key = "/no/such/key"}), {"a value naming no file", "", ssh_store("/no/such/key"), ""}},
      // Only a lower-case "http" asks for basic authentication.
      {ssh({.private_key = "KEY"}, "HTTP://g.example/r.git"),
       {"an upper-case scheme", "", ssh_store("KEY", "HTTP://g.example/r.git"), ""}},
      {ssh({.private_key_from_stdin = true}, "https://g.example/r.git"),
       {"an HTTP URL needs a user name", "piped\n",
        std::string("Cannot define HTTP git credentials without a username. Please provide one"), "piped\n"}},
  };
  for (const auto& [store, c] : cases) expect(store, c);
  // Removes just the folder made above; the test home itself stays.
  std::filesystem::remove_all(keys);
}

GitHttpDataStore http(secret::PasswordPositional password, std::string url = "https://g.example/r.git") {
  return {.alias = "g", .endpoint_url = std::move(url), .username = "me", .password = std::move(password)};
}

// Passwords differ from both kinds of key: the whole input is read and then trimmed, so " pw \n\n"
// gives "pw" with nothing left, and an unset variable leads to the prompt instead of an empty
// secret.
TEST(DataStoreConversion, GitHttpPasswordSources) {
  const ScopedEnv unset("ZEMBU_TEST_UNSET", std::nullopt);
  // The surrounding spaces show that a password from a variable is not trimmed.
  const ScopedEnv set("ZEMBU_TEST_SET", " pw ");
  const std::pair<GitHttpDataStore, Case> cases[] = {
      {http({.password = "pw", .from = {.stdin_ = true}}),
       {"the value wins", "piped\n", http_store("pw"), "piped\n"}},
      {http({.from = {.env = "ZEMBU_TEST_SET"}}), {"the variable as it is", "", http_store(" pw "), ""}},
      {http({.from = {.stdin_ = true}}), {"all of the input, trimmed", " pw \n\n", http_store("pw"), ""}},
      // An unset variable goes straight to the prompt: standard input stays unread.
      {http({.from = {.env = "ZEMBU_TEST_UNSET", .stdin_ = true}}),
       {"an unset variable, then no terminal", "piped\n", std::string("<prompt failed>"), "piped\n"}},
      {http({}), {"no source and no terminal", "", std::string("<prompt failed>"), ""}},
      // Refused before any password is read: a password is never sent as a private key.
      {http({.from = {.stdin_ = true}}, "git@g.example:r.git"),
       {"a URL that is not HTTP", "piped\n",
        std::string("The URL of a Git HTTP data store must start with \"http\" (http:// or https://)"),
        "piped\n"}},
  };
  for (const auto& [store, c] : cases) expect(store, c);
}

}  // namespace
}  // namespace zembu::opts::data_store
