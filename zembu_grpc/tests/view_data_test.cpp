// Views of the data-store and data-sync records: their columns, headings and widths, their cells
// (styled enumeration texts, masked secrets, dates, one-ofs, the progress bar) and descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <descriptor/values.hpp>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/datasync_describe.hpp>
#include <zembu_grpc/view.hpp>  // enumerations shown by themselves

#include "view_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using descriptor::to_field;
using zembu_grpc::testing::description;
using zembu_grpc::testing::heading;
using zembu_grpc::testing::shape;
using zembu_grpc::testing::Shape;
using Keys = std::vector<std::string>;

/// A text as the enumeration helpers style it: plain to the eye, between two SGR 0.
std::string plain(const std::string& text) {
  return "\x1b[0m" + text + "\x1b[0m";
}

/// `keys`, each behind "field.".
Keys under(const std::string& field, const Keys& keys) {
  Keys out;
  for (const auto& k : keys) out.push_back(field + "." + k);
  return out;
}

Keys joined(std::initializer_list<Keys> parts) {
  Keys out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Keys kDataStoreKeys = {"alias",
                             "credentials.git.basic_auth.password",
                             "credentials.git.basic_auth.username",
                             "credentials.git.ssh_keypair.private_key",
                             "credentials.git.ssh_keypair.public_key",
                             "credentials.s3.access_key",
                             "credentials.s3.region",
                             "credentials.s3.secret_key",
                             "endpoint",
                             "owner",
                             "r#type"};

const Keys kDataSyncKeys = {"created_at",        "id",
                            "spec.direction",    "spec.manual",
                            "spec.volume",       "spec.workload_id",
                            "status.ended_at",   "status.info.arguments",
                            "status.info.code",  "status.info.message",
                            "status.progress",   "status.queued_at",
                            "status.started_at", "status.state",
                            "updated_at"};

TEST(DataViews, ColumnsAndWidths) {
  const Keys git = {"basic_auth.password", "basic_auth.username", "ssh_keypair.private_key",
                    "ssh_keypair.public_key"};
  const Keys s3 = {"access_key", "region", "secret_key"};
  const Keys credentials = joined({under("git", git), under("s3", s3)});
  const Keys spec = {"direction", "manual", "volume", "workload_id"};
  const Keys status = {"ended_at", "info.arguments", "info.code",  "info.message",
                       "progress", "queued_at",      "started_at", "state"};
  struct Row {
    const char* type;
    Shape got;
    Shape want;
  };
  const Row rows[] = {
      {"DataStore", shape<DataStore>(), {kDataStoreKeys, {"alias", "r#type", "owner", "endpoint"}, 12}},
      {"Credentials", shape<Credentials>(), {credentials, credentials, 4}},
      {"GitCredentials", shape<GitCredentials>(), {git, git, 12}},
      {"HttpsBasicAuth", shape<HttpsBasicAuth>(), {{"password", "username"}, {"password", "username"}, 9}},
      {"SshKeyPair", shape<SshKeyPair>(), {{"private_key", "public_key"}, {"private_key", "public_key"}, 12}},
      {"S3Credentials", shape<S3Credentials>(), {s3, s3, 11}},
      {"DataStoreType", shape<DataStoreType>(), {{}, {}, 1}},
      {"DataStoreOwner", shape<DataStoreOwner>(), {{}, {}, 1}},
      {"DataStoreEditRequest",
       shape<DataStoreEditRequest>(),
       {joined({under("data_store", kDataStoreKeys), {"exclude_norvalis"}}),
        joined({under("data_store", kDataStoreKeys), {"exclude_norvalis"}}), 17}},
      {"DataStoreList", shape<DataStoreList>(), {{"items"}, {"items"}, 6}},
      {"DataSync", shape<DataSync>(), {kDataSyncKeys, kDataSyncKeys, 11}},
      {"DataSyncSpec", shape<DataSyncSpec>(), {spec, spec, 12}},
      {"DataSyncStatus", shape<DataSyncStatus>(), {status, status, 11}},
      {"ProgressDescribe",
       shape<ProgressDescribe>(),
       {{"info", "total", "transfer"}, {"info", "total", "transfer"}, 9}},
      {"DataSyncProgressLockResponse",
       shape<DataSyncProgressLockResponse>(),
       {{"volume_cached_in_use"}, {"volume_cached_in_use"}, 21}},
      {"DataSyncState", shape<DataSyncState>(), {{}, {}, 1}},
      {"DataSyncDirection", shape<DataSyncDirection>(), {{}, {}, 1}},
      {"DataSyncProgressState", shape<DataSyncProgressState>(), {{}, {}, 1}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.got.headers, r.want.headers) << r.type;
    EXPECT_EQ(r.got.default_headers, r.want.default_headers) << r.type;
    EXPECT_EQ(r.got.width, r.want.width) << r.type;
  }

  // A progress record's volumes, reason and volume status stand at their place, to any depth. Its
  // description is its display record's (width 9, checked through the descriptions below).
  const Keys volume = descriptor::headers<Volume>();
  const Keys progress = joined(
      {under("app_volume", volume),
       {"completed", "created_at", "data_sync_id", "deleted", "direction", "eta", "failed", "id", "info"},
       under("job_volume", volume),
       under("notebook_volume", volume),
       {"processed"},
       under("reason", descriptor::headers<Info>()),
       {"shutdown", "skipped", "state", "total", "transferred_bytes", "updated_at"},
       under("volume_status", descriptor::headers<VolumeStatus>()),
       {"errors"}});
  EXPECT_EQ(descriptor::headers<DataSyncProgress>(), progress);
  EXPECT_EQ(descriptor::default_headers<DataSyncProgress>(), progress);
}

TEST(DataViews, Headings) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {heading<DataStore>("alias"), "ALIAS"},
      {heading<DataStore>("r#type"), "STORE_TYPE"},
      {heading<DataStore>("type"), "TYPE"},
      {heading<DataStore>("credentials.s3.region"), "CREDENTIALS.S_3.REGION"},
      {heading<DataStoreEditRequest>("data_store.r#type"), "STORE_TYPE"},
      {heading<DataStoreNewRequest>("data_store.r#type"), "STORE_TYPE"},
      {heading<DataStoreNewRequest>("data_store.alias"), "DATA_STORE.ALIAS"},
      {heading<DataSync>("spec.direction"), "DIRECTION"},
      {heading<DataSync>("status.state"), "STATE"},
      {heading<DataSync>("spec.workload_id"), "SPEC.WORKLOAD_ID"},
      {heading<DataSync>("status.queued_at"), "STATUS.QUEUED_AT"},
      {heading<DataSync>("status.progress"), "STATUS.PROGRESS"},
      {heading<DataSyncStatus>("progress.direction"), "PROGRESS.DIRECTION"},  // lists pass no heading on
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // Only the direction of a progress record has a heading of its own, not its state.
  EXPECT_EQ(descriptor::header_name<DataSyncProgress>("direction"), "DIRECTION");
  EXPECT_EQ(descriptor::header_name<DataSyncProgress>("state"), std::nullopt);
}

// ------------------------------------------------------------------------------------------------
// Data stores

const DataStore kS3Store{.alias = "lake",
                         .credentials = Credentials{.s3 = S3Credentials{.access_key = "AKIA01",
                                                                        .region = "eu-west-3",
                                                                        .secret_key = "s3cr3t"}},
                         .owner = data_store_owner::DataStoreOwner::customer,
                         .type = data_store_type::DataStoreType::s3};

const DataStore kGitStore{
    .alias = "repo",
    .credentials = Credentials{.git = GitCredentials{.basic_auth = HttpsBasicAuth{.password = "hunter2",
                                                                                  .username = "ann"}}},
    .endpoint = "https://git.example/repo.git",
    .owner = data_store_owner::DataStoreOwner::norvalis,
    .type = data_store_type::DataStoreType::git};

const DataStore kSshStore{
    .alias = "keys",
    .credentials =
        Credentials{.git = GitCredentials{.ssh_keypair = SshKeyPair{.public_key = "ssh-ed25519 AAAA"}}},
    .type = data_store_type::DataStoreType::git};

TEST(DataStoreView, Cells) {
  DataStore with_private_key = kSshStore;
  with_private_key.credentials->git->ssh_keypair->private_key = "-----BEGIN KEY-----";
  DataStore unnamed{.alias = "odd",
                    .owner = static_cast<data_store_owner::DataStoreOwner>(7),
                    .type = static_cast<data_store_type::DataStoreType>(9)};
  const DataStoreList two{.items = {kS3Store, kGitStore}};
  DataStore password_in_address = kGitStore;
  password_in_address.endpoint = "https://ann:hunter2@git.example/repo.git";
  DataStore token_in_address = kGitStore;
  token_in_address.endpoint = "https://TOKEN@git.example/repo.git";
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {to_field(kS3Store, "alias"), "lake"},
      {to_field(kS3Store, "r#type"), plain("s3")},
      {to_field(kS3Store, "type"), "field not found"},
      {to_field(kS3Store, "owner"), plain("customer")},
      {to_field(kS3Store, "endpoint"), "~"},
      {to_field(kS3Store, "credentials"), "field not found"},
      {to_field(kS3Store, "credentials.s3.access_key"), "AKIA01"},
      {to_field(kS3Store, "credentials.s3.region"), "eu-west-3"},
      {to_field(kS3Store, "credentials.s3.secret_key"), "******"},  // never the secret itself
      {to_field(kS3Store, "credentials.git.basic_auth.username"), "~"},
      {to_field(kGitStore, "r#type"), plain("git")},
      {to_field(kGitStore, "owner"), plain("norvalis")},
      {to_field(kGitStore, "endpoint"), "https://git.example/repo.git"},
      // The address's user information is a secret as the credentials are.
      {to_field(password_in_address, "endpoint"), "https://******@git.example/repo.git"},
      {to_field(token_in_address, "endpoint"), "https://******@git.example/repo.git"},
      {to_field(kGitStore, "credentials.git.basic_auth.username"), "ann"},
      {to_field(kGitStore, "credentials.git.basic_auth.password"), "******"},
      {to_field(kGitStore, "credentials.git.ssh_keypair.public_key"), "~"},
      {to_field(kGitStore, "credentials.s3.region"), "~"},
      {to_field(kSshStore, "credentials.git.ssh_keypair.private_key"), "~"},
      {to_field(with_private_key, "credentials.git.ssh_keypair.private_key"), "******"},
      {to_field(kSshStore, "credentials.git.ssh_keypair.public_key"), "ssh-ed25519 AAAA"},
      {to_field(DataStore{}, "credentials.s3.region"), "~"},
      {to_field(DataStore{}, "credentials.anything.at.all"), "~"},
      {to_field(DataStore{}, "owner"), plain("UNKNOWN")},
      {to_field(DataStore{}, "r#type"), plain("UNKNOWN")},
      {to_field(unnamed, "owner"), plain("7")},  // numbers without a name show themselves
      {to_field(unnamed, "r#type"), plain("9")},
      {to_field(two, "items.alias"), "lake,repo"},
      {to_field(two, "items"), "field not found,field not found"},
      {to_field(DataStoreList{}, "items.alias"), ""},
      {to_field(DataStoreNewRequest{}, "skip_data_store_connection_check"), "~"},
      {to_field(DataStoreNewRequest{.skip_data_store_connection_check = false},
                "skip_data_store_connection_check"),
       "false"},
      {to_field(DataStoreEditRequest{}, "data_store.alias"), "~"},
      {to_field(DataStoreEditRequest{.data_store = kS3Store}, "data_store.r#type"), plain("s3")},
      {to_field(DataStoreEditRequest{.data_store = kS3Store}, "data_store.credentials.s3.secret_key"),
       "******"},
      {to_field(DataStoreGetRequest{.alias = "lake", .exclude_norvalis_internal = true},
                "exclude_norvalis_internal"),
       "true"},
      // The enumerations by themselves give their mixed-case names.
      {to_field(data_store_type::DataStoreType::s3, "any"), "S3"},
      {to_field(data_store_type::DataStoreType::UNKNOWN, ""), "Unknown"},
      {to_field(data_store_owner::DataStoreOwner::norvalis, ""), "Norvalis"},
      {to_field(static_cast<data_store_owner::DataStoreOwner>(3), ""), "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DataStoreView, Descriptions) {
  EXPECT_EQ(description(kS3Store),
            "\n"
            "Alias:       lake\n"
            "Credentials:\n"
            "  Git: ~\n"
            "  S 3:\n"
            "    Access Key: AKIA01\n"
            "    Region:     eu-west-3\n"
            "    Secret Key: ******\n"
            "Endpoint:    ~\n"
            "Owner:       " +
                plain("customer") +
                "\n"
                "Type:        " +
                plain("s3") + "\n");
  DataStore git = kGitStore;
  git.endpoint = "https://ann:hunter2@git.example/repo.git";
  git.credentials->git->ssh_keypair = SshKeyPair{.private_key = "-----BEGIN KEY-----"};
  EXPECT_EQ(description(git),
            "\n"
            "Alias:       repo\n"
            "Credentials:\n"
            "  Git:\n"
            "    Basic Auth:\n"
            "      Password: ******\n"
            "      Username: ann\n"
            "    Ssh Keypair:\n"
            "      Private Key: ******\n"
            "      Public Key:  ~\n"
            "  S 3: ~\n"
            "Endpoint:    https://******@git.example/repo.git\n"
            "Owner:       " +
                plain("norvalis") +
                "\n"
                "Type:        " +
                plain("git") + "\n");
  EXPECT_EQ(description(DataStore{.alias = "bare"}),
            "\nAlias:       bare\nCredentials: ~\nEndpoint:    ~\nOwner:       " + plain("UNKNOWN") +
                "\nType:        " + plain("UNKNOWN") + "\n");
}

// ------------------------------------------------------------------------------------------------
// Data syncs

DataSyncProgress progress(std::uint64_t processed, std::uint64_t total, std::uint64_t bytes,
                          std::string info) {
  return {.direction = data_sync_direction::DataSyncDirection::pull,
          .info = std::move(info),
          .processed = processed,
          .state = data_sync_progress_state::DataSyncProgressState::RUNNING,
          .total = total,
          .transferred_bytes = bytes};
}

const DataSync kPull{.created_at = "2024-03-05T10:20:30Z",
                     .id = "ds-1",
                     .spec = DataSyncSpec{.workload_id = data_sync_spec::JobId{"job-7"},
                                          .direction = data_sync_direction::DataSyncDirection::pull,
                                          .manual = true,
                                          .volume = "data"},
                     .status = DataSyncStatus{.progress = {progress(5, 10, 1536, "copying")},
                                              .queued_at = "2024-03-05T10:20:30Z",
                                              .started_at = "2024-03-05T10:21:00+01:00",
                                              .state = data_sync_state::DataSyncState::RUNNING},
                     .updated_at = "not a date"};

TEST(DataSyncView, Cells) {
  DataSync push = kPull;
  push.spec->direction = data_sync_direction::DataSyncDirection::push;
  push.spec->workload_id = data_sync_spec::AppId{"app-3"};
  push.status->ended_at = "yesterday";
  push.status->queued_at = "";
  push.status->state = static_cast<data_sync_state::DataSyncState>(9);
  push.status->progress.push_back(progress(0, 0, 0, ""));
  push.status->info = Info{.code = code::Code::JOB_FAILED, .message = "gone"};
  DataSync bare{.id = "ds-0", .spec = DataSyncSpec{}, .status = DataSyncStatus{}};
  DataSyncProgress odd = progress(1, 2, 3, "x");
  odd.direction = static_cast<data_sync_direction::DataSyncDirection>(5);
  odd.shutdown = shutdown_strategy::ShutdownStrategy{2};
  odd.errors = {"e1", "e2"};
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {to_field(kPull, "id"), "ds-1"},
      {to_field(kPull, "created_at"), "05-03-24 10:20:30"},
      {to_field(kPull, "updated_at"), "01-01-70 00:00:00"},
      {to_field(kPull, "spec.direction"), plain("Object Storage to Job")},
      {to_field(kPull, "spec.manual"), "true"},
      {to_field(kPull, "spec.volume"), "data"},
      {to_field(kPull, "spec.workload_id"), "JobId"},  // the kind of workload, not its id
      {to_field(kPull, "spec.workload_id.id"), "job-7"},
      {to_field(kPull, "spec.workload_id.anything"), "job-7"},
      {to_field(kPull, "status.state"), plain("RUNNING")},
      {to_field(kPull, "status.ended_at"), "~"},
      {to_field(kPull, "status.queued_at"), "05-03-24 10:20:30"},
      {to_field(kPull, "status.started_at"), "05-03-24 09:21:00"},  // in UTC
      {to_field(kPull, "status.info.message"), "~"},
      {to_field(kPull, "status.progress"), "field not found"},
      {to_field(kPull, "status.progress.state"), "2"},  // the number, not a name
      {to_field(kPull, "status.progress.direction"), plain("Object Storage to Job")},
      {to_field(kPull, "status.progress.transferred_bytes"), "1536"},
      {to_field(kPull, "status.progress.created_at"), "01-01-70 00:00:00"},
      {to_field(kPull, "status.progress.shutdown"), "~"},
      {to_field(kPull, "status.progress.job_volume.mount_path"), "~"},
      {to_field(push, "spec.direction"), plain("Job to Object Storage")},
      {to_field(push, "spec.workload_id"), "AppId"},
      {to_field(push, "spec.workload_id.id"), "app-3"},
      {to_field(push, "status.state"), plain("9")},
      {to_field(push, "status.ended_at"), "~"},
      {to_field(push, "status.queued_at"), "01-01-70 00:00:00"},
      {to_field(push, "status.info.code"), "10"},
      {to_field(push, "status.info.message"), "gone"},
      {to_field(push, "status.progress"), "field not found,field not found"},
      {to_field(push, "status.progress.info"), "copying,"},
      {to_field(bare, "spec.direction"), plain("UNKNOWN")},
      {to_field(bare, "spec.workload_id"), "~"},
      {to_field(bare, "spec.volume"), "~"},
      {to_field(bare, "status.state"), plain("UNKNOWN")},
      {to_field(bare, "status.progress"), ""},
      {to_field(DataSync{}, "spec.direction"), "~"},
      {to_field(DataSync{}, "status.anything.else"), "~"},
      {to_field(DataSync{}, "spec"), "~"},
      {to_field(kPull, "spec"), "field not found"},
      {to_field(odd, "direction"), plain("5")},
      {to_field(odd, "shutdown"), "2"},
      {to_field(odd, "errors"), "e1,e2"},
      {to_field(DataSyncProgressLockResponse{.volume_cached_in_use = true}, "volume_cached_in_use"), "true"},
      {to_field(DataSyncProgressLockResponse{}, "volume_cached_in_use"), "false"},
      // The enumerations by themselves give their mixed-case names.
      {to_field(data_sync_direction::DataSyncDirection::pull, ""), "Pull"},
      {to_field(data_sync_state::DataSyncState::INTERRUPTED, ""), "Interrupted"},
      {to_field(data_sync_progress_state::DataSyncProgressState::INTERRUPTED, ""), "Interrupted"},
      {to_field(data_sync_progress_state::DataSyncProgressState::INVALID_CREDENTIALS, ""),
       "InvalidCredentials"},
      {to_field(static_cast<data_sync_state::DataSyncState>(7), ""), "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(DataSyncView, ProgressBar) {
  constexpr std::uint64_t kMax = UINT64_MAX;
  constexpr std::uint64_t kHalf = kMax / 20 * 10;
  struct Case {
    std::uint64_t processed;
    std::uint64_t total;
    std::string bar;
  };
  const Case cases[] = {
      {0, 10, "[>                    ] 0/10"},
      {5, 10, "[==========>          ] 5/10"},
      {1, 3, "[======>              ] 1/3"},
      {10, 10, "[====================>] 10/10"},
      {0, 0, "[>                    ] 0/0"},
      // More than the total, or anything against a total of 0: full, never wider.
      {11, 10, "[====================>] 11/10"},
      {3, 0, "[====================>] 3/0"},
      {kMax, 1, "[====================>] 18446744073709551615/1"},
      // Counts whose product with the bar's width passes 64 bits still fill in proportion.
      {kHalf, 2 * kHalf, "[==========>          ] 9223372036854775800/18446744073709551600"},
      {kMax - 1, kMax, "[===================> ] 18446744073709551614/18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(display::progress_bar(c.processed, c.total), c.bar);
}

TEST(DataSyncView, ProgressRecord) {
  EXPECT_EQ(
      ProgressDescribe::from(progress(5, 10, 1536, "copying")),
      (ProgressDescribe{.info = "copying", .total = "1.5 KiB", .transfer = "[==========>          ] 5/10"}));
  EXPECT_EQ(ProgressDescribe::from(progress(0, 0, 512, "")),
            (ProgressDescribe{.info = "", .total = "512 B", .transfer = "[>                    ] 0/0"}));
  EXPECT_EQ(to_field(ProgressDescribe{}, "info"), "~");
  EXPECT_EQ(to_field(ProgressDescribe{.total = "1 B"}, "total.more"), "1 B");
  EXPECT_EQ(description(progress(0, 0, 512, "")),
            "\n"
            "Info:     \n"
            "Total:    512 B\n"
            "Transfer: [>                    ] 0/0\n");
}

TEST(DataSyncView, Descriptions) {
  DataSync two = kPull;
  two.status->progress.push_back(progress(10, 10, 2048, "done"));
  EXPECT_EQ(description(two),
            "\n"
            "Spec:\n"
            "  Direction:   " +
                plain("Object Storage to Job") +
                "\n"
                "  Manual:      true\n"
                "  Volume:      data\n"
                "Status:\n"
                "  Ended At:   ~\n"
                "  Info:       ~\n"
                "  Progress:\n"
                "  - Info:     copying\n"
                "    Total:    1.5 KiB\n"
                "    Transfer: [==========>          ] 5/10\n"
                "  - Info:     done\n"
                "    Total:    2.0 KiB\n"
                "    Transfer: [====================>] 10/10\n"
                "  Queued At:  05-03-24 10:20:30\n"
                "  Started At: 05-03-24 09:21:00\n"
                "  State:      " +
                plain("RUNNING") + "\n");
  EXPECT_EQ(description(DataSync{.spec = DataSyncSpec{}}),
            "\n"
            "Spec:\n"
            "  Direction:   " +
                plain("UNKNOWN") +
                "\n"
                "  Manual:      false\n"
                "  Volume:      ~\n"
                "Status:     ~\n");
  EXPECT_EQ(description(DataSyncStatus{}),
            "\nEnded At:   ~\nInfo:       ~\nProgress:   ~\nQueued At:  01-01-70 00:00:00\nStarted At: "
            "~\nState:      " +
                plain("UNKNOWN") + "\n");
}

// A data sync inside a list starts with the list-item mark on its first shown row.
TEST(DataSyncView, AsAListItem) {
  descriptor::StringWriter out;
  ASSERT_TRUE(descriptor::describe(std::vector<DataSync>{DataSync{.spec = DataSyncSpec{.manual = true}}}, out,
                                   descriptor::Context{}.indent(8, 4)));
  EXPECT_EQ(out.text(),
            "\n"
            "- Spec:\n"
            "    Direction:   " +
                plain("UNKNOWN") +
                "\n"
                "    Manual:      true\n"
                "    Volume:      ~\n"
                "  Status:     ~");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
