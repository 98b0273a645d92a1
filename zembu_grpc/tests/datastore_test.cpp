/*
 * Checks how git credentials are built from a URL and two optional arguments, and how the data
 * store messages look on the wire, in decode errors, in debug text and by name. The credential
 * tests write key files into a temporary home, so that full paths and ~ paths both lead to them.
 * The warning test puts its own sink into the log and reads back what was said. Expected bytes are
 * spelled out by hand or with field-number helpers, so an encoder and a decoder that shared one
 * mistake would still be caught.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/log.hpp>
#include <zembu_grpc/wire.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using zembu::testing::TempHome;
using zembu_grpc::testing::bytes;
using zembu_grpc::testing::delimited;
using zembu_grpc::testing::hex;
using zembu_grpc::testing::vint;
using Kind = GitCredentialsError::Kind;

/// Collects the events sent to the log while it lives.
class CapturedLog {
 public:
  // Holds owned copies, since the sink is handed views that need not outlive the call.
  struct Event {
    log::Level level;
    std::string target, message;
  };
  // The list is emptied first because it outlives the object and may still hold the events of an
  // earlier capture. The sink captures nothing and so reaches the list through the static
  // function. Keep only one capture alive at a time: two would share the list, and the first to
  // end would take the sink away from both.
  CapturedLog() {
    events().clear();
    log::set_sink([](log::Level level, std::string_view target, std::string_view message) {
      events().push_back({level, std::string(target), std::string(message)});
    });
  }
  // Without this the sink would stay in place and go on filling the list after the capture has
  // ended.
  ~CapturedLog() { log::set_sink(nullptr); }
  // Created on first use and shared by the constructor, the sink and the tests. Access is not
  // locked, so the events have to come from one thread at a time.
  static std::vector<Event>& events() {
    static std::vector<Event> all;
    return all;
  }
};

// The password comes first, in the order of the message's fields. Both arguments are strings, so
// swapping them would still compile.
HttpsBasicAuth basic(std::string password, std::string username) {
  return {.password = std::move(password), .username = std::move(username)};
}
// nullopt leaves a key unset, which is not the same as an empty text: that would be a key that is
// set and goes on the wire.
SshKeyPair keypair(std::optional<std::string> private_key, std::optional<std::string> public_key) {
  return {.private_key = std::move(private_key), .public_key = std::move(public_key)};
}

TEST(NewGitCredentialsFromUrl, UrlDecidesBetweenBasicAuthAndKeyPair) {
  TempHome home;
  // The line ends written here come back in the expected keys: a key file is taken over byte for
  // byte, without trimming.
  const std::string private_path = home.write("id_key", "PRIVATE KEY\n");
  const std::string public_path = home.write("id_key.pub", "ssh-ed25519 AAAA user@host\n");
  using Out = std::expected<GitCredentials, GitCredentialsError>;
  // These three wrap credentials or an error kind in the same result type, so that a row can
  // expect either and one comparison covers both.
  auto basic_out = [](HttpsBasicAuth auth) { return Out(GitCredentials{.basic_auth = std::move(auth)}); };
  auto keys_out = [](SshKeyPair keys) { return Out(GitCredentials{.ssh_keypair = std::move(keys)}); };
  auto error = [](Kind kind) { return Out(std::unexpected(GitCredentialsError{kind})); };

  // The meaning of the two arguments depends on the URL: password and user name for basic
  // authentication, otherwise private key and public key, each given as a path or as the key text.
  struct Case {
    std::string url;
    std::optional<std::string> secret, identity;
    Out expected;
  };
  const Case cases[] = {
      {"https://git.example/repo.git", "pw", "ada", basic_out(basic("pw", "ada"))},
      {"http://git.example/repo.git", "pw", "ada", basic_out(basic("pw", "ada"))},
      {"http", "pw", "ada", basic_out(basic("pw", "ada"))},  // four bytes are enough
      {"https://git.example/r", "", "", basic_out(basic("", ""))},
      // A password is sent as typed, even when it names a file.
      {"https://git.example/r", private_path, "ada", basic_out(basic(private_path, "ada"))},
      // The user name is checked first.
      {"https://git.example/r", std::nullopt, std::nullopt, error(Kind::MissingUsername)},
      {"https://git.example/r", "pw", std::nullopt, error(Kind::MissingUsername)},
      {"https://git.example/r", std::nullopt, "ada", error(Kind::MissingPassword)},
      // Everything else is reached with keys, read from files where the arguments name them.
      {"git@git.example:team/repo.git", private_path, std::nullopt,
       keys_out(keypair("PRIVATE KEY\n", std::nullopt))},
      {"git@git.example:team/repo.git", "~/id_key", "~/id_key.pub",
       keys_out(keypair("PRIVATE KEY\n", "ssh-ed25519 AAAA user@host\n"))},
      {"ssh://git@git.example/repo", std::nullopt, public_path,
       keys_out(keypair(std::nullopt, "ssh-ed25519 AAAA user@host\n"))},
      {"ssh://git@git.example/repo", "-----BEGIN KEY-----", std::nullopt,
       keys_out(keypair("-----BEGIN KEY-----", std::nullopt))},
      {"git@git.example:r", std::nullopt, std::nullopt, keys_out(keypair(std::nullopt, std::nullopt))},
      {"HTTPS://git.example/r", private_path, std::nullopt, keys_out(keypair("PRIVATE KEY\n", std::nullopt))},
      {"Http://git.example/r", "pw", "ada", keys_out(keypair("pw", "ada"))},
      {"htt", std::nullopt, std::nullopt, keys_out(keypair(std::nullopt, std::nullopt))},
      {"", "key", std::nullopt, keys_out(keypair("key", std::nullopt))},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataStore::new_git_credentials_from_url(c.url, c.secret, c.identity), c.expected) << c.url;
}

// An argument written like a path, such as one starting with /, ./ or ~, that cannot be read as a
// file draws one warning, the private key before the public key. The call still succeeds and uses
// the argument as the key text, so a mistyped path shows up only in the log.
TEST(NewGitCredentialsFromUrl, WarnsWhenAKeyPathCannotBeRead) {
  TempHome home;
  // The last row names this file twice, by its full path and as ~/id_key, and expects no warning
  // for either.
  const std::string readable = home.write("id_key", "KEY");
  struct Case {
    std::optional<std::string> secret, identity;
    std::vector<std::string> warned_about;  // which arguments were warned about, in order
  };
  const Case cases[] = {
      {"/nonexistent/id_key", std::nullopt, {"private key"}},
      {"./nonexistent/id_key", std::nullopt, {"private key"}},
      {"~/nonexistent", std::nullopt, {"private key"}},
      {"~", std::nullopt, {"private key"}},  // a directory
      {home.path().string(), std::nullopt, {"private key"}},
      {std::nullopt, "/nonexistent/id_key.pub", {"public key"}},
      {"/nonexistent/a", "/nonexistent/b", {"private key", "public key"}},
      // Not written like paths: taken as key text without a word.
      {"nonexistent/id_key", "ssh-ed25519 AAAA", {}},
      {"-----BEGIN KEY-----", std::nullopt, {}},
      {readable, "~/id_key", {}},
  };
  for (const auto& c : cases) {
    // Made anew for each row, which empties the list; otherwise the warnings of earlier rows would
    // add to the count.
    CapturedLog log;
    auto credentials = DataStore::new_git_credentials_from_url("git@git.example:r", c.secret, c.identity);
    ASSERT_TRUE(credentials.has_value());
    const auto& events = CapturedLog::events();
    // Has to stop the test on a mismatch, because the loop below uses the event index to reach
    // into warned_about.
    ASSERT_EQ(events.size(), c.warned_about.size())
        << c.secret.value_or("-") << " " << c.identity.value_or("-");
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].level, log::Level::Warn);
      EXPECT_EQ(events[i].target, "zembu_grpc::ai::v1");
      EXPECT_TRUE(events[i].message.starts_with(c.warned_about[i])) << events[i].message;
      EXPECT_NE(events[i].message.find("used as the key text itself"), std::string::npos);
      // The argument may be key material after all: it stays out of the log.
      EXPECT_EQ(events[i].message.find("nonexistent"), std::string::npos) << events[i].message;
    }
  }
}

// The credentials follow the same URL rule as above, and the endpoint is the URL as given. Whole
// messages are compared, so a field that is set in addition fails the test just as a missing one
// does.
TEST(NewGitStore, BuildsACustomerGitStore) {
  TempHome home;
  const std::string key_path = home.write("id_key", "PRIVATE KEY\n");

  auto over_https = DataStore::new_git_store("code", "https://git.example/repo.git", "pw", "ada");
  EXPECT_EQ(over_https,
            (DataStore{.alias = "code",
                       .credentials = Credentials{.git = GitCredentials{.basic_auth = basic("pw", "ada")}},
                       .endpoint = "https://git.example/repo.git",
                       .owner = data_store_owner::DataStoreOwner::customer,
                       .type = data_store_type::DataStoreType::git}));

  // The store holds the text of the key file and not its path. In the bytes below, the key is
  // field 1 of the key pair, which is field 2 of the git credentials, field 1 of the credentials
  // and field 2 of the store.
  auto over_ssh = DataStore::new_git_store("code", "git@git.example:team/repo.git", key_path, std::nullopt);
  EXPECT_EQ(over_ssh,
            (DataStore{.alias = "code",
                       .credentials = Credentials{.git = GitCredentials{.ssh_keypair = keypair(
                                                                            "PRIVATE KEY\n", std::nullopt)}},
                       .endpoint = "git@git.example:team/repo.git",
                       .owner = data_store_owner::DataStoreOwner::customer,
                       .type = data_store_type::DataStoreType::git}));
  // What goes on the wire: alias, credentials, endpoint, owner 2, type 1.
  EXPECT_EQ(
      hex(encode_to_string(*over_ssh)),
      hex(delimited(1, "code") + delimited(2, delimited(1, delimited(2, delimited(1, "PRIVATE KEY\n")))) +
          delimited(3, "git@git.example:team/repo.git") + vint(4, 2) + vint(5, 1)));

  // An empty endpoint is still an endpoint.
  EXPECT_EQ(DataStore::new_git_store("code", "", std::nullopt, std::nullopt)->endpoint, "");
}

// When the credentials cannot be built there is no store either, and their error is handed on with
// its text unchanged.
TEST(NewGitStore, FailsWithoutHttpCredentials) {
  struct Case {
    std::optional<std::string> secret, identity;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt,
       "Cannot define HTTP git credentials without a username. Please provide one"},
      {"pw", std::nullopt, "Cannot define HTTP git credentials without a username. Please provide one"},
      {std::nullopt, "ada", "Cannot define HTTP git credentials without a password. Please provide one"},
  };
  for (const auto& c : cases) {
    auto store = DataStore::new_git_store("code", "https://git.example/r", c.secret, c.identity);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().text(), c.text);
  }
}

// An optional field is written whenever it is set, even to its default, while a plain field is
// left out at its default. So skip_data_store_connection_check = false gives 10 00, but
// exclude_norvalis = false gives nothing. The first byte of a field is its number times 8 plus the
// wire type: the endpoint is field 3 with type 2, which makes 1a, and the 00 after it is the
// length of the empty text.
TEST(DataStoreMessages, PresenceOnTheWire) {
  struct Case {
    std::string encoded, expected;
  };
  const Case cases[] = {
      {encode_to_string(
           DataStoreNewRequest{.data_store = DataStore{}, .skip_data_store_connection_check = false}),
       "0a 00 10 00"},
      {encode_to_string(DataStoreNewRequest{.data_store = DataStore{}}), "0a 00"},
      {encode_to_string(DataStoreEditRequest{.exclude_norvalis = false}), ""},
      {encode_to_string(DataStoreEditRequest{.exclude_norvalis = true}), "10 01"},
      {encode_to_string(DataStoreGetAllRequest{.exclude_norvalis_internal = false}), ""},
      {encode_to_string(DataStoreGetAllRequest{.exclude_norvalis_internal = true}), "08 01"},
      {encode_to_string(DataStore{.endpoint = ""}), "1a 00"},
      {encode_to_string(DataStore{}), ""},
      {encode_to_string(DataStore{.credentials = Credentials{}}), "12 00"},
      {encode_to_string(SshKeyPair{.private_key = "", .public_key = std::nullopt}), "0a 00"},
      {encode_to_string(DataStoreGetRequest{.alias = "a", .exclude_norvalis_internal = true}),
       "0a 01 61 10 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.expected);
}

TEST(DataStoreMessages, DecodingKeepsBothCredentialPartsAndUnknownNumbers) {
  // git and s3 are separate fields and not a one-of, so the second does not displace the first.
  // The empty field inside git is enough to make basic_auth present, with both of its texts empty.
  auto credentials =
      decode_message<Credentials>(delimited(1, delimited(1, "")) + delimited(2, delimited(2, "eu")));
  ASSERT_TRUE(credentials.has_value());
  EXPECT_EQ(*credentials, (Credentials{.git = GitCredentials{.basic_auth = HttpsBasicAuth{}},
                                       .s3 = S3Credentials{.region = "eu"}}));

  // Neither number has a name in its enumeration. Both are kept, written back unchanged (20 is the
  // tag of field 4, 28 that of field 5) and printed as bare digits, so values from a newer sender
  // survive being read and sent on.
  auto store = decode_message<DataStore>(vint(4, 7) + vint(5, 9));
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(to_i32(store->owner), 7);
  EXPECT_EQ(hex(encode_to_string(*store)), "20 07 28 09");
  EXPECT_EQ(debug_text(*store),
            R"(DataStore { alias: "", credentials: None, endpoint: None, owner: 7, r#type: 9 })");
}

// The path in an error runs from the innermost field outwards, one Type.field pair for each level,
// and ends with the cause. The last row goes five levels deep, from SshKeyPair.private_key out to
// DataStoreList.items. Types appear under their C++ names here, SshKeyPair and not the protocol's
// SSHKeyPair, and the field type is spelled r#type as in debug text.
TEST(DataStoreMessages, DecodeErrorsNameTheTypeNames) {
  struct Case {
    std::string input, text;
  };
  const Case cases[] = {
      {delimited(1, delimited(1, "\xff")),
       "failed to decode Protobuf message: DataStore.alias: DataStoreList.items: invalid string value: data "
       "is not "
       "UTF-8 encoded"},
      {delimited(1, delimited(5, "")),
       "failed to decode Protobuf message: DataStore.r#type: DataStoreList.items: invalid wire type: "
       "LengthDelimited (expected Varint)"},
      {delimited(1, delimited(2, delimited(1, delimited(2, vint(1, 1))))),
       "failed to decode Protobuf message: SshKeyPair.private_key: GitCredentials.ssh_keypair: "
       "Credentials.git: "
       "DataStore.credentials: DataStoreList.items: invalid wire type: Varint (expected LengthDelimited)"},
  };
  for (const auto& c : cases) {
    auto list = decode_message<DataStoreList>(c.input);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().text(), c.text);
  }
}

// The password, the private key and both S3 keys are masked, without quotes. The user name, the
// public key and the region stay readable. A secret field added to one of these messages needs its
// own row of asterisks here.
TEST(DataStoreMessages, DebugTextMasksSecrets) {
  DataStore store{
      .alias = "code",
      .credentials = Credentials{.git = GitCredentials{.basic_auth = basic("pw", "ada"),
                                                       .ssh_keypair = keypair("PRIVATE", "PUBLIC")},
                                 .s3 = S3Credentials{.access_key = "AK", .region = "eu", .secret_key = "SK"}},
      .endpoint = "https://git.example/r",
      .owner = data_store_owner::DataStoreOwner::customer,
      .type = data_store_type::DataStoreType::s3};
  EXPECT_EQ(debug_text(store),
            R"(DataStore { alias: "code", credentials: Some(Credentials { git: Some(GitCredentials { )"
            R"(basic_auth: Some(HttpsBasicAuth { password: ******, username: "ada" }), )"
            R"(ssh_keypair: Some(SshKeyPair { private_key: Some(******), public_key: Some("PUBLIC") }) }), )"
            R"(s3: Some(S3Credentials { access_key: ******, region: "eu", secret_key: ****** }) }), )"
            R"(endpoint: Some("https://git.example/r"), owner: Customer, r#type: S3 })");
  // This is the message of that name and not the enumeration inside data_store_owner. Having no
  // fields, it prints without braces.
  EXPECT_EQ(debug_text(DataStoreOwner{}), "DataStoreOwner");
}

// Lookup neither folds case nor trims blanks. "S3" is refused although debug text prints the value
// that way, so debug output cannot be read back as a name.
TEST(DataStoreEnumerations, NamesAreExact) {
  using data_store_owner::DataStoreOwner;
  using data_store_type::DataStoreType;
  EXPECT_EQ(from_str_name<DataStoreType>("git"), DataStoreType::git);
  EXPECT_EQ(from_str_name<DataStoreType>("UNKNOWN"), DataStoreType::UNKNOWN);
  EXPECT_EQ(from_str_name<DataStoreOwner>("norvalis"), DataStoreOwner::norvalis);
  for (auto rejected : {"Git", "git ", " git", "S3", "unknown", ""})
    EXPECT_EQ(from_str_name<DataStoreType>(rejected), std::nullopt) << rejected;
  EXPECT_EQ(as_str_name(DataStoreType::swift), "swift");
  EXPECT_EQ(as_str_name(DataStoreOwner::customer), "customer");
}

// The C++ names write only the first letter of an acronym large, so putting the package in front
// of a type's name would not give its protocol name.
TEST(DataStoreMessages, ProtocolNamesSpellAcronymsInCapitals) {
  EXPECT_EQ(full_name<HttpsBasicAuth>(), "ai.v1.HTTPSBasicAuth");
  EXPECT_EQ(full_name<SshKeyPair>(), "ai.v1.SSHKeyPair");
  EXPECT_EQ(full_name<DataStoreList>(), "ai.v1.DataStoreList");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
