// The data-store family as the program parses it, under `zembu datastore` and `zembu data store`
// alike: each command line into the whole record, or the parser's exact refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"

namespace zembu::opts::data_store {
namespace {

using utils::OutputList;
using utils::OutputObject;

// Wraps one subcommand record the way the parser is expected to hand it back. The `auto` parameter
// lets one helper serve list, get, remove and each add or update record, since all of them go into
// the same `command` member.
DataStoreShim shim(auto record) {
  return DataStoreShim{.command = std::move(record)};
}

// The record that the words of `kS3Args` should fill, so the two must be changed together. The
// secret and the two flags are not set here; `s3` sets them for each case.
const S3DataStore kS3{
    .alias = "s3a", .endpoint_url = "https://s3.example", .region = "gra", .access_key = "AK"};
const GitSshDataStore kSsh{.alias = "g1", .endpoint_url = "git@git.example:r.git"};
const GitHttpDataStore kHttp{.alias = "g2", .endpoint_url = "https://git.example/r.git", .username = "me"};

// Builds the expected S3 record from `kS3`, varying just what the cases vary. The defaults stand
// for a command line without either flag, and an empty `secret` for one that names no secret
// source.
S3DataStore s3(SecretKeyPositional secret, bool keep = false, bool skip = false) {
  // Works on a copy, so one case's secret or flags can't leak into the next through the shared
  // constant.
  S3DataStore store = kS3;
  store.secret = std::move(secret);
  store.store_credentials_locally = keep;
  store.skip_data_store_connection_check = skip;
  return store;
}
// Has no `keep` parameter, unlike `s3` and `http`: the command line for this kind of store refuses
// that flag, as a row of the table checks.
GitSshDataStore ssh(PrivateKeyPositional key) {
  GitSshDataStore store = kSsh;
  store.private_key = std::move(key);
  return store;
}
// The counterpart of `s3` for git over HTTP. It takes `keep` but no flag for skipping the
// connection check, so that choice is not exercised for this kind.
GitHttpDataStore http(secret::PasswordPositional password, bool keep = false) {
  GitHttpDataStore store = kHttp;
  store.password = std::move(password);
  store.store_credentials_locally = keep;
  return store;
}

// Positional words in the order the parser expects them: alias, URL, region, access key. The
// secret is left off so that each case can append its own source, or none.
const std::vector<std::string> kS3Args = {"s3a", "https://s3.example", "gra", "AK"};
const std::vector<std::string> kSshArgs = {"g1", "git@git.example:r.git"};
const std::vector<std::string> kHttpArgs = {"g2", "https://git.example/r.git", "me"};

/// `words` followed by `more`.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

/// The cases that hold under both mounts.
std::vector<testing::CommandCase<DataStoreShim>> cases() {
  // Each row pairs the words typed after the mount with either the complete record or the complete
  // refusal text. The mount itself is left out, because the test puts `datastore` or `data store`
  // in front.
  return {
      {{"list"}, shim(DataStoreList{})},
      {{"ls", "-o", "table"}, shim(DataStoreList{.output = {OutputList::Table}})},
      {{"get", "s3a", "-o", "yaml"}, shim(DataStoreGet{.alias = "s3a", .output = OutputObject::Yaml})},
      {{"rm", "s3a"}, shim(DataStoreRemove{.alias = "s3a"})},
      {{"remove", "s3a"}, shim(DataStoreRemove{.alias = "s3a"})},
      // Every secret source may be given at once: the conversion picks.
      {with({"add", "s3"},
            with(kS3Args, {"SK", "--secret-key-from-env", "V", "--secret-key-from-stdin",
                           "--store-credentials-locally", "--skip-data-store-connection-check"})),
       shim(DataStoreAdd<S3DataStore>{s3({"SK", "V", true}, true, true)})},
      {with({"add", "s3"}, kS3Args), shim(DataStoreAdd<S3DataStore>{s3({})})},
      // The URL is taken as typed, empty included.
      {{"update", "s3", "s3a", "", "gra", "AK", "--skip-data-store-connection-check"},
       shim(DataStoreUpdate<S3DataStore>{[] {
         // `s3` always starts from the URL in `kS3`, so the empty one has to be put in afterwards;
         // the `true` matches the skip flag on this row's command line.
         S3DataStore store = s3({}, false, true);
         store.endpoint_url = "";
         return store;
       }()})},
      {with({"add", "git", "ssh"}, with(kSshArgs, {"~/.ssh/id"})),
       shim(DataStoreAdd<GitSshDataStore>{ssh({.private_key = "~/.ssh/id"})})},
      {with({"update", "git", "ssh"},
            with(kSshArgs, {"--private-key-from-env", "K", "--private-key-from-stdin"})),
       shim(DataStoreUpdate<GitSshDataStore>{
           ssh({.private_key_from_env = "K", .private_key_from_stdin = true})})},
      {with({"add", "git", "http"}, with(kHttpArgs, {"pw", "--store-credentials-locally"})),
       shim(DataStoreAdd<GitHttpDataStore>{http({.password = "pw"}, true)})},
      {with({"update", "git", "http"},
            with(kHttpArgs, {"--password-from-env", "P", "--password-from-stdin"})),
       shim(DataStoreUpdate<GitHttpDataStore>{http({.from = {.env = "P", .stdin_ = true}})})},

      {{"get"}, "ALIAS is required"},
      {{"get", "s3a", "-o", "table"},
       "--output: 'table' isn't a valid value, possible values: {json,yaml,description}"},
      {{"list", "-o", "TABLE"}, "--output: 'TABLE' isn't a valid value, possible values: {json,yaml,table}"},
      {{"list", "-o", "description"},
       "--output: 'description' isn't a valid value, possible values: {json,yaml,table}"},
      {{"rm", "a"}, "ALIAS: Invalid data store alias format"},
      {{"remove", "s3a", "s3b"}, "The following argument was not expected: s3b"},
      {{"add", "s3", "s3a", "https://s3.example", "gra"}, "ACCESS_KEY is required"},
      {with({"add", "s3"}, with(kS3Args, {"SK", "extra"})), "The following argument was not expected: extra"},
      {with({"add", "git", "ssh"}, kSshArgs),
       "<PRIVATE_KEY|--private-key-from-env <VARIABLE>|--private-key-from-stdin> is required"},
      // SSH stores keep nothing on this machine.
      {with({"add", "git", "ssh"}, with(kSshArgs, {"KEY", "--store-credentials-locally"})),
       "The following argument was not expected: --store-credentials-locally"},
      {{"add", "git", "http", "g2", "https://git.example/r.git"}, "USERNAME is required"},
      {{"frobnicate"}, "The following argument was not expected: frobnicate"},
  };
}

// Runs one table through both mounts, so a case added to `cases` covers the two spellings. Under
// `data`, the row `{"rm", "s3a"}` becomes `store rm s3a`, and its expected record is the same shim
// inside a `DataShim`.
TEST(DataStoreOptions, BothMountsFillTheSameRecord) {
  const auto table = cases();
  testing::expect_commands<DataStoreShim>("datastore", table);
  for (const auto& c : table) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto parsed = testing::parse_command<data::DataShim>("data", with({"store"}, c.args));
    // Null when the row expects a record, which sends it to the other branch.
    if (const auto* refusal = std::get_if<std::string>(&c.parsed)) {
      // Must come before the `std::get` below, which would throw if the words had been accepted.
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << "accepted";
      EXPECT_EQ(std::get<std::string>(parsed), *refusal);
    } else {
      // The refusal is read just when the assertion fails, so `std::get<std::string>` is not
      // reached for a parsed record.
      ASSERT_TRUE(std::holds_alternative<data::DataShim>(parsed)) << std::get<std::string>(parsed);
      EXPECT_TRUE(std::get<data::DataShim>(parsed) ==
                  data::DataShim{.command = std::get<DataStoreShim>(c.parsed)});
    }
  }
}

TEST(DataStoreOptions, AFamilyGivenNothingShowsItsHelpAndRunsNothing) {
  // Covers the family at its top, at two nested levels and under the other mount, each stopping
  // before a subcommand is chosen.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"datastore"}, {"datastore", "add"}, {"datastore", "update", "git"}, {"data", "store"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string help = testing::printed_by_parse(args);
    // Looks for the first word alone: `{"datastore", "update", "git"}` passes with any usage line
    // that begins `Usage: zembu datastore`.
    EXPECT_NE(help.find("Usage: zembu " + args.front()), std::string::npos) << help;
  }
  const std::string family = testing::printed_by_parse({"datastore"});
  // The newline and two spaces tie the name to the start of a listed entry, so the word `update`
  // inside a description doesn't count.
  for (const char* sub : {"list", "get", "add", "update", "remove"})
    EXPECT_NE(family.find(std::string("\n  ") + sub), std::string::npos) << sub << "\n" << family;
}

}  // namespace
}  // namespace zembu::opts::data_store
