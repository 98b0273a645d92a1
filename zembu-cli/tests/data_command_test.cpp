// Opening a data store from its alias, against the fake platform: which credentials are taken (kept
// on this machine, handed out by the platform, or asked by the git wizard from the environment),
// what the back end is opened with, and what the user sees when the platform has none to give.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <data_testing/memory_data_api.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/transfer/store.hpp>
#include <zembu_common/data/open.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_testing/log_capture.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "command_fixture.hpp"
#include "current_config.hpp"
#include "data_backend_text.hpp"

namespace zembu::transfer {
namespace {

namespace dez = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using nlohmann::json;
using zembu::testing::described;
using zembu::testing::Outcome;
using zembu::testing::outcome_of;
using zembu::testing::ScopedEnv;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::open::TestBackends;

constexpr std::string_view kAuth = "/ai.v1.DataStoreService/DataStoreGetAuth";
constexpr std::uint64_t kSegmentSize = 209715200;
constexpr const char* kWarning =
    "Warning : your credentials for datastore git/a could not be retrieved in config.\n";
constexpr const char* kNoTerminal = "Dialogue error: IO error: not a terminal";

/// The wizard's credentials as one comparable line, secrets in clear; the error's text on failure.
std::string described(const std::expected<dez::DataCredentials, utils::error::Error>& credentials) {
  if (!credentials) return credentials.error().text();
  if (const auto* http = std::get_if<dez::GitHttpDataCredentials>(&credentials->kind))
    return fmt::format("git {} user={} password={}", http->git_url.text(), http->username,
                       http->password.expose());
  if (const auto* ssh = std::get_if<dez::GitSshDataCredentials>(&credentials->kind)) {
    std::string text = "git " + ssh->git_url;
    if (ssh->public_key) text += " public=" + *ssh->public_key;
    if (ssh->private_key) text += " key=" + ssh->private_key->expose();
    return text;
  }
  return "another kind";
}

v1::DataStore kept_s3(std::string alias) {
  return {.alias = std::move(alias),
          .credentials = v1::Credentials{.s3 = v1::S3Credentials{.access_key = "AK-kept",
                                                                 .region = "kept-r",
                                                                 .secret_key = "SK-kept"}},
          .endpoint = "https://kept.example",
          .type = v1::data_store_type::DataStoreType::s3};
}

class OpenDataStore : public zembu::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    config::Config::get_all()->config().files_segment_size = kSegmentSize;
    std::filesystem::create_directories(keys_);
  }
  void TearDown() override {
    std::filesystem::remove_all(keys_);
    CommandTest::TearDown();
  }

  /// Keeps `store` for its alias under the current configuration.
  void keep(const v1::DataStore& store) {
    auto& kept = context_.data_stores ? *context_.data_stores : context_.data_stores.emplace();
    kept["HC"][zembu_common::utils::util::sha1(store.alias)] = store;
  }
  /// The platform refuses to hand out credentials.
  static void refuse_auth() {
    script_grpc(kAuth, {{"status", {{"code", "PERMISSION_DENIED"}, {"message", "no"}}}});
  }

  Outcome open(std::string_view alias, bool disable_wizard,
               std::optional<std::filesystem::path> working_directory = std::nullopt) {
    return outcome_of(
        [&] { return command_.create_data_api(context_, alias, disable_wizard, working_directory); });
  }

  zembu::testing::ScopedConfigSet configs_{{"HC"}};
  config::Context context_ = config::Context::fresh(zembu::testing::zembu_file("context.json"));
  DataCommand command_{.client = client(true)};
  std::filesystem::path keys_ = zembu::testing::test_home() / "keys";
  std::vector<dez::DataBackend> opened_;
  std::optional<TestBackends> backends_{
      std::in_place, [this](dez::DataBackend backend) {
        opened_.push_back(std::move(backend));
        return zembu_common::data::api::Result<DynamicDataApi>(
            DynamicDataApi(std::make_shared<zembu_common::data::testing::MemoryDataApi>()));
      }};
};

// Kept credentials win: the platform is not asked even though it could answer.
TEST_F(OpenDataStore, KeptCredentialsOpenTheStoreWithoutThePlatform) {
  keep(kept_s3("s3/a"));
  EXPECT_EQ(open("s3/a", false), (Outcome{}));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(
      described(opened_[0]),
      "s3 https://kept.example/ AK-kept:SK-kept kept-r segment=209715200 retries=5 delay=1000ms factor=1");
  EXPECT_EQ(received(), json::array());
}

// The platform's credentials choose the back end; the segment size reaches the object stores, the
// working directory the git store, the retry policy every one.
TEST_F(OpenDataStore, PlatformCredentialsChooseTheBackEnd) {
  struct Case {
    const char* name;
    json auth_info;
    std::optional<std::filesystem::path> working_directory;
    std::string backend;
  };
  const Case cases[] = {
      {"S3",
       {{"s3_url", "https://s3.example"}, {"access_key", "AK"}, {"secret_key", "SK"}, {"region", "gra"}},
       "/ignored",
       "s3 https://s3.example/ AK:SK gra segment=209715200 retries=5 delay=1000ms factor=1"},
      {"Swift",
       {{"url", "https://swift.example/v1"}, {"token", "T"}},
       std::nullopt,
       "swift https://swift.example/v1 segment=209715200 retries=5 delay=1000ms factor=1"},
      {"git over SSH",
       {{"git_url", "git@g.example:r.git"}, {"private_key", "PK"}},
       "/work/dir",
       "git git@g.example:r.git key=PK dir=/work/dir retries=5 delay=1000ms factor=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    opened_.clear();
    script_grpc(kAuth, {{"message", {{"auth_info", c.auth_info}}}});
    EXPECT_EQ(open("a", true, c.working_directory), (Outcome{}));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(described(opened_[0]), c.backend);
    EXPECT_EQ(received(),
              json::array({{{"grpc", "DataStoreGetAuth"},
                            {"request", {{"alias", "a"}, {"exclude_norvalis_internal", true}}}}}));
  }
}

// Through the real table of back ends, an S3 store opens without a request: its credentials are
// first used by the first operation.
TEST_F(OpenDataStore, TheTableOpensAnS3StoreWithoutARequest) {
  backends_.reset();
  keep(kept_s3("s3/a"));
  EXPECT_EQ(open("s3/a", false), (Outcome{}));
  EXPECT_EQ(received(), json::array());
}

// With --disable-wizard the platform's error is the result, with no warning and no prompt; without,
// the error is only logged, the warning is shown and the wizard asks (here: no terminal to ask on).
TEST_F(OpenDataStore, PlatformFailureWithAndWithoutTheWizard) {
  const ScopedEnv url("DATA_STORE__GIT__URL", std::nullopt);
  refuse_auth();
  const zembu::testing::CapturedLog quiet({.json = true, .max_level = zembu_common::log::Level::Warn});
  EXPECT_EQ(open("git/a", true),
            (Outcome{"", "", "Model Forge error: Grpc error: status: PermissionDenied, message: \"no\""}));
  EXPECT_EQ(quiet.lines(), std::vector<std::string>{});

  ASSERT_TRUE(fake_->reset());
  refuse_auth();
  const zembu::testing::CapturedLog log({.json = true, .max_level = zembu_common::log::Level::Warn});
  EXPECT_EQ(open("git/a", false), (Outcome{"", kWarning, kNoTerminal}));
  std::vector<std::string> warnings;
  for (const std::string& line : log.lines()) {
    const json event = json::parse(line);
    warnings.push_back(event["level"].get<std::string>() + " " + event["target"].get<std::string>() + " " +
                       event["msg"].get<std::string>());
  }
  EXPECT_EQ(warnings,
            std::vector<std::string>{
                "warn zembu::command::data::command Datastore git/a : no credentials from the platform, "
                "asking for git ones: Grpc error: status: PermissionDenied, message: \"no\""});
  EXPECT_TRUE(opened_.empty());
}

// The wizard with its answers in the environment: no prompt where a variable answers, and the
// failures that end it. Tests run without a terminal, so a prompt shows as the dialogue error.
TEST_F(OpenDataStore, WizardFromTheEnvironment) {
  { std::ofstream(keys_ / "id") << "KEY-TEXT\n"; }
  { std::ofstream(keys_ / "binary") << std::string("\xff\xfe", 2); }
  struct Case {
    const char* name;
    std::optional<std::string> url, user, password, key;
    std::string credentials;
  };
  const std::string id = (keys_ / "id").string();
  const Case cases[] = {
      {"HTTPS with both basic-auth variables asks nothing", "https://git.example/r.git", "ann", "s3cret",
       std::nullopt, "git https://git.example/r.git user=ann password=s3cret"},
      {"plain HTTP too", "http://git.example/r.git", "ann", "pw", "ignored",
       "git http://git.example/r.git user=ann password=pw"},
      {"a capital scheme is SSH; the empty key variable selects the agent", "HTTPS://git.example/r.git",
       std::nullopt, std::nullopt, "", "git HTTPS://git.example/r.git"},
      {"SSH with the key file the variable names", "git@git.example:r.git", std::nullopt, std::nullopt, id,
       "git git@git.example:r.git key=KEY-TEXT\n"},
      {"a missing key file", "ssh://git.example/r.git", std::nullopt, std::nullopt, (keys_ / "none").string(),
       "IO error: No such file or directory"},
      {"a key file that is not text", "ssh://git.example/r.git", std::nullopt, std::nullopt,
       (keys_ / "binary").string(), "IO error: Invalid or incomplete multibyte or wide character"},
      {"an HTTP URL that does not parse", "https://git example/r.git", "ann", "pw", std::nullopt,
       "Bad HTTP URL format"},
      {"the password is asked", "https://git.example/r.git", "ann", std::nullopt, std::nullopt, kNoTerminal},
      {"SSH without the key variable asks about the agent", "git@git.example:r.git", std::nullopt,
       std::nullopt, std::nullopt, kNoTerminal},
      {"a URL that is not UTF-8 counts as unset", "\xff", std::nullopt, std::nullopt, "", kNoTerminal},
      {"no URL: the first question is asked", std::nullopt, "ann", "pw", "", kNoTerminal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->reset());
    refuse_auth();
    const ScopedEnv url("DATA_STORE__GIT__URL", c.url);
    const ScopedEnv user("DATA_STORE__GIT__HTTP__BASIC_AUTH_USERNAME", c.user);
    const ScopedEnv password("DATA_STORE__GIT__HTTP__BASIC_AUTH_PASSWORD", c.password);
    const ScopedEnv key("DATA_STORE__GIT__SSH__PRIVATE_KEY", c.key);
    std::string credentials;
    const Outcome shown = outcome_of([&]() -> std::expected<void, utils::error::Error> {
      credentials = described(command_.data_credentials(context_, "git/a", false));
      return {};
    });
    EXPECT_EQ(credentials, c.credentials);
    EXPECT_EQ(shown, (Outcome{"", kWarning, ""}));
  }
}

}  // namespace
}  // namespace zembu::transfer
