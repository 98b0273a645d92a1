// The JSON and YAML forms of the data and catalogue records: keys, order and value forms of fully
// populated records, the places where a family's fields differ in kind, and the display record of
// user volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>
#include <zembu_grpc/volume_describe.hpp>

namespace zembu_grpc::testing {
namespace {

using namespace ai::v1;
using Owner = data_store_owner::DataStoreOwner;
using StoreType = data_store_type::DataStoreType;
using Permission = volume_permission::VolumePermission;
using Direction = data_sync_direction::DataSyncDirection;
using SyncState = data_sync_state::DataSyncState;
using ProgressState = data_sync_progress_state::DataSyncProgressState;
using Shutdown = shutdown_strategy::ShutdownStrategy;
using MirrorState = image_mirror_state::ImageMirrorState;
using Product = product_type::ProductType;

/// The compact JSON of `value`, or the text of the error that stopped the write.
template <class T>
std::string written(const T& value) {
  // A failed write returns only its error text, such as "Invalid variant 3", so a table can hold
  // expected JSON and expected failures in one column. Text produced before the failure is not
  // visible through this helper; CutContextEntryStays checks that through append_json.
  auto r = json::to_json(value);
  return r ? *r : r.error().text();
}

/// `text` read as a T and written back compact, or the reader's message (without its place).
template <class T>
std::string reread(std::string_view text) {
  // Writing the value back shows what the reader made of the input, as accepted spellings come out
  // in one form: {"permission":2} returns as {"permission":"RW"}. If a value could be read but not
  // written, the result would be the write error.
  auto r = json::from_json<T>(text);
  return r ? written(*r) : r.error().message;
}

/// Checks the compact text (and the YAML text when given), and that both JSON layouts read back.
template <class T>
void expect_forms(const T& value, std::string_view compact, std::string_view yaml_text = {}) {
  // Compares the exact text, which fixes key names, key order and omission at once, not only the
  // values.
  EXPECT_EQ(written(value), compact);
  if (!yaml_text.empty()) {
    // YAML is checked in the writing direction only; nothing here reads it back.
    EXPECT_EQ(yaml::to_yaml(value).value(), yaml_text);
  }
  // Both layouts are read because the whitespace of the pretty form must not change the value. The
  // comparison uses the type's own equality, and the compact text labels a failure, since the
  // records have no other name here.
  for (auto layout : {json::Layout::Compact, json::Layout::Pretty})
    EXPECT_EQ(json::from_json<T>(json::to_json(value, layout).value()).value(), value) << compact;
}

// ------------------------------------------------------------------------------------------------
// Fully populated records

DataStore data_store() {
  // The members carry non-default values down through the nested records, so no key is omitted and
  // the expected text shows the key order. Designated initialisers must follow the declaration
  // order, so a new member has to go in at its place in the struct. The line breaks in the private
  // key make JSON escape them and YAML switch to a block.
  return {.alias = "s3-store",
          .credentials =
              Credentials{
                  .git = GitCredentials{.basic_auth = HttpsBasicAuth{.password = "pw", .username = "me"},
                                        .ssh_keypair =
                                            SshKeyPair{.private_key =
                                                           "-----BEGIN KEY-----\nabc\n-----END KEY-----\n",
                                                       .public_key = "ssh-ed25519 AAAA"}},
                  .s3 = S3Credentials{.access_key = "AK", .region = "eu-west", .secret_key = "SK"}},
          .endpoint = "https://s3.example",
          .owner = Owner::customer,
          .type = StoreType::s3};
}

// The counters hold different numbers from 1 to 7, so two swapped fields would change the text.
// transferred_bytes is 2 to the 40th, 1099511627776, which does not fit in 32 bits; the ull suffix
// matters because shifting a 32-bit int by 40 is undefined. kProgress is the expected text of this
// record, so the two must change together.
DataSyncProgress progress() {
  return {.app_volume = Volume{.mount_path = "/a"},
          .completed = 1,
          .created_at = "c",
          .data_sync_id = "ds-1",
          .deleted = 2,
          .direction = Direction::pull,
          .eta = 3,
          .failed = 4,
          .id = "p-1",
          .info = "text",
          .job_volume = Volume{.mount_path = "/j"},
          .notebook_volume = Volume{.mount_path = "/n"},
          .processed = 5,
          .reason = Info{.message = "why"},
          .shutdown = Shutdown::Restart,
          .skipped = 6,
          .state = ProgressState::INVALID_CREDENTIALS,
          .total = 7,
          .transferred_bytes = 1ull << 40,
          .updated_at = "u",
          .volume_status = VolumeStatus{.id = "v",
                                        .last_pulled_created_at = "lp",
                                        .last_pushed_created_at = "lq",
                                        .mount_path = "/m",
                                        .user_volume_id = "uv"},
          .errors = {"e1", "e2"}};
}

// terms_of_service maps a locale to a record, hence the inner braces around each address: they
// build the record that JSON shows as {"url":...}. Two locales make the order of the map visible,
// en before fr. image_version() nests this partner, so a change here reaches the image case too.
Partner partner() {
  return {.uuid = "u-1",
          .created_at = "c",
          .updated_at = "u",
          .project_uuid = "pr-1",
          .id = "pa-1",
          .name = "Acme",
          .description = "Maker",
          .contract = Contract{
              .id = "ct-1",
              .created_at = "c",
              .updated_at = "u",
              .terms_of_service = {{"en", {"https://tos.example/en"}}, {"fr", {"https://tos.example/fr"}}},
              .signed_at = "s"}};
}

// Serves on its own and inside image_version(). Both lists have two elements, so a writer that
// reordered them would be caught.
Framework framework() {
  return {.description = "Quantum SDK",
          .doc_url = "https://docs.example/fw",
          .id = "fw-1",
          .logo_url = "https://logo.example/fw.png",
          .name = "qsdk",
          .partner_id = "pa-1",
          .saved_paths = {"/home/work", "/data"},
          .type = "QPU",
          .supported_qpus = {"qpu-1", "qpu-2"}};
}

// A version holds an image, which holds a framework and a partner with its contract, so this
// covers several levels of nesting at once. The size is 2 to the 33rd, 8589934592, which is past
// the 32-bit range. The image id occurs in the nested image and again in image_id, since these are
// separate fields written under their own keys.
ImageVersion image_version() {
  return {.created_at = "c",
          .default_ = true,
          .editor_version = "1.2",
          .framework_version = "3.4",
          .image = Image{.created_at = "c",
                         .description = "d",
                         .doc_url = "du",
                         .editor_id = "ed-1",
                         .framework = framework(),
                         .framework_id = "fw-1",
                         .id = "img-1",
                         .licensing = "PER_APP",
                         .logo_url = "lu",
                         .name = "Image",
                         .partner = partner(),
                         .partner_id = "pa-1",
                         .product = Product::notebook,
                         .source = "registry.example/img",
                         .updated_at = "u",
                         .uuid = "iu-1"},
          .image_id = "img-1",
          .mirror_status = ImageMirrorStatus{.done_at = "d",
                                             .failure_reason = "f",
                                             .last_done_at = "l",
                                             .retries_count = 2,
                                             .started_at = "s",
                                             .state = MirrorState::DONE},
          .partner_id = "pa-1",
          .published = true,
          .published_at = "p",
          .size = 1ull << 33,
          .tag = "v1",
          .updated_at = "u",
          .uuid = "vu-1"};
}

// Adjacent raw literals join into one text, so the line breaks in the source are not part of the
// JSON, and a comma at a seam has to stand inside one of the literals. The constant is the exact
// compact form of framework(), used alone and spliced into the image case.
constexpr std::string_view kFramework =
    R"({"description":"Quantum SDK","docUrl":"https://docs.example/fw","id":"fw-1",)"
    R"("logoUrl":"https://logo.example/fw.png","name":"qsdk","partnerId":"pa-1",)"
    R"("savedPaths":["/home/work","/data"],"type":"QPU","supportedQpus":["qpu-1","qpu-2"]})";
constexpr std::string_view kPartner =
    R"({"uuid":"u-1","createdAt":"c","updatedAt":"u","projectUuid":"pr-1","id":"pa-1","name":"Acme",)"
    R"("description":"Maker","contract":{"id":"ct-1","createdAt":"c","updatedAt":"u","termsOfService":)"
    R"({"en":{"url":"https://tos.example/en"},"fr":{"url":"https://tos.example/fr"}},"signedAt":"s"}})";
// The counters are quoted although they are numbers in the record, because 64-bit integers go out
// as decimal strings; a JSON reader that stores numbers as doubles could not hold all of them
// exactly. Enumerations appear by name, each in the spelling of its own table. The keys follow the
// field order and not the alphabet, with errors after volumeStatus.
constexpr std::string_view kProgress =
    R"({"appVolume":{"mountPath":"/a"},"completed":"1","createdAt":"c","dataSyncId":"ds-1","deleted":"2",)"
    R"("direction":"pull","eta":"3","failed":"4","id":"p-1","info":"text","jobVolume":{"mountPath":"/j"},)"
    R"("notebookVolume":{"mountPath":"/n"},"processed":"5","reason":{"message":"why"},"shutdown":"Restart",)"
    R"("skipped":"6","state":"INVALID_CREDENTIALS","total":"7","transferredBytes":"1099511627776",)"
    R"("updatedAt":"u","volumeStatus":{"id":"v","lastPulledCreatedAt":"lp","lastPushedCreatedAt":"lq",)"
    R"("mountPath":"/m","userVolumeId":"uv"},"errors":["e1","e2"]})";

// The context file keeps data stores in the pretty form, secrets in clear like every other writer.
TEST(DataJsonGolden, DataStoreInEveryWriter) {
  // In JSON the line breaks of the private key stay as \n inside one string; in YAML the same text
  // becomes a block after |, indented below its key. That block form keeps one final line break,
  // which matches the one at the end of the value. The endpoint needs no quotes in YAML despite
  // its colon, because no space follows it.
  expect_forms(
      data_store(),
      R"({"alias":"s3-store","credentials":{"git":{"basicAuth":{"password":"pw","username":"me"},)"
      R"("sshKeypair":{"privateKey":"-----BEGIN KEY-----\nabc\n-----END KEY-----\n",)"
      R"("publicKey":"ssh-ed25519 AAAA"}},"s3":{"accessKey":"AK","region":"eu-west","secretKey":"SK"}},)"
      R"("endpoint":"https://s3.example","owner":"customer","type":"s3"})",
      "alias: s3-store\n"
      "credentials:\n"
      "  git:\n"
      "    basicAuth:\n"
      "      password: pw\n"
      "      username: me\n"
      "    sshKeypair:\n"
      "      privateKey: |\n"
      "        -----BEGIN KEY-----\n"
      "        abc\n"
      "        -----END KEY-----\n"
      "      publicKey: ssh-ed25519 AAAA\n"
      "  s3:\n"
      "    accessKey: AK\n"
      "    region: eu-west\n"
      "    secretKey: SK\n"
      "endpoint: https://s3.example\n"
      "owner: customer\n"
      "type: s3\n");
  // Pretty form means two spaces per level, one space after the colon and no line break after the
  // last brace. The literal is raw, so the \n in privateKey is a backslash and an n, as JSON
  // requires, while the real line breaks belong to the layout.
  EXPECT_EQ(json::to_json(data_store(), json::Layout::Pretty).value(), R"({
  "alias": "s3-store",
  "credentials": {
    "git": {
      "basicAuth": {
        "password": "pw",
        "username": "me"
      },
      "sshKeypair": {
        "privateKey": "-----BEGIN KEY-----\nabc\n-----END KEY-----\n",
        "publicKey": "ssh-ed25519 AAAA"
      }
    },
    "s3": {
      "accessKey": "AK",
      "region": "eu-west",
      "secretKey": "SK"
    }
  },
  "endpoint": "https://s3.example",
  "owner": "customer",
  "type": "s3"
})");
  // The REST list answer is a bare array of stores.
  const std::vector<DataStore> stores{data_store(), DataStore{.alias = "b"}};
  // The second store sets only an alias, so its other keys are missing from the text and must come
  // back as defaults for the two vectors to be equal.
  EXPECT_EQ(json::from_json<std::vector<DataStore>>(json::to_json(stores).value()).value(), stores);
}

TEST(DataJsonGolden, Volumes) {
  // A one-of is written as an object with a single key that names the chosen alternative,
  // dataStore or targetDataStore here. The double braces build it: the outer pair makes the
  // alternative, the inner pair the record it carries. The volume also sets flat fields such as
  // container, prefix and data_store beside volume_source; these are written under keys of their
  // own with nothing folded together, so the alias store appears twice in the text.
  expect_forms(
      Volume{.cache = true,
             .mount_path = "/data",
             .permission = Permission::RW,
             .volume_source = VolumeSource{volume_source::DataStore{{.alias = "store",
                                                                     .archive = "a.tar",
                                                                     .container = "bucket",
                                                                     .internal = true,
                                                                     .prefix = "in/"}}},
             .volume_target = VolumeTarget{volume_target::TargetDataStore{{.alias = "out", .prefix = "p/"}}},
             .container = "bucket",
             .prefix = "in/",
             .region = "eu",
             .data_store = DataStoreVolumeSource{.alias = "store"},
             .public_git = PublicGitVolumeSource{"https://git.example/r.git"},
             .public_swift = PublicSwiftVolumeSource{"https://swift.example/c"},
             .standalone = StandaloneVolumeSource{"vol"},
             .target_data_store = DataStoreVolumeSource{.alias = "out"}},
      R"({"cache":true,"mountPath":"/data","permission":"RW","volumeSource":{"dataStore":{"alias":"store",)"
      R"("archive":"a.tar","container":"bucket","internal":true,"prefix":"in/"}},"volumeTarget":)"
      R"({"targetDataStore":{"alias":"out","prefix":"p/"}},"container":"bucket","prefix":"in/","region":"eu",)"
      R"("dataStore":{"alias":"store"},"publicGit":{"url":"https://git.example/r.git"},)"
      R"("publicSwift":{"url":"https://swift.example/c"},"standalone":{"name":"vol"},)"
      R"("targetDataStore":{"alias":"out"}})",
      "cache: true\n"
      "mountPath: /data\n"
      "permission: RW\n"
      "volumeSource:\n"
      "  dataStore:\n"
      "    alias: store\n"
      "    archive: a.tar\n"
      "    container: bucket\n"
      "    internal: true\n"
      "    prefix: in/\n"
      "volumeTarget:\n"
      "  targetDataStore:\n"
      "    alias: out\n"
      "    prefix: p/\n"
      "container: bucket\n"
      "prefix: in/\n"
      "region: eu\n"
      "dataStore:\n"
      "  alias: store\n"
      "publicGit:\n"
      "  url: https://git.example/r.git\n"
      "publicSwift:\n"
      "  url: https://swift.example/c\n"
      "standalone:\n"
      "  name: vol\n"
      "targetDataStore:\n"
      "  alias: out\n");
  // No YAML text is passed, so this covers the JSON form and the two read-backs. The nested target
  // has an alias but no prefix, and its object leaves that key out.
  expect_forms(
      UserVolume{.cache = true,
                 .created_at = "2024-05-01T10:00:00Z",
                 .updated_at = "2024-05-02T10:00:00Z",
                 .id = "uv-1",
                 .volume_source = VolumeSource{volume_source::Standalone{{"vol"}}},
                 .volume_target = VolumeTarget{volume_target::TargetDataStore{{.alias = "out"}}},
                 .data_store = DataStoreVolumeSource{.alias = "store"},
                 .public_git = PublicGitVolumeSource{"g"},
                 .public_swift = PublicSwiftVolumeSource{"s"},
                 .standalone = StandaloneVolumeSource{"vol"},
                 .target_data_store = DataStoreVolumeSource{.alias = "out"}},
      R"({"cache":true,"createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-02T10:00:00Z","id":"uv-1",)"
      R"("volumeSource":{"standalone":{"name":"vol"}},"volumeTarget":{"targetDataStore":{"alias":"out"}},)"
      R"("dataStore":{"alias":"store"},"publicGit":{"url":"g"},"publicSwift":{"url":"s"},)"
      R"("standalone":{"name":"vol"},"targetDataStore":{"alias":"out"}})");
}

// Counters are 64-bit, so decimal strings in JSON and quoted in YAML; the workload id comes last.
TEST(DataJsonGolden, DataSync) {
  // workload_id is initialised first in the spec and still comes out last; its key, jobId, is
  // taken from the alternative held. The expected JSON is joined around kProgress as std::string,
  // and that temporary lives until the call returns, long enough for the string_view parameter.
  // YAML quotes the full time and the counters, as a reader could otherwise take them for a
  // timestamp or a number, and list items start at the column of their key.
  expect_forms(
      DataSync{.created_at = "2024-01-02T03:04:05Z",
               .id = "ds-1",
               .spec = DataSyncSpec{.workload_id = data_sync_spec::JobId{"job-1"},
                                    .direction = Direction::push,
                                    .manual = true,
                                    .volume = "/data"},
               .status = DataSyncStatus{.ended_at = "e",
                                        .info = Info{.arguments = {{"k", "v"}},
                                                     .code = code::Code::JOB_DONE,
                                                     .message = "done"},
                                        .progress = {progress()},
                                        .queued_at = "q",
                                        .started_at = "s",
                                        .state = SyncState::DONE},
               .updated_at = "u2"},
      std::string(R"({"createdAt":"2024-01-02T03:04:05Z","id":"ds-1","spec":{"direction":"push",)"
                  R"("manual":true,"volume":"/data","jobId":"job-1"},"status":{"endedAt":"e","info":)"
                  R"({"arguments":{"k":"v"},"code":"JOB_DONE","message":"done"},"progress":[)") +
          std::string(kProgress) + R"(],"queuedAt":"q","startedAt":"s","state":"DONE"},"updatedAt":"u2"})",
      "createdAt: '2024-01-02T03:04:05Z'\n"
      "id: ds-1\n"
      "spec:\n"
      "  direction: push\n"
      "  manual: true\n"
      "  volume: /data\n"
      "  jobId: job-1\n"
      "status:\n"
      "  endedAt: e\n"
      "  info:\n"
      "    arguments:\n"
      "      k: v\n"
      "    code: JOB_DONE\n"
      "    message: done\n"
      "  progress:\n"
      "  - appVolume:\n"
      "      mountPath: /a\n"
      "    completed: '1'\n"
      "    createdAt: c\n"
      "    dataSyncId: ds-1\n"
      "    deleted: '2'\n"
      "    direction: pull\n"
      "    eta: '3'\n"
      "    failed: '4'\n"
      "    id: p-1\n"
      "    info: text\n"
      "    jobVolume:\n"
      "      mountPath: /j\n"
      "    notebookVolume:\n"
      "      mountPath: /n\n"
      "    processed: '5'\n"
      "    reason:\n"
      "      message: why\n"
      "    shutdown: Restart\n"
      "    skipped: '6'\n"
      "    state: INVALID_CREDENTIALS\n"
      "    total: '7'\n"
      "    transferredBytes: '1099511627776'\n"
      "    updatedAt: u\n"
      "    volumeStatus:\n"
      "      id: v\n"
      "      lastPulledCreatedAt: lp\n"
      "      lastPushedCreatedAt: lq\n"
      "      mountPath: /m\n"
      "      userVolumeId: uv\n"
      "    errors:\n"
      "    - e1\n"
      "    - e2\n"
      "  queuedAt: q\n"
      "  startedAt: s\n"
      "  state: DONE\n"
      "updatedAt: u2\n");
}

TEST(DataJsonGolden, Catalogue) {
  // Both lists put their dashes at the column of the key, without extra indentation. type is a
  // string and not an enumeration, so QPU is not checked against a table of names.
  expect_forms(framework(), kFramework,
               "description: Quantum SDK\n"
               "docUrl: https://docs.example/fw\n"
               "id: fw-1\n"
               "logoUrl: https://logo.example/fw.png\n"
               "name: qsdk\n"
               "partnerId: pa-1\n"
               "savedPaths:\n"
               "- /home/work\n"
               "- /data\n"
               "type: QPU\n"
               "supportedQpus:\n"
               "- qpu-1\n"
               "- qpu-2\n");
  expect_forms(partner(), kPartner);
  // Splices the two shared texts into the version's own keys; the literal after each of them
  // starts with a comma because the constants end at their closing brace. default_ is written as
  // default, without the underscore that C++ needs to avoid the keyword. size is quoted, while
  // retriesCount stays a bare number.
  expect_forms(
      image_version(),
      std::string(
          R"({"createdAt":"c","default":true,"editorVersion":"1.2","frameworkVersion":"3.4",)"
          R"("image":{"createdAt":"c","description":"d","docUrl":"du","editorId":"ed-1","framework":)") +
          std::string(kFramework) +
          R"(,"frameworkId":"fw-1","id":"img-1","licensing":"PER_APP","logoUrl":"lu","name":"Image",)"
          R"("partner":)" +
          std::string(kPartner) +
          R"(,"partnerId":"pa-1","product":"notebook","source":"registry.example/img","updatedAt":"u",)"
          R"("uuid":"iu-1"},"imageId":"img-1","mirrorStatus":{"doneAt":"d","failureReason":"f",)"
          R"("lastDoneAt":"l","retriesCount":2,"startedAt":"s","state":"DONE"},"partnerId":"pa-1",)"
          R"("published":true,"publishedAt":"p","size":"8589934592","tag":"v1","updatedAt":"u",)"
          R"("uuid":"vu-1"})");
  // qubits is a bare number, unlike the quoted 64-bit counters of a data synchronisation.
  expect_forms(QpuFlavor{.id = "qpu-1", .name = "Q", .description = "D", .qubits = 5, .partner_id = "pa-1"},
               R"({"id":"qpu-1","name":"Q","description":"D","qubits":5,"partnerId":"pa-1"})");
}

TEST(DataJsonGolden, RegistriesAndTokens) {
  expect_forms(Registry{.created_at = "c",
                        .id = "r-1",
                        .password = "pw",
                        .updated_at = "u",
                        .url = "registry.example",
                        .user = "owner",
                        .username = "robot"},
               R"({"createdAt":"c","id":"r-1","password":"pw","updatedAt":"u","url":"registry.example",)"
               R"("user":"owner","username":"robot"})");
  // version is a bare number in both forms, so YAML shows 3 here but '3' for a 64-bit counter such
  // as eta.
  expect_forms(
      Token{.created_at = "c",
            .id = "t-1",
            .spec = TokenSpec{.label_selector = "app=x", .name = "ci", .role = role::Role::quantum_reader},
            .status = TokenStatus{.value = "secret", .version = 3},
            .updated_at = "u"},
      R"({"createdAt":"c","id":"t-1","spec":{"labelSelector":"app=x","name":"ci","role":"quantum_reader"},)"
      R"("status":{"value":"secret","version":3},"updatedAt":"u"})",
      "createdAt: c\n"
      "id: t-1\n"
      "spec:\n"
      "  labelSelector: app=x\n"
      "  name: ci\n"
      "  role: quantum_reader\n"
      "status:\n"
      "  value: secret\n"
      "  version: 3\n"
      "updatedAt: u\n");
}

// The specifications that only travel as request bodies.
TEST(DataJsonGolden, RequestBodies) {
  // Each body is written while the table is built and only its text is compared; nothing is read
  // back in this test. Empty strings, UNKNOWN, false and 0 appear in the update bodies because a
  // set optional field is written whatever its value, which keeps it distinct from a field left
  // out. A StandaloneVolumeSource without a name becomes an empty object and does not vanish.
  // reset_saved_paths travels beside savedPaths as a key of its own.
  const std::pair<std::string, std::string_view> cases[] = {
      {written(UserVolumeCreate{.cache = false,
                                .volume_source = VolumeSource{volume_source::PublicGit{{"g"}}},
                                .data_store = DataStoreVolumeSource{.alias = "s"},
                                .public_git = PublicGitVolumeSource{"g"},
                                .public_swift = PublicSwiftVolumeSource{"w"},
                                .standalone = StandaloneVolumeSource{}}),
       R"({"cache":false,"volumeSource":{"publicGit":{"url":"g"}},"dataStore":{"alias":"s"},)"
       R"("publicGit":{"url":"g"},"publicSwift":{"url":"w"},"standalone":{}})"},
      {written(CreateImage{.description = "d",
                           .doc_url = "du",
                           .editor_id = "e",
                           .framework_id = "f",
                           .id = "i",
                           .logo_url = "l",
                           .name = "n",
                           .product = Product::app,
                           .source = "s",
                           .licensing = "PER_REPLICA"}),
       R"({"description":"d","docUrl":"du","editorId":"e","frameworkId":"f","id":"i","logoUrl":"l",)"
       R"("name":"n","product":"app","source":"s","licensing":"PER_REPLICA"})"},
      {written(UpdateImage{.description = "",
                           .doc_url = "",
                           .editor_id = "",
                           .framework_id = "",
                           .logo_url = "",
                           .name = "",
                           .product = Product::UNKNOWN,
                           .source = ""}),
       R"({"description":"","docUrl":"","editorId":"","frameworkId":"","logoUrl":"","name":"",)"
       R"("product":"UNKNOWN","source":""})"},
      {written(CreateImageVersion{.tag = "v1", .editor_version = "e", .framework_version = "f"}),
       R"({"tag":"v1","editorVersion":"e","frameworkVersion":"f"})"},
      {written(UpdateImageVersion{
           .default_ = false, .editor_version = "e", .framework_version = "f", .published = false}),
       R"({"default":false,"editorVersion":"e","frameworkVersion":"f","published":false})"},
      {written(CreateFramework{.description = "d",
                               .doc_url = "du",
                               .id = "i",
                               .logo_url = "lu",
                               .name = "n",
                               .saved_paths = {"/p"},
                               .type = "t",
                               .supported_qpus = {"q"}}),
       R"({"description":"d","docUrl":"du","id":"i","logoUrl":"lu","name":"n","savedPaths":["/p"],"type":"t",)"
       R"("supportedQpus":["q"]})"},
      {written(UpdateFramework{.description = "d",
                               .doc_url = "du",
                               .logo_url = "lu",
                               .name = "n",
                               .saved_paths = {"/p"},
                               .reset_saved_paths = true,
                               .type = "t",
                               .supported_qpus = {"q"}}),
       R"({"description":"d","docUrl":"du","logoUrl":"lu","name":"n","savedPaths":["/p"],)"
       R"("resetSavedPaths":true,"type":"t","supportedQpus":["q"]})"},
      {written(CreateQpuFlavor{.id = "i", .name = "n", .description = "d", .qubits = 8}),
       R"({"id":"i","name":"n","description":"d","qubits":8})"},
      {written(UpdateQpuFlavor{.name = "n", .description = "d", .qubits = 0}),
       R"({"name":"n","description":"d","qubits":0})"},
      {written(RegistryUpdate{.password = "pw", .url = "u", .username = "un"}),
       R"({"password":"pw","url":"u","username":"un"})"},
  };
  for (const auto& [out, expected] : cases) EXPECT_EQ(out, expected);
}

// ------------------------------------------------------------------------------------------------
// Field kinds that decide omission, and the enumeration values that stop a write

TEST(DataJsonWrite, FamilyForms) {
  // The kind of a field decides. A plain field is dropped at its default, so an empty password
  // leaves only the username. An optional field is written once set, so an empty endpoint or a
  // size of 0 stays. A set nested record is written even when empty, as {}. An enumeration number
  // without a name fails the whole write: Owner{3} is one past customer. The limit belongs to each
  // enumeration, so 7 is INVALID_CREDENTIALS as a progress state but an error as a sync state,
  // whose numbers end at 6.
  const std::pair<std::string, std::string_view> cases[] = {
      // data stores
      {written(DataStore{.alias = "a", .owner = Owner::customer, .type = StoreType::s3}),
       R"({"alias":"a","owner":"customer","type":"s3"})"},
      {written(DataStore{.endpoint = ""}), R"({"endpoint":""})"},
      {written(DataStore{.credentials = Credentials{}}), R"({"credentials":{}})"},
      {written(Credentials{.git = GitCredentials{}, .s3 = S3Credentials{}}), R"({"git":{},"s3":{}})"},
      {written(SshKeyPair{.private_key = ""}), R"({"privateKey":""})"},
      {written(HttpsBasicAuth{.password = "", .username = "me"}), R"({"username":"me"})"},
      {written(DataStore{.owner = Owner{3}}), "Invalid variant 3"},
      {written(DataStore{.owner = Owner{-1}}), "Invalid variant -1"},
      {written(DataStore{.type = StoreType{4}}), "Invalid variant 4"},
      // volumes
      {written(Volume{.mount_path = "/m", .permission = Permission::RO}),
       R"({"mountPath":"/m","permission":"RO"})"},
      {written(Volume{.volume_source = VolumeSource{}}), R"({"volumeSource":{}})"},
      {written(VolumeSource{volume_source::DataStore{}}), R"({"dataStore":{}})"},
      {written(StandaloneVolumeSource{""}), R"({"name":""})"},
      {written(VolumeStatus{.last_pulled_created_at = ""}), R"({"lastPulledCreatedAt":""})"},
      {written(UserVolumeCreate{.cache = false}), R"({"cache":false})"},
      {written(Volume{.permission = Permission{5}}), "Invalid variant 5"},
      {written(Volume{.permission = Permission{-1}}), "Invalid variant -1"},
      // data synchronisation: a transfer's progress line, then the one-of after the plain fields
      {written(DataSyncProgress{.completed = 3,
                                .direction = Direction::push,
                                .processed = 3,
                                .total = 3,
                                .transferred_bytes = 1 << 20}),
       R"({"completed":"3","direction":"push","processed":"3","total":"3","transferredBytes":"1048576"})"},
      {written(DataSyncProgress{.volume_status = VolumeStatus{}, .errors = {"a", "b"}}),
       R"({"volumeStatus":{},"errors":["a","b"]})"},
      {written(DataSyncProgress{.shutdown = Shutdown::UNKNOWN}), R"({"shutdown":"UNKNOWN"})"},
      {written(DataSyncProgress{.state = ProgressState{7}}), R"({"state":"INVALID_CREDENTIALS"})"},
      {written(DataSyncSpec{.workload_id = data_sync_spec::AppId{""}, .volume = ""}),
       R"({"volume":"","appId":""})"},
      {written(DataSyncStatus{.queued_at = "", .started_at = ""}), R"({"startedAt":""})"},
      {written(DataSyncStatus{.state = SyncState{7}}), "Invalid variant 7"},
      {written(DataSyncProgress{.shutdown = Shutdown{3}}), "Invalid variant 3"},
      // images
      {written(Image{.description = "", .licensing = ""}), R"({"description":""})"},
      {written(ImageVersion{.size = 0}), R"({"size":"0"})"},
      {written(UpdateImageVersion{.default_ = false}), R"({"default":false})"},
      {written(ImageMirrorStatus{.state = MirrorState{8}}), "Invalid variant 8"},
      {written(Image{.product = Product{4}}), "Invalid variant 4"},
      {written(UpdateImage{.product = Product{-1}}), "Invalid variant -1"},
      // frameworks and QPU flavors
      {written(Framework{.id = "f", .saved_paths = {"/p"}, .type = "", .supported_qpus = {"q"}}),
       R"({"id":"f","savedPaths":["/p"],"type":"","supportedQpus":["q"]})"},
      {written(UpdateFramework{.reset_saved_paths = false}), R"({"resetSavedPaths":false})"},
      {written(CreateFramework{.doc_url = ""}), R"({"docUrl":""})"},
      {written(CreateQpuFlavor{.qubits = 0}), "{}"},
      {written(UpdateQpuFlavor{.qubits = 0}), R"({"qubits":0})"},
      // partners
      {written(Partner{.name = "n", .contract = Contract{}}), R"({"name":"n","contract":{}})"},
      {written(Contract{.terms_of_service = {{"en", {}}}, .signed_at = ""}),
       R"({"termsOfService":{"en":{}},"signedAt":""})"},
      // registries and tokens
      {written(RegistryUpdate{.password = ""}), R"({"password":""})"},
      {written(Registry{.username = "r"}), R"({"username":"r"})"},
      {written(TokenSpec{.label_selector = "", .name = "n"}), R"({"labelSelector":"","name":"n"})"},
      {written(TokenSpec{.role = role::Role{6}}), "Invalid variant 6"},
  };
  // Related members can differ in kind: qubits 0 disappears from CreateQpuFlavor but stays in
  // UpdateQpuFlavor, and an empty queued_at is dropped from DataSyncStatus while an empty
  // started_at is kept. Turning a plain member into an optional one therefore changes the text.
  for (const auto& [out, expected] : cases) EXPECT_EQ(out, expected);
}

// A store whose owner has no name stops the context file's writer midway; the text so far stays.
TEST(DataJsonWrite, CutContextEntryStays) {
  std::string out;
  // alias and endpoint come before owner in field order, so both are complete when the writer
  // reaches the number 3, finds no name for it and stops.
  auto r = json::append_json(out, DataStore{.alias = "a", .endpoint = "e", .owner = Owner{3}},
                             json::Layout::Pretty);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Invalid variant 3");
  // The key and its colon were already appended when the value failed, and nothing is rolled back
  // or closed. A caller that wants whole JSON or nothing must remember the old length and cut back
  // to it, or write into a string of its own.
  EXPECT_EQ(out, "{\n  \"alias\": \"a\",\n  \"endpoint\": \"e\",\n  \"owner\": ");
}

// ------------------------------------------------------------------------------------------------
// Reading

TEST(DataJsonRead, FamilyCases) {
  // Null means unset for optional fields and nested records, and is refused for plain strings,
  // booleans and maps. Enumerations read from the exact name or a known number. Unknown keys are
  // skipped with their whole value, so sshKeyPair with a capital P is dropped and leaves git
  // empty. The alternatives of a one-of share one slot: a second key after a filled slot is a
  // duplicate field even when its value is null, while a null that comes first leaves the slot
  // free.
  const struct {
    // Points to one instantiation of reread, so that records of different types can share the
    // table.
    std::string (*read)(std::string_view);
    // A field can be given in camelCase or snake_case, and both spellings fill the same place:
    // private_key followed by privateKey is a duplicate, reported under the camelCase name. A null
    // before it does not count, so doc_url null and then docUrl "d" reads as d. UserVolumeOpLock
    // is different: it ignores operation_id and keeps only operationId.
    const char* in;
    // Compact JSON on success, otherwise the reader's message. Counts may arrive as a number or a
    // decimal string and leave in the writer's form, so total "12" and transferred_bytes 1048576
    // both come out quoted, and qubits "5" comes out bare. A negative count is refused. In the
    // terms map a repeated locale is no error and the later one stays, so en ends up with url b.
    const char* out;
  } cases[] = {
      // data stores
      {reread<DataStore>, R"({"alias":"a","type":"UNKNOWN","owner":0,"endpoint":null})", R"({"alias":"a"})"},
      {reread<DataStore>, R"({"type":2,"owner":"norvalis"})", R"({"owner":"norvalis","type":"swift"})"},
      {reread<DataStore>, R"({"alias":null})", "invalid type: null, expected a string"},
      {reread<DataStore>, R"({"owner":"Norvalis"})",
       "unknown variant `Norvalis`, expected one of `UNKNOWN`, `norvalis`, `customer`"},
      {reread<DataStore>, R"({"owner":3})",
       R"(invalid value: integer `3`, expected expected one of: ["UNKNOWN", "norvalis", "customer"])"},
      {reread<DataStore>, R"({"type":"S3"})",
       "unknown variant `S3`, expected one of `UNKNOWN`, `git`, `swift`, `s3`"},
      {reread<DataStore>, R"({"credentials":{"git":{"sshKeyPair":{"privateKey":"k"}}}})",
       R"({"credentials":{"git":{}}})"},
      {reread<GitCredentials>, R"({"ssh_keypair":{"private_key":"k","privateKey":"k"}})",
       "duplicate field `privateKey`"},
      {reread<SshKeyPair>, R"({"privateKey":null,"public_key":""})", R"({"publicKey":""})"},
      {reread<S3Credentials>, R"({"secret_key":"a","secretKey":"b"})", "duplicate field `secretKey`"},
      {reread<HttpsBasicAuth>, R"({"password":null})", "invalid type: null, expected a string"},
      {reread<std::vector<DataStore>>, "[]", "[]"},
      {reread<std::vector<DataStore>>, R"([{"type":"git"},{"type":"Git"}])",
       "unknown variant `Git`, expected one of `UNKNOWN`, `git`, `swift`, `s3`"},
      // volumes: the pair and the flat keys are independent
      {reread<Volume>,
       R"({"dataStore":{"alias":"b"},"prefix":"p","volume_source":{"dataStore":{"alias":"a"}}})",
       R"({"volumeSource":{"dataStore":{"alias":"a"}},"prefix":"p","dataStore":{"alias":"b"}})"},
      {reread<Volume>, R"({"permission":"rw"})",
       "unknown variant `rw`, expected one of `UNKNOWN`, `RO`, `RW`, `RWD`"},
      {reread<Volume>, R"({"permission":2})", R"({"permission":"RW"})"},
      {reread<Volume>, R"({"cache":null})", "invalid type: null, expected a boolean"},
      {reread<VolumeSource>, R"({"dataStore":{},"publicGit":{}})", "duplicate field `publicGit`"},
      {reread<VolumeSource>, R"({"dataStore":null,"public_git":{"url":"g"}})",
       R"({"publicGit":{"url":"g"}})"},
      {reread<VolumeSource>, R"({"data_store":{},"dataStore":{}})", "duplicate field `dataStore`"},
      {reread<VolumeTarget>, R"({"targetDataStore":{},"target_data_store":{}})",
       "duplicate field `targetDataStore`"},
      {reread<StandaloneVolumeSource>, R"({"name":null})", "{}"},
      {reread<PublicGitVolumeSource>, R"({"url":null})", "invalid type: null, expected a string"},
      {reread<UserVolume>, R"({"operationId":"x","id":"v"})", R"({"id":"v"})"},
      {reread<UserVolumeOpLock>, R"({"operation_id":"x","operationId":"y"})", R"({"operationId":"y"})"},
      // data synchronisation
      {reread<DataSyncSpec>, R"({"appId":"a","jobId":null})", "duplicate field `jobId`"},
      {reread<DataSyncSpec>, R"({"appId":null,"job_id":"j","direction":2})",
       R"({"direction":"push","jobId":"j"})"},
      {reread<DataSyncSpec>, R"({"appId":5})", "invalid type: integer `5`, expected a string"},
      {reread<DataSyncSpec>, R"({"direction":"PUSH"})",
       "unknown variant `PUSH`, expected one of `UNKNOWN`, `pull`, `push`"},
      {reread<DataSyncSpec>, R"({"direction":3})",
       R"(invalid value: integer `3`, expected expected one of: ["UNKNOWN", "pull", "push"])"},
      {reread<DataSyncProgress>, R"({"total":"12","transferred_bytes":1048576,"state":5})",
       R"({"state":"INTERRUPTED","total":"12","transferredBytes":"1048576"})"},
      {reread<DataSyncStatus>, R"({"state":5})", R"({"state":"ERROR"})"},
      {reread<DataSyncProgress>, R"({"info":{"message":"x"}})", "invalid type: map, expected a string"},
      {reread<DataSyncStatus>, R"({"info":"x"})", R"(invalid type: string "x", expected struct ai.v1.Info)"},
      // images
      {reread<ImageVersion>, R"({"size":1234})", R"({"size":"1234"})"},
      {reread<ImageVersion>, R"({"size":"1234"})", R"({"size":"1234"})"},
      {reread<ImageVersion>, R"({"size":-1})", "data did not match any variant of untagged enum Content"},
      {reread<ImageVersion>, R"({"mirror_status":{},"mirrorStatus":{}})", "duplicate field `mirrorStatus`"},
      {reread<ImageMirrorStatus>, R"({"state":7})", R"({"state":"DELETED"})"},
      {reread<ImageMirrorStatus>, R"({"state":"deleted"})",
       "unknown variant `deleted`, expected one of `UNKNOWN`, `PENDING`, `RUNNING`, `DONE`, `FAILED`, "
       "`ERROR`, "
       "`DELETING`, `DELETED`"},
      {reread<Image>, R"({"partner":{"name":"p","extra":{"a":[1]}}})", R"({"partner":{"name":"p"}})"},
      {reread<Image>, R"({"logo_url":"a","logoUrl":"b"})", "duplicate field `logoUrl`"},
      // frameworks and QPU flavors
      {reread<Framework>, R"({"doc_url":null,"docUrl":"d"})", R"({"docUrl":"d"})"},
      {reread<Framework>, R"({"name":null})", "invalid type: null, expected a string"},
      {reread<QpuFlavor>, R"({"qubits":"5"})", R"({"qubits":5})"},
      {reread<QpuFlavor>, R"({"qubits":-1})", "data did not match any variant of untagged enum Content"},
      // partners
      {reread<Contract>, R"({"termsOfService":{"en":{"url":"a"},"en":{"url":"b"}},"signedAt":null})",
       R"({"termsOfService":{"en":{"url":"b"}}})"},
      {reread<Contract>, R"({"termsOfService":{"en":null}})",
       "invalid type: null, expected struct ai.v1.TermsOfServiceLocale"},
      {reread<Contract>, R"({"terms_of_service":null})", "invalid type: null, expected a map"},
      {reread<Partner>, R"({"contract":null,"uuid":"u"})", R"({"uuid":"u"})"},
      {reread<Partner>, R"({"uuid":null})", "invalid type: null, expected a string"},
      {reread<Partner>, R"({"projectUuid":"a","project_uuid":"b"})", "duplicate field `projectUuid`"},
      // registries and tokens
      {reread<Token>, R"({"spec":null,"id":"t"})", R"({"id":"t"})"},
      {reread<TokenStatus>, R"({"version":"3"})", R"({"version":3})"},
      {reread<TokenStatus>, R"({"version":-1})", "data did not match any variant of untagged enum Content"},
  };
  // The input is the label, since several rows expect the same message. Rows for DataSyncProgress
  // and DataSyncStatus are not interchangeable: state 5 is INTERRUPTED in the first and ERROR in
  // the second, and info is a string in the first but a record in the second.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.in), c.out) << c.in;
}

// These texts end up inside error messages, for example "expected struct ai.v1.Info" when a string
// arrives for a record. Acronyms are in capitals, HTTPSBasicAuth and QPUFlavor, unlike in the C++
// type names, and UserVolumeDescribe has no ai.v1 prefix.
TEST(DataJsonRead, ExpectingTexts) {
  // The first member is a reference, so the strings returned by the expecting functions must
  // outlive the table. The enumeration texts list the names in number order from 0, so s3 in
  // fourth place is 3. They begin with the word expected themselves, which is why the out-of-range
  // messages in the reading cases contain it twice.
  const std::pair<const std::string&, std::string_view> cases[] = {
      {json::struct_expecting<DataStore>(), "struct ai.v1.DataStore"},
      {json::struct_expecting<HttpsBasicAuth>(), "struct ai.v1.HTTPSBasicAuth"},
      {json::struct_expecting<SshKeyPair>(), "struct ai.v1.SSHKeyPair"},
      {json::struct_expecting<QpuFlavor>(), "struct ai.v1.QPUFlavor"},
      {json::struct_expecting<CreateQpuFlavor>(), "struct ai.v1.CreateQPUFlavor"},
      {json::struct_expecting<UpdateQpuFlavor>(), "struct ai.v1.UpdateQPUFlavor"},
      {json::struct_expecting<QpuFlavorCreateRequest>(), "struct ai.v1.QPUFlavorCreateRequest"},
      {json::struct_expecting<QpuFlavorSimpleRequest>(), "struct ai.v1.QPUFlavorSimpleRequest"},
      {json::struct_expecting<QpuFlavorUpdateRequest>(), "struct ai.v1.QPUFlavorUpdateRequest"},
      {json::struct_expecting<QpuFlavorList>(), "struct ai.v1.QPUFlavorList"},
      {json::struct_expecting<UserVolumeDescribe>(), "struct UserVolumeDescribe"},
      {json::enum_expecting<StoreType>(), R"(expected one of: ["UNKNOWN", "git", "swift", "s3"])"},
      {json::enum_expecting<Owner>(), R"(expected one of: ["UNKNOWN", "norvalis", "customer"])"},
      {json::enum_expecting<Permission>(), R"(expected one of: ["UNKNOWN", "RO", "RW", "RWD"])"},
      {json::enum_expecting<user_volume_op_lock_operation::UserVolumeOpLockOperation>(),
       R"(expected one of: ["UNKNOWN", "MoveToTrash", "TestUserVolumeOpLockX", "TestUserVolumeOpLockY"])"},
      {json::enum_expecting<Direction>(), R"(expected one of: ["UNKNOWN", "pull", "push"])"},
      {json::enum_expecting<SyncState>(),
       R"(expected one of: ["UNKNOWN", "QUEUED", "RUNNING", "DONE", "FAILED", "ERROR", "INTERRUPTED"])"},
      {json::enum_expecting<ProgressState>(),
       R"(expected one of: ["UNKNOWN", "QUEUED", "RUNNING", "DONE", "FAILED", "INTERRUPTED", "ERROR", )"
       R"("INVALID_CREDENTIALS", "FORBIDDEN", "NOT_FOUND", "TRANSIENT_ERROR", "UNKNOWN_ERROR"])"},
      {json::enum_expecting<MirrorState>(),
       R"(expected one of: ["UNKNOWN", "PENDING", "RUNNING", "DONE", "FAILED", "ERROR", "DELETING", "DELETED"])"},
      {json::enum_expecting<licensing_type::LicensingType>(),
       R"(expected one of: ["UNKNOWN", "PER_RESOURCE", "PER_REPLICA", "PER_APP"])"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
}

// ------------------------------------------------------------------------------------------------
// The display record of a user volume

TEST(UserVolumeDescribeRecord, BuiltFromTheVolumeSource) {
  namespace vs = volume_source;
  // A source can be absent in two ways: no VolumeSource at all, or one with no alternative chosen.
  // Both give no kind and no text, yet the display record keeps the source as it was, so the two
  // results still differ.
  const struct {
    std::optional<VolumeSource> source;
    // The alternative's name in its C++ spelling, such as PublicGit, and not the JSON key
    // publicGit.
    std::optional<std::string> kind;
    // For a data store this is the container, @, the alias in upper case, a slash and the prefix:
    // bucket, store and in/ give bucket@STORE/in/. The slash stays without a prefix, as in c@S/.
    // The two public sources show their url unchanged. A standalone volume gives name@standalone,
    // or just standalone when it has no name.
    std::optional<std::string> text;
  } cases[] = {
      {VolumeSource{vs::DataStore{{.alias = "store", .container = "bucket", .prefix = "in/"}}}, "DataStore",
       "bucket@STORE/in/"},
      {VolumeSource{vs::DataStore{{.alias = "s", .container = "c"}}}, "DataStore", "c@S/"},
      {VolumeSource{vs::PublicGit{{"https://g"}}}, "PublicGit", "https://g"},
      {VolumeSource{vs::PublicSwift{{"https://s"}}}, "PublicSwift", "https://s"},
      {VolumeSource{vs::Standalone{{"vol"}}}, "Standalone", "vol@standalone"},
      {VolumeSource{vs::Standalone{}}, "Standalone", "standalone"},
      {VolumeSource{}, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The flat source fields of the user volume are left unset, so kind and text can come only
    // from volume_source.
    auto d = zembu_grpc::UserVolumeDescribe::from(UserVolume{
        .cache = true, .created_at = "c", .updated_at = "u", .id = "v", .volume_source = c.source});
    // Comparing the whole record also catches a field that from failed to copy. The outer
    // parentheses stop the commas of the initialiser from splitting the macro's arguments.
    EXPECT_EQ(d, (zembu_grpc::UserVolumeDescribe{.id = "v",
                                                 .kind = c.kind,
                                                 .volume_source = c.source,
                                                 .volume_source_string = c.text,
                                                 .cache = true,
                                                 .created_at = "c",
                                                 .updated_at = "u"}));
  }
}

// Snake-case keys, every key every time, unset values as null.
TEST(UserVolumeDescribeRecord, EveryKeyEveryTime) {
  const zembu_grpc::UserVolumeDescribe bare{.id = "uv-1", .created_at = "2024-05-01T10:00:00Z"};
  // null marks the optional members without a value, while false and the empty string are the
  // defaults of plain members. The omission rules of the other records would leave only id and
  // created_at here.
  EXPECT_EQ(written(bare),
            R"({"id":"uv-1","kind":null,"volume_source":null,"volume_source_string":null,"cache":false,)"
            R"("created_at":"2024-05-01T10:00:00Z","updated_at":""})");
  // The empty string must be quoted, since a bare empty value would read as null, and the time is
  // quoted so that it stays a string.
  EXPECT_EQ(yaml::to_yaml(bare).value(),
            "id: uv-1\n"
            "kind: null\n"
            "volume_source: null\n"
            "volume_source_string: null\n"
            "cache: false\n"
            "created_at: '2024-05-01T10:00:00Z'\n"
            "updated_at: ''\n");
  const auto full = zembu_grpc::UserVolumeDescribe::from(
      UserVolume{.cache = true,
                 .created_at = "c",
                 .updated_at = "u",
                 .id = "uv-1",
                 .volume_source = VolumeSource{volume_source::DataStore{{.alias = "st", .container = "b"}}}});
  // Two key styles meet here. The display record writes snake_case keys, while the nested source
  // keeps the form of its own type: camelCase dataStore, with unset members such as the prefix
  // left out. Writing every key is a rule of the outer record only and is not passed down.
  EXPECT_EQ(written(full),
            R"({"id":"uv-1","kind":"DataStore","volume_source":{"dataStore":{"alias":"st","container":"b"}},)"
            R"("volume_source_string":"b@ST/","cache":true,"created_at":"c","updated_at":"u"})");
}

}  // namespace
}  // namespace zembu_grpc::testing
