// The notebook records of the REST interface: read strictly from the platform's answers, written
// back compactly with every key, and the patch body with its nine keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu_common/model/notebook.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

#include "notebook_fixture.hpp"

namespace zembu_common::model::notebook {
namespace {

namespace json = zembu_grpc::json;
namespace yaml = zembu_grpc::yaml;
using testing::at;

// One notebook answer, written compactly on one line so that error columns are easy to follow.
const std::string kEnv = R"({"frameworkId":"pytorch","frameworkVersion":"2.1","editorId":"jupyterlab"})";
// These texts are built from one another during static initialization, which runs from top to
// bottom within a source file, so kEnv must stay above kSpec, and kSpec and kStatus above
// kNotebook. Their lengths also fix the error columns expected below: adding one character here
// shifts the columns of errors found further along the line.
const std::string kSpec =
    R"({"name":"exp","labels":{"team":"ml"},"resources":{"cpu":4,"flavor":"ai1-1-gpu","gpu":1,)"
    R"("memory":"8589934592"},"volumes":[{"mountPath":"/workspace/data","permission":"RW","container":"data"}],)"
    R"("unsecureHttp":false,"env":)" +
    kEnv +
    R"(,"envVars":[{"name":"A","value":"1"}],"sshPublicKeys":["ssh-ed25519 AAA"],"timeoutAutoRestart":true,)"
    R"("quantumResources":{"qpuFlavorId":"qpu-1"}})";
// Not the form the writer produces: lastStartedAt has the fraction .5, which is written back as
// .500. That is why the written form has a golden text of its own further down.
const std::string kStatus =
    R"({"lastTransitionDate":"2024-05-06T07:10:00Z","info":{"message":"Notebook is running"},"state":"RUNNING",)"
    R"("duration":120,"url":"https://nb.example","grpcAddress":"nb.example:443","infoUrl":null,)"
    R"("monitoringUrl":"https://monitor.example","sshUrl":null,"lastStartedAt":"2024-05-06T07:09:00.5Z",)"
    R"("lastStoppedAt":null,"dataSync":[],"workspace":{"storageFree":2147483648,"storageUsed":1073741824},)"
    R"("lastJobStatus":{"state":"RUNNING"},"volumes":[{"id":"v-1","mountPath":"/workspace/data"}]})";
// createdAt has a +02:00 offset on purpose. It is the same instant as the fixture's 07:08:09Z, so
// reading this text also proves that dates compare equal after conversion.
const std::string kNotebook = R"({"id":"nb-1","createdAt":"2024-05-06T09:08:09+02:00",)"
                              R"("updatedAt":"2024-05-06T07:08:09.000001Z","user":"ana","spec":)" +
                              kSpec + R"(,"status":)" + kStatus + "}";

/// The record kNotebook describes.
Notebook sample() {
  // Builds a fresh record on each call, so a caller may change its copy without affecting other
  // cases.
  return testing::sample_notebook();
}

/// `text` with its one occurrence of `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The search text must be long enough to match a single place. The state, for instance, is
  // replaced together with its trailing comma, because lastJobStatus holds the same key and value
  // followed by a brace.
  const auto at = text.find(from);
  // EXPECT rather than ASSERT, since the fatal macros return without a value and so do not compile
  // in a function that returns a string.
  EXPECT_NE(at, std::string::npos) << from;
  // If nothing was found, at + 1 wraps round from npos to 0 and the second search fails as well,
  // so a missing text is reported once, by the check above, and not also as a duplicate.
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " occurs twice";
  // Without this guard, replace would throw std::out_of_range for npos. A text that was not found
  // comes back unchanged, after the failure has been recorded.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

/// What a read gives: the reader's error text, or the sample record changed by a function.
using Expected = std::variant<std::string, std::function<void(Notebook&)>>;

// One input with its outcome. `text` is a complete JSON document, usually kNotebook with one spot
// altered, and `what` labels the row in failure messages.
struct ReadCase {
  const char* what;
  std::string text;
  // The initializer picks the alternative: a string literal becomes the error text, and a lambda
  // taking Notebook& becomes the change to apply.
  Expected expected;
};

// Reads the text and takes one of two paths, depending on which alternative `expected` holds. The
// fatal assertions leave just this function, so the remaining rows still run after a failure.
void check(const ReadCase& c) {
  // Adds the row's label to failures raised below, which would otherwise all point at the same
  // lines.
  SCOPED_TRACE(c.what);
  auto read = json::from_json<Notebook>(c.text);
  if (const auto* error = std::get_if<std::string>(&c.expected)) {
    // When the read succeeds against expectation, the message shows the record that came out. The
    // assertion also has to stand before read.error(), which is undefined on an expected that
    // holds a value.
    ASSERT_FALSE(read) << json::to_json(*read).value();
    EXPECT_EQ(read.error().text(), *error);
  } else {
    ASSERT_TRUE(read) << read.error().text();
    // The function edits a full sample and the whole record is compared, so a row states its
    // differences alone while side effects on other fields are still caught.
    Notebook expected = sample();
    // Index 1 is certain to be held here, as the variant has two alternatives and the string was
    // ruled out above.
    std::get<1>(c.expected)(expected);
    EXPECT_EQ(*read, expected);
  }
}

TEST(NotebookJson, ReadsTheAnswerAndRefusesWhatDoesNotFit) {
  // For inputs that differ as text but must give the unchanged sample, such as the array form or
  // answers with extra keys.
  const auto same = [](Notebook&) {};
  // The columns can be checked by counting. kNotebook is 1040 characters long and a missing key is
  // reported at the closing brace of its object, so dropping the 13 characters of the user entry
  // gives 1027, and created_at, one longer than createdAt, gives 1041. In the array form values go
  // by position: too few fail at the closing bracket with a length error, while a seventh value is
  // itself the error position, as trailing characters at column 984.
  const ReadCase cases[] = {
      {"the whole answer", kNotebook, same},
      {"a six-value array",
       "[\"nb-1\",\"2024-05-06T07:08:09Z\",\"2024-05-06T07:08:09.000001Z\",\"ana\"," + kSpec + "," + kStatus +
           "]",
       same},
      {"a five-value array", R"(["nb-1","2024-05-06T07:08:09Z","2024-05-06T07:08:09Z","ana",)" + kSpec + "]",
       "invalid length 5, expected struct Notebook with 6 elements at line 1 column 496"},
      {"a seven-value array",
       "[\"nb-1\",\"2024-05-06T07:08:09Z\",\"2024-05-06T07:08:09.000001Z\",\"ana\"," + kSpec + "," + kStatus +
           ",1]",
       "trailing characters at line 1 column 984"},
      {"null", "null", "invalid type: null, expected struct Notebook at line 1 column 4"},
      {"a text", R"("nb-1")", "invalid type: string \"nb-1\", expected struct Notebook at line 1 column 6"},

      // Missing keys: the first one in declaration order is named.
      {"no user", replaced(kNotebook, R"("user":"ana",)", ""), "missing field `user` at line 1 column 1027"},
      {"neither createdAt nor spec",
       replaced(replaced(kNotebook, R"("createdAt":"2024-05-06T09:08:09+02:00",)", ""),
                R"("spec":)" + kSpec + ",", ""),
       "missing field `createdAt` at line 1 column 557"},
      {"snake case is another key", replaced(kNotebook, R"("createdAt")", R"("created_at")"),
       "missing field `createdAt` at line 1 column 1041"},
      {"a spec without volumes",
       replaced(kNotebook,
                R"("volumes":[{"mountPath":"/workspace/data","permission":"RW","container":"data"}],)", ""),
       "missing field `volumes` at line 1 column 469"},
      {"an env without editor", replaced(kNotebook, R"(,"editorId":"jupyterlab")", ""),
       "missing field `editorId` at line 1 column 383"},
      {"a status without workspace",
       replaced(kNotebook, R"("workspace":{"storageFree":2147483648,"storageUsed":1073741824},)", ""),
       "missing field `workspace` at line 1 column 975"},

      // Keys that may be absent, and nulls.
      {"no labels, SSH keys or data syncs",
       replaced(replaced(replaced(kNotebook, R"("labels":{"team":"ml"},)", ""),
                         R"(,"sshPublicKeys":["ssh-ed25519 AAA"])", ""),
                R"("dataSync":[],)", ""),
       [](Notebook& n) {
         // Absent labels and SSH keys read as empty collections. Dropping dataSync needs no change
         // here, because the sample has no data syncs. The rows that follow show that null is not
         // a substitute for absence with these three keys.
         n.spec.labels.clear();
         n.spec.ssh_public_keys.clear();
       }},
      {"labels null", replaced(kNotebook, R"({"team":"ml"})", "null"),
       "invalid type: null, expected a map at line 1 column 142"},
      {"SSH keys null", replaced(kNotebook, R"(["ssh-ed25519 AAA"])", "null"),
       "invalid type: null, expected a sequence at line 1 column 465"},
      {"data syncs null", replaced(kNotebook, R"("dataSync":[])", R"("dataSync":null)"),
       "invalid type: null, expected a sequence at line 1 column 885"},
      {"optional values null",
       replaced(replaced(replaced(replaced(replaced(kNotebook, R"("name":"exp")", R"("name":null)"),
                                           R"({"qpuFlavorId":"qpu-1"})", "null"),
                                  R"("frameworkVersion":"2.1")", R"("frameworkVersion":null)"),
                         R"("url":"https://nb.example")", R"("url":null)"),
                R"("lastStartedAt":"2024-05-06T07:09:00.5Z")", R"("lastStartedAt":null)"),
       [](Notebook& n) {
         // For these fields null is accepted and leaves the optional unset, unlike the collections
         // above. The five lie at three levels, in the spec, its env and the status, so a nested
         // record has to follow the rule too.
         n.spec.name.reset();
         n.spec.quantum_resources.reset();
         n.spec.env.framework_version.reset();
         n.status.url.reset();
         n.status.last_started_at.reset();
       }},
      {"optional values absent",
       replaced(replaced(kNotebook, R"("name":"exp",)", ""), R"(,"quantumResources":{"qpuFlavorId":"qpu-1"})",
                ""),
       [](Notebook& n) {
         // Leaving the key out gives the same record as null did in the row above, so a reader of
         // the record cannot tell the two apart.
         n.spec.name.reset();
         n.spec.quantum_resources.reset();
       }},
      {"an empty URL is a URL", replaced(kNotebook, R"("https://nb.example")", R"("")"),
       [](Notebook& n) { n.status.url = ""; }},
      {"a state null", replaced(kNotebook, R"("state":"RUNNING",)", R"("state":null,)"),
       "invalid type: null, expected a string at line 1 column 658"},
      {"a state the client does not know",
       replaced(kNotebook, R"("state":"RUNNING",)", R"("state":"HIBERNATING",)"),
       [](Notebook& n) { n.status.state = "HIBERNATING"; }},

      // Unknown and repeated keys.
      {"extra keys at every level",
       replaced(replaced(replaced(kNotebook, R"({"id":"nb-1",)", R"({"id":"nb-1","x":{"y":[1,null]},)"),
                         R"({"frameworkId")", R"({"extra":true,"frameworkId")"),
                R"({"storageFree")", R"({"storage_used":"x","storageFree")"),
       same},
      {"a key twice", replaced(kNotebook, R"("user":"ana",)", R"("user":"ana","user":"bob",)"),
       "duplicate field `user` at line 1 column 114"},
      {"a key twice after null", replaced(kNotebook, R"("name":"exp",)", R"("name":null,"name":"exp",)"),
       "duplicate field `name` at line 1 column 134"},

      // Numbers.
      {"the largest duration", replaced(kNotebook, R"("duration":120)", R"("duration":4294967295)"),
       [](Notebook& n) { n.status.duration = 4294967295; }},
      {"a duration too large", replaced(kNotebook, R"("duration":120)", R"("duration":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 685"},
      {"a negative duration", replaced(kNotebook, R"("duration":120)", R"("duration":-1)"),
       "invalid value: integer `-1`, expected u32 at line 1 column 677"},
      {"a duration with a fraction", replaced(kNotebook, R"("duration":120)", R"("duration":1.0)"),
       "invalid type: floating point `1.0`, expected u32 at line 1 column 678"},
      {"a duration with an exponent", replaced(kNotebook, R"("duration":120)", R"("duration":1e2)"),
       "invalid type: floating point `100.0`, expected u32 at line 1 column 678"},
      {"a duration as text", replaced(kNotebook, R"("duration":120)", R"("duration":"120")"),
       "invalid type: string \"120\", expected u32 at line 1 column 680"},
      {"the largest storage",
       replaced(kNotebook, R"("storageUsed":1073741824)", R"("storageUsed":18446744073709551615)"),
       [](Notebook& n) { n.status.workspace.storage_used = 18446744073709551615u; }},
      {"storage with a fraction", replaced(kNotebook, R"("storageUsed":1073741824)", R"("storageUsed":1.0)"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 939"},
      {"a short workspace array",
       replaced(kNotebook, R"({"storageFree":2147483648,"storageUsed":1073741824})", "[2147483648]"),
       "invalid length 1, expected struct NotebookWorkspace with 2 elements at line 1 column 908"},

      // Dates.
      {"a date as a number", replaced(kNotebook, R"("2024-05-06T09:08:09+02:00")", "1714979289"),
       "invalid type: integer `1714979289`, expected an RFC 3339 date and time at line 1 column 35"},
      {"a date without time", replaced(kNotebook, R"("2024-05-06T09:08:09+02:00")", R"("2024-05-06")"),
       "invalid value: string \"2024-05-06\", expected an RFC 3339 date and time at line 1 column "
       "37"},

      // Embedded messages are read by their own readers; their failure fails the notebook.
      {"a bad resource", replaced(kNotebook, R"("cpu":4)", R"("cpu":"four")"),
       "invalid digit found in string at line 1 column 177"},
      {"a bad volume permission", replaced(kNotebook, R"("permission":"RW")", R"("permission":"RWX")"),
       "unknown variant `RWX`, expected one of `UNKNOWN`, `RO`, `RW`, `RWD` at line 1 column 285"},
  };
  // Each row is parsed on its own and no state passes between them, so rows can be added or moved
  // freely.
  for (const auto& c : cases) check(c);
}

// Covers both containers a notebook list can arrive in, a page with metadata and a bare array. A
// single bad entry must give an error for the whole, not a shorter list.
TEST(NotebookJson, AListFailsAsAWholeWhenOneNotebookDoes) {
  const std::string page = R"({"items":[)" + kNotebook + "," + kNotebook +
                           R"(],"metadata":{"currentPage":1,"pageCount":1,"total":2,"links":{}}})";
  auto read = json::from_json<utils::Page<Notebook>>(page);
  ASSERT_TRUE(read) << read.error().text();
  // Comparing with two samples checks the content and order of the items and not merely their
  // number.
  EXPECT_EQ(read->items, (std::vector<Notebook>{sample(), sample()}));

  auto list = json::from_json<std::vector<Notebook>>("[" + kNotebook + "," + kNotebook + "]");
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->size(), 2u);
  // The first notebook is intact and the second lacks its user, so the failure comes after one
  // entry has already been read successfully.
  const std::string broken = "[" + kNotebook + "," + replaced(kNotebook, R"("user":"ana",)", "") + "]";
  auto failed = json::from_json<std::vector<Notebook>>(broken);
  ASSERT_FALSE(failed);
  // The position refers to the whole list: the bracket, 1040 characters of the first notebook, a
  // comma and 1027 of the second add up to 2069.
  EXPECT_EQ(failed.error().text(), "missing field `user` at line 1 column 2069");
}

// The golden forms. The protocol messages inside keep their own form: 64-bit integers as text,
// defaults left out, enumerations by name.
const std::string kNotebookWritten =
    R"({"id":"nb-1","createdAt":"2024-05-06T07:08:09Z","updatedAt":"2024-05-06T07:08:09.000001Z","user":"ana",)"
    R"("spec":{"name":"exp","labels":{"team":"ml"},"resources":{"cpu":4,"flavor":"ai1-1-gpu","gpu":1,)"
    R"("memory":"8589934592"},"volumes":[{"mountPath":"/workspace/data","permission":"RW","container":"data"}],)"
    R"("unsecureHttp":false,"env":{"frameworkId":"pytorch","frameworkVersion":"2.1","editorId":"jupyterlab"},)"
    R"("envVars":[{"name":"A","value":"1"}],"sshPublicKeys":["ssh-ed25519 AAA"],"timeoutAutoRestart":true,)"
    R"("quantumResources":{"qpuFlavorId":"qpu-1"}},)"
    R"("status":{"lastTransitionDate":"2024-05-06T07:10:00Z","info":{"message":"Notebook is running"},)"
    R"("state":"RUNNING","duration":120,"url":"https://nb.example","grpcAddress":"nb.example:443",)"
    R"("infoUrl":null,"monitoringUrl":"https://monitor.example","sshUrl":null,)"
    R"("lastStartedAt":"2024-05-06T07:09:00.500Z","lastStoppedAt":null,"dataSync":[],)"
    R"("workspace":{"storageFree":2147483648,"storageUsed":1073741824},"lastJobStatus":{"state":"RUNNING"},)"
    R"("volumes":[{"id":"v-1","mountPath":"/workspace/data"}]}})";

// The text begins right after the opening parenthesis and ends with a newline, both of which count
// in the comparison. Texts that YAML could take for another type stand in single quotes, such as
// dates, '2.1' and '1'. memory is quoted because its JSON form is a text, while storageFree is a
// plain number. List items start at the indentation of their key, and an empty list is written as
// [].
const std::string kNotebookYaml = R"(id: nb-1
createdAt: '2024-05-06T07:08:09Z'
updatedAt: '2024-05-06T07:08:09.000001Z'
user: ana
spec:
  name: exp
  labels:
    team: ml
  resources:
    cpu: 4
    flavor: ai1-1-gpu
    gpu: 1
    memory: '8589934592'
  volumes:
  - mountPath: /workspace/data
    permission: RW
    container: data
  unsecureHttp: false
  env:
    frameworkId: pytorch
    frameworkVersion: '2.1'
    editorId: jupyterlab
  envVars:
  - name: A
    value: '1'
  sshPublicKeys:
  - ssh-ed25519 AAA
  timeoutAutoRestart: true
  quantumResources:
    qpuFlavorId: qpu-1
status:
  lastTransitionDate: '2024-05-06T07:10:00Z'
  info:
    message: Notebook is running
  state: RUNNING
  duration: 120
  url: https://nb.example
  grpcAddress: nb.example:443
  infoUrl: null
  monitoringUrl: https://monitor.example
  sshUrl: null
  lastStartedAt: '2024-05-06T07:09:00.500Z'
  lastStoppedAt: null
  dataSync: []
  workspace:
    storageFree: 2147483648
    storageUsed: 1073741824
  lastJobStatus:
    state: RUNNING
  volumes:
  - id: v-1
    mountPath: /workspace/data
)";

// Compares whole texts, so key order, spacing and the nulls of unset optionals are all pinned, and
// a new field in the record has to be added to both golden texts.
TEST(NotebookJson, WrittenCompactlyWithEveryKey) {
  EXPECT_EQ(json::to_json(sample()).value(), kNotebookWritten);
  // Closes the circle: what the writer produced must read back as the same record, including the
  // dates whose spelling changed on the way.
  EXPECT_EQ(json::from_json<Notebook>(kNotebookWritten).value(), sample());

  EXPECT_EQ(yaml::to_yaml(sample()).value(), kNotebookYaml);
}

// Empties what can be emptied and then looks at which keys survive. Unset optionals stay as null
// and empty labels as {}, but sshPublicKeys disappears from between envVars and
// timeoutAutoRestart. The reader takes the missing key as an empty list, so nothing is lost by it.
TEST(NotebookJson, SpecBodyLeavesOutAnEmptyKeyListOnly) {
  NotebookSpec spec = sample().spec;
  spec.labels.clear();
  spec.ssh_public_keys.clear();
  spec.name.reset();
  spec.env.framework_version.reset();
  spec.quantum_resources.reset();
  EXPECT_EQ(
      json::to_json(spec).value(),
      R"({"name":null,"labels":{},"resources":{"cpu":4,"flavor":"ai1-1-gpu","gpu":1,"memory":"8589934592"},)"
      R"("volumes":[{"mountPath":"/workspace/data","permission":"RW","container":"data"}],"unsecureHttp":false,)"
      R"("env":{"frameworkId":"pytorch","frameworkVersion":null,"editorId":"jupyterlab"},)"
      R"("envVars":[{"name":"A","value":"1"}],"timeoutAutoRestart":true,"quantumResources":null})");

  // With one key in the list the entry returns at its declared place. The search text includes
  // both neighbours, so a key written elsewhere in the body would fail the test.
  spec.ssh_public_keys = {"ssh-ed25519 AAA"};
  EXPECT_NE(json::to_json(spec).value().find(R"("envVars":[{"name":"A","value":"1"}],)"
                                             R"("sshPublicKeys":["ssh-ed25519 AAA"],"timeoutAutoRestart")"),
            std::string::npos);

  // A spec with little more than its env set shows the defaults: the untouched resources message
  // shrinks to {}, while empty labels, volumes and envVars keep their keys. The empty SSH key list
  // is left out in YAML as it is in JSON.
  EXPECT_EQ(yaml::to_yaml(NotebookSpec{.env = {.framework_id = "pytorch", .editor_id = "vscode"}}).value(),
            R"(name: null
labels: {}
resources: {}
volumes: []
unsecureHttp: false
env:
  frameworkId: pytorch
  frameworkVersion: null
  editorId: vscode
envVars: []
timeoutAutoRestart: false
quantumResources: null
)");
}

// Follows the patch body from fully unset to fully set. An unset field is written as null, so the
// nine keys are there in both cases and in the same order, which differs from that of the spec:
// unsecureHttp comes second and frameworkVersion last.
TEST(NotebookJson, UpdateBodyAlwaysHasItsNineKeys) {
  namespace v1 = zembu_grpc::ai::v1;
  EXPECT_EQ(
      json::to_json(NotebookUpdate{}).value(),
      R"({"name":null,"unsecureHttp":null,"labels":null,"resources":null,"volumes":null,)"
      R"("sshPublicKeys":null,"timeoutAutoRestart":null,"quantumResources":null,"frameworkVersion":null})");
  // Empty is not absent: an empty map removes every label, an empty list every key.
  EXPECT_EQ(
      json::to_json(NotebookUpdate{.labels = {{}}, .ssh_public_keys = {{}}}).value(),
      R"({"name":null,"unsecureHttp":null,"labels":{},"resources":null,"volumes":null,)"
      R"("sshPublicKeys":[],"timeoutAutoRestart":null,"quantumResources":null,"frameworkVersion":null})");

  // The nested braces matter. The outer pair makes the optional hold a value, the next one builds
  // the map or list, and the innermost makes an entry. A lone {} would leave the optional unset
  // and be written as null instead of an empty collection.
  const NotebookUpdate full{.name = "renamed",
                            .unsecure_http = true,
                            .labels = {{{"team", "ml"}}},
                            .resources = v1::Resources{.cpu = 2, .flavor = "ai1-1-cpu"},
                            .volumes = {{{.mount_path = "/data", .container = "c"}}},
                            .ssh_public_keys = {{"ssh-ed25519 AAA", "ssh-rsa BBB"}},
                            .timeout_auto_restart = false,
                            .quantum_resources = v1::QuantumResources{},
                            .framework_version = "2.2"};
  // A value equal to its type's default still appears when it was set: timeoutAutoRestart is false
  // and quantumResources is {}, where unset ones would be null. Inside a protocol message the
  // opposite holds, so the volume is written without the permission it was not given.
  EXPECT_EQ(
      json::to_json(full).value(),
      R"({"name":"renamed","unsecureHttp":true,"labels":{"team":"ml"},"resources":{"cpu":2,"flavor":"ai1-1-cpu"},)"
      R"("volumes":[{"mountPath":"/data","container":"c"}],"sshPublicKeys":["ssh-ed25519 AAA","ssh-rsa BBB"],)"
      R"("timeoutAutoRestart":false,"quantumResources":{},"frameworkVersion":"2.2"})");
  // The same record in YAML. The version is quoted to remain a text, the boolean is not, and the
  // empty message is written as {}.
  EXPECT_EQ(yaml::to_yaml(full).value(), R"(name: renamed
unsecureHttp: true
labels:
  team: ml
resources:
  cpu: 2
  flavor: ai1-1-cpu
volumes:
- mountPath: /data
  container: c
sshPublicKeys:
- ssh-ed25519 AAA
- ssh-rsa BBB
timeoutAutoRestart: false
quantumResources: {}
frameworkVersion: '2.2'
)");
  // Unset fields are spelled null in YAML too, so both forms tell unset from empty.
  EXPECT_EQ(yaml::to_yaml(NotebookUpdate{}).value(), R"(name: null
unsecureHttp: null
labels: null
resources: null
volumes: null
sshPublicKeys: null
timeoutAutoRestart: null
quantumResources: null
frameworkVersion: null
)");

  // The debug text uses the C++ field names and marks the same distinction as None against Some:
  // labels set to an empty map show as Some({}), and untouched fields as None.
  EXPECT_EQ(
      zembu_grpc::debug_text(NotebookUpdate{.labels = {{}}, .ssh_public_keys = {{"k"}}}),
      "NotebookUpdate { name: None, unsecure_http: None, labels: Some({}), resources: None, volumes: None, "
      "ssh_public_keys: Some([\"k\"]), timeout_auto_restart: None, quantum_resources: None, "
      "framework_version: None }");

  // A message that has no JSON form fails the body, so that no request goes out.
  NotebookUpdate bad{.volumes = {{{.permission = v1::volume_permission::VolumePermission{9}}}}};
  // The enumeration is written by name, and 9 matches none of UNKNOWN, RO, RW and RWD. The failure
  // has to travel from the volume, through the list and the optional, up to the result of the
  // whole body.
  auto body = json::to_json(bad);
  // Needed before body.error(), which may be called only when the expected holds an error.
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text(), "Invalid variant 9");
}

}  // namespace
}  // namespace zembu_common::model::notebook
