// Data-store credentials kept in the context store: when a record is added, replaced, removed or left
// alone, what the file then holds and its mode, the report line, and which credentials a kept record
// gives back to the opening of a store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/config/context.hpp>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "capture.hpp"
#include "current_config.hpp"

namespace zembu::config {
namespace {

namespace dez = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using nlohmann::json;
using zembu::testing::CaptureFd;

// SHA-1 of "a" and of "A", from sha1sum.
constexpr std::string_view kKeyOfa = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8";
constexpr std::string_view kKeyOfA = "6dcd4ce23d88e2ee9568ba546c007c63d9131c1b";

v1::DataStore s3_store(std::string alias, std::string endpoint, std::string secret = "SK") {
  return {.alias = std::move(alias),
          .credentials = v1::Credentials{.s3 = v1::S3Credentials{.access_key = "AK",
                                                                 .region = "r",
                                                                 .secret_key = std::move(secret)}},
          .endpoint = std::move(endpoint),
          .owner = v1::data_store_owner::DataStoreOwner::customer,
          .type = v1::data_store_type::DataStoreType::s3};
}

v1::DataStore git_store(std::string alias, std::optional<std::string> endpoint, v1::GitCredentials git) {
  return {.alias = std::move(alias),
          .credentials = v1::Credentials{.git = std::move(git)},
          .endpoint = std::move(endpoint),
          .owner = v1::data_store_owner::DataStoreOwner::customer,
          .type = v1::data_store_type::DataStoreType::git};
}

class KeptDataStores : public zembu::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    utils::ui::printer::set_no_color(true);
  }
  void TearDown() override {
    utils::ui::printer::set_no_color(false);
    TempFolderTest::TearDown();
  }

  /// A context store on a file of this test's folder that does not exist yet.
  Context fresh() const { return Context::fresh(root_ / "context.json"); }

  /// What the file holds, as JSON; null when there is none.
  json file() const {
    if (!std::filesystem::exists(root_ / "context.json")) return nullptr;
    return json::parse(read(root_ / "context.json"));
  }

  zembu::testing::ScopedConfigSet configs_{{"KTA", "OTHER"}};
};

// Every combination of a kept record, the local-storage choice and a declaration: whether the record
// is replaced, added, removed or left, the line, and whether the file is written at all. A record of
// another configuration under the same key is never touched.
TEST_F(KeptDataStores, DecisionTable) {
  const v1::DataStore old_a = s3_store("a", "https://old.example");
  const v1::DataStore new_a = s3_store("a", "https://new.example");
  const v1::DataStore other_a = s3_store("a", "https://other.example");
  struct Case {
    const char* name;
    bool kept;
    bool store_locally;
    bool declared;
    std::optional<v1::DataStore> after;  // what KTA keeps for "a" afterwards
    std::string line;                    // empty: nothing printed and nothing saved
  };
  const std::string registered = "Datastore a : Registered credentials locally for config KTA\n";
  const std::string removed = "Datastore a : Removed credentials locally for config KTA\n";
  const std::vector<Case> cases = {
      {"kept, declared, asked: replaced", true, true, true, new_a, registered},
      {"kept, declared, not asked: replaced all the same", true, false, true, new_a, registered},
      {"not kept, declared, asked: added", false, true, true, new_a, registered},
      {"not kept, declared, not asked: nothing", false, false, true, std::nullopt, ""},
      {"kept, removed", true, true, false, std::nullopt, removed},
      {"kept, removed, flag cleared", true, false, false, std::nullopt, removed},
      {"not kept, removed: nothing", false, true, false, std::nullopt, ""},
      {"not kept, removed, flag cleared: nothing", false, false, false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_ / "context.json");
    Context context = fresh();
    context.data_stores = LocalDataStores{{"OTHER", {{std::string(kKeyOfa), other_a}}}};
    if (c.kept) (*context.data_stores)["KTA"][std::string(kKeyOfa)] = old_a;
    const LocalDataStores before = *context.data_stores;

    CaptureFd out(1);
    auto done = context.update_datastore_locally(c.store_locally, "a",
                                                 c.declared ? std::optional(new_a) : std::nullopt);
    const std::string printed = out.text();

    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(printed, c.line);
    LocalDataStores expected = before;
    if (c.after)
      expected["KTA"][std::string(kKeyOfa)] = *c.after;
    else if (!c.line.empty())
      expected.erase("KTA");  // its last record gone
    EXPECT_EQ(*context.data_stores, expected);
    EXPECT_EQ(std::filesystem::exists(root_ / "context.json"), !c.line.empty());
  }
}

// Kept, replaced and forgotten, through the file: the record whole under the SHA-1 of the alias, the
// file 0600 throughout (its secret is kept as the user asked, and shows nowhere else), and the map
// left present and empty once its last record goes.
TEST_F(KeptDataStores, FileFollowsEachChange) {
  Context context = fresh();
  const json declared = {
      {"alias", "a"},
      {"credentials", {{"s3", {{"accessKey", "AK"}, {"region", "r"}, {"secretKey", "SK-1"}}}}},
      {"endpoint", "https://s3.example"},
      {"owner", "customer"},
      {"type", "s3"}};
  {
    zembu::testing::ScopedUmask open_umask(0);
    CaptureFd out(1);
    CaptureFd err(2);
    ASSERT_TRUE(context.update_datastore_locally(true, "a", s3_store("a", "https://s3.example", "SK-1")));
    EXPECT_EQ(out.text(), "Datastore a : Registered credentials locally for config KTA\n");
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(mode_of(root_ / "context.json"), 0600);
  EXPECT_EQ(file()["data_stores"], json({{"KTA", {{kKeyOfa, declared}}}}));

  ASSERT_TRUE(context.update_datastore_locally(false, "A", s3_store("A", "https://s3.example")));
  EXPECT_EQ(file()["data_stores"]["KTA"].size(), 1u) << "A is another alias, never kept";

  CaptureFd out(1);
  ASSERT_TRUE(context.update_datastore_locally(false, "a", s3_store("a", "https://s3.example", "SK-2")));
  EXPECT_EQ(file()["data_stores"]["KTA"][kKeyOfa]["credentials"]["s3"]["secretKey"], "SK-2");
  ASSERT_TRUE(context.update_datastore_locally(true, "a", std::nullopt));
  EXPECT_EQ(out.text(),
            "Datastore a : Registered credentials locally for config KTA\n"
            "Datastore a : Removed credentials locally for config KTA\n");
  EXPECT_EQ(file()["data_stores"], json::object());
  EXPECT_EQ(mode_of(root_ / "context.json"), 0600);
}

// A save that fails is the caller's error with nothing printed; the change stays in memory.
TEST_F(KeptDataStores, FailedSavePrintsNothing) {
  std::ofstream(root_ / "blocker") << "a file where the folder should be";
  Context context = Context::fresh(root_ / "blocker" / "context.json");
  CaptureFd out(1);
  auto done = context.update_datastore_locally(true, "a", s3_store("a", "https://s3.example"));
  EXPECT_EQ(out.text(), "");
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text().starts_with("IO error: ")) << done.error().text();
  EXPECT_TRUE(context.data_stores->at("KTA").contains(std::string(kKeyOfa)));
}

// The credentials a kept record opens a store with, looked up under the current configuration only.
TEST_F(KeptDataStores, LookupGivesTheRecordsCredentials) {
  auto url = [](std::string_view text) { return *zembu_common::utils::http::Url::parse(text); };
  using zembu_common::utils::secret::Secret;
  struct Case {
    const char* name;
    v1::DataStore record;
    std::optional<dez::DataCredentials::Kind> credentials;
    bool unusable = false;  // an error rather than credentials or none
  };
  const std::vector<Case> cases = {
      {"S3, without a token", s3_store("a", "https://s3.example"),
       dez::S3DataCredentials{url("https://s3.example"), "AK", Secret::from("SK"), "r", std::nullopt}},
      {"git over HTTP with a user name and password",
       git_store("a", "https://git.example/r.git",
                 {.basic_auth = v1::HttpsBasicAuth{.password = "pw", .username = "me"}}),
       dez::GitHttpDataCredentials{url("https://git.example/r.git"), "me", Secret::from("pw")}},
      {"git over SSH with a key pair, the short address kept as text",
       git_store("a", "git@git.example:r.git",
                 {.ssh_keypair = v1::SshKeyPair{.private_key = "KEY", .public_key = "PUB"}}),
       dez::GitSshDataCredentials{"git@git.example:r.git", "PUB", Secret::from("KEY")}},
      {"git without credentials: the URL alone", git_store("a", "https://git.example/r.git", {}),
       dez::GitHttpUrl{url("https://git.example/r.git")}},
      {"no credentials: the platform is asked", v1::DataStore{.alias = "a"}, std::nullopt},
      {"S3 without an endpoint cannot be used, and the platform is not asked instead",
       [] {
         auto store = s3_store("a", "");
         store.endpoint.reset();
         return store;
       }(),
       std::nullopt, true},
      {"git over HTTP whose URL does not parse",
       git_store("a", "https://", {.basic_auth = v1::HttpsBasicAuth{}}), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context context = fresh();
    context.data_stores = LocalDataStores{{"KTA", {{std::string(kKeyOfa), c.record}}}};
    const auto got = context.get_datastore_credentials_locally("a");
    if (c.unusable) {
      ASSERT_FALSE(got);
      EXPECT_EQ(
          got.error(),
          "Datastore a : the credentials kept locally for config KTA cannot be used (their endpoint is not "
          "a valid URL); replace them with `zembu datastore update`");
    } else {
      ASSERT_TRUE(got) << got.error();
      ASSERT_EQ(got->has_value(), c.credentials.has_value());
      if (*got) {
        EXPECT_TRUE((*got)->kind == *c.credentials);
      }
    }
    EXPECT_EQ(context.get_datastore_credentials_locally("A"), std::nullopt) << "aliases match exactly";
  }
}

TEST_F(KeptDataStores, LookupSeesOnlyTheCurrentConfiguration) {
  Context context = fresh();
  context.data_stores =
      LocalDataStores{{"OTHER", {{std::string(kKeyOfA), s3_store("A", "https://s3.example")}}}};
  EXPECT_EQ(context.get_datastore_credentials_locally("A"), std::nullopt);
  zembu::testing::ScopedConfigSet::make_current("OTHER");
  const auto kept = context.get_datastore_credentials_locally("A");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->has_value());
}

}  // namespace
}  // namespace zembu::config
