// The notebook views: column keys, headings, cells, the default table and the description, with
// the age read against the real clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <descriptor/describe.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <view_testing.hpp>
#include <zembu_common/model/notebook.hpp>

#include "notebook_fixture.hpp"

namespace zembu_common::model::notebook {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using testing::at;
using utils::DateTime;
using zembu_grpc::testing::description;
using zembu_grpc::testing::heading;
using zembu_grpc::testing::shape;
using Keys = std::vector<std::string>;

// The escape pair wraps the word alone: 38;5;10 selects foreground colour 10 of the 256-colour
// palette and 39 restores the default foreground. The cell, table and description tests share
// these two strings, so a changed state colour is edited here, except in the literals of the
// default table and the UNKNOWN job state.
constexpr std::string_view kRunning = "\x1b[38;5;10mRUNNING\x1b[39m";
constexpr std::string_view kStopped = "\x1b[38;5;12mSTOPPED\x1b[39m";

/// The instant `ago` before the current time (negative: after it).
DateTime ago(std::chrono::seconds ago) {
  // Each call reads the clock again, so two notebooks built one after the other get slightly
  // different instants. Tests that print a date rather than an age therefore replace the value
  // with a fixed one.
  return {std::chrono::system_clock::now() - ago};
}

/// The sample notebook created two hours ago, with two SSH keys and a variable set twice.
Notebook full() {
  // Fields not overridden below come from the shared fixture, so a change there shows up in the
  // expected cells, table and description of this file.
  Notebook notebook = testing::sample_notebook();
  // The extra 30 seconds put the age just past the two-hour mark, so the expected "2h" does not
  // hang on an exact boundary while the test runs.
  notebook.created_at = ago(std::chrono::hours(2) + std::chrono::seconds(30));
  // The order and the repeated B matter: the description must print A before B and keep the later
  // value, so these three entries become "A: 1" and "B: 3".
  notebook.spec.env_vars = {{"B", "2"}, {"A", "1"}, {"B", "3"}};
  // Appended rather than assigned, so the fixture's own key stays first and both the joined cell
  // and the described list have two entries in a known order.
  notebook.spec.ssh_public_keys.push_back("ssh-rsa BBB");
  return notebook;
}

/// A stopped notebook without name, version, links, QPU flavor or lists, created ahead of the
/// local clock.
Notebook bare() {
  // Members not named here keep their defaults, and that is what the "~", empty and zero
  // expectations rely on. The creation date one hour ahead gives a negative age, which must be
  // shown as "0s".
  return {.id = "nb-2",
          .created_at = ago(-std::chrono::hours(1)),
          .updated_at = at("2024-05-06T07:08:09Z"),
          .user = "bob",
          .spec = {.env = {.framework_id = "tensorflow", .editor_id = "vscode"}},
          .status = {.state = "STOPPED"}};
}

// Every column key of a notebook, as the command line offers them.
const Keys kNotebookHeaders = {"id",
                               "created_at",
                               "updated_at",
                               "user",
                               "spec.name",
                               "spec.resources.cpu",
                               "spec.resources.ephemeral_storage",
                               "spec.resources.flavor",
                               "spec.resources.gpu",
                               "spec.resources.gpu_brand",
                               "spec.resources.gpu_memory",
                               "spec.resources.gpu_model",
                               "spec.resources.memory",
                               "spec.resources.private_network",
                               "spec.resources.public_network",
                               "spec.resources.flavor_count",
                               "spec.volumes",
                               "spec.unsecure_http",
                               "spec.env.framework_id",
                               "spec.env.framework_version",
                               "spec.env.editor_id",
                               "spec.ssh_public_keys",
                               "spec.timeout_auto_restart",
                               "spec.quantum_resources.qpu_flavor_id",
                               "status.last_transition_date",
                               "status.info.arguments",
                               "status.info.code",
                               "status.info.message",
                               "status.state",
                               "status.duration",
                               "status.url",
                               "status.grpc_address",
                               "status.info_url",
                               "status.monitoring_url",
                               "status.ssh_url",
                               "status.last_started_at",
                               "status.last_stopped_at",
                               "status.data_sync",
                               "status.workspace.storage_free",
                               "status.workspace.storage_used",
                               "status.last_job_status.data_sync",
                               "status.last_job_status.duration",
                               "status.last_job_status.exit_code",
                               "status.last_job_status.external_ip",
                               "status.last_job_status.finalized_at",
                               "status.last_job_status.history",
                               "status.last_job_status.info.arguments",
                               "status.last_job_status.info.code",
                               "status.last_job_status.info.message",
                               "status.last_job_status.info_url",
                               "status.last_job_status.initializing_at",
                               "status.last_job_status.ip",
                               "status.last_job_status.last_transition_date",
                               "status.last_job_status.monitoring_url",
                               "status.last_job_status.queued_at",
                               "status.last_job_status.ssh_url",
                               "status.last_job_status.started_at",
                               "status.last_job_status.state",
                               "status.last_job_status.stopped_at",
                               "status.last_job_status.timeout_at",
                               "status.last_job_status.url",
                               "status.last_job_status.volumes",
                               "status.last_job_status.grpc_address",
                               "status.last_job_status.deleted",
                               "status.last_job_status.node_name",
                               "status.last_job_status.node_gpu_ids",
                               "status.volumes",
                               "age"};

TEST(NotebookViews, KeysDefaultColumnsAndWidths) {
  // The notebook holds only the spec's default columns; the spec's own keys add its two maps.
  Keys spec_defaults, status_keys;
  // The expected keys of the nested types are derived from the one list above, by cutting the 5
  // characters of "spec." or the 7 of "status.". For example "spec.env.editor_id" becomes
  // "env.editor_id", while "id" and "age" go to neither list.
  for (const auto& key : kNotebookHeaders) {
    if (key.starts_with("spec.")) spec_defaults.push_back(key.substr(5));
    if (key.starts_with("status.")) status_keys.push_back(key.substr(7));
  }
  Keys spec_keys = spec_defaults;
  // Position 1 is right after "name", the first spec key in the list. The list must not be empty
  // here, or begin() + 1 would point past its end.
  spec_keys.insert(spec_keys.begin() + 1, "labels");
  // The new key goes directly after "env.editor_id". That key must stay in the list: if the search
  // failed it would return the end iterator, and adding one to it is undefined.
  spec_keys.insert(std::ranges::find(spec_keys, "env.editor_id") + 1, "env_vars");

  // A shape holds all the keys, the default ones and a width. The width equals the longest label
  // of the description with its colon: "Created At:" has 11 characters, so in the description test
  // each top-level value starts 12 characters in, after one space.
  EXPECT_EQ(shape<Notebook>(),
            (zembu_grpc::testing::Shape{kNotebookHeaders,
                                        {"id", "spec.name", "status.state", "age", "spec.env.framework_id",
                                         "spec.env.framework_version", "spec.env.editor_id", "status.url"},
                                        11}));
  // Here the two key lists differ: labels and env_vars can be asked for by name but are not
  // default columns. The width 21 is the length of "Timeout Auto Restart:".
  EXPECT_EQ(shape<NotebookSpec>(), (zembu_grpc::testing::Shape{spec_keys, spec_defaults, 21}));
  // Status has no such extra keys, so the same list is expected twice. Its longest label, "Last
  // Transition Date:", also has 21 characters.
  EXPECT_EQ(shape<NotebookStatus>(), (zembu_grpc::testing::Shape{status_keys, status_keys, 21}));
  // The width 18 comes from "Framework Version:", the longest of the three labels.
  EXPECT_EQ(shape<NotebookEnv>(),
            (zembu_grpc::testing::Shape{{"framework_id", "framework_version", "editor_id"},
                                        {"framework_id", "framework_version", "editor_id"},
                                        18}));
  // The workspace itself keeps two separate columns, free before used, which the cell test reads
  // as raw byte counts.
  EXPECT_EQ(descriptor::headers<NotebookWorkspace>(), (Keys{"storage_free", "storage_used"}));
  EXPECT_EQ(descriptor::default_headers<NotebookWorkspace>(), (Keys{"storage_free", "storage_used"}));
  // The type used for describing a workspace folds both numbers into a single "storage" field,
  // hence one key and the width 8 of "Storage:".
  EXPECT_EQ(shape<NotebookWorkspaceDescribe>(), (zembu_grpc::testing::Shape{{"storage"}, {"storage"}, 8}));
}

TEST(NotebookViews, CommandLineLists) {
  EXPECT_EQ(NOTEBOOK_HEADERS_VEC(), kNotebookHeaders);
  // A fatal check, because the loop below indexes both lists with the same counter and would read
  // out of bounds if the first were shorter.
  ASSERT_EQ(NOTEBOOK_HEADERS().size(), kNotebookHeaders.size());
  for (std::size_t i = 0; i < kNotebookHeaders.size(); ++i) {
    EXPECT_EQ(NOTEBOOK_HEADERS()[i], kNotebookHeaders[i]);
    // Equal text is not enough here: equal pointers show that each view refers to the string held
    // by the vector. This works only while the vector accessor hands out the same storage on every
    // call, since a fresh copy would have other addresses.
    EXPECT_EQ(NOTEBOOK_HEADERS()[i].data(), NOTEBOOK_HEADERS_VEC()[i].data());  // views, not copies
  }
  // The comparison covers order as well as content, so adding, removing or moving a state needs
  // the same change here.
  EXPECT_EQ(
      std::vector<std::string_view>(NOTEBOOK_STATES.begin(), NOTEBOOK_STATES.end()),
      (std::vector<std::string_view>{"STARTING", "RUNNING", "STOPPING", "STOPPED", "FAILED", "SYNC_FAILED"}));
}

TEST(NotebookViews, Headings) {
  struct Case {
    std::string key;
    std::string shown;
  };
  // Keys with a heading of their own show it; the others show the whole dotted key in capitals,
  // even one that names no field. A job's state gets the same "STATE" as the notebook's, so the
  // two columns cannot be told apart by heading alone.
  const Case cases[] = {
      {"id", "ID"},
      {"spec.name", "NAME"},
      {"status.state", "STATE"},
      {"age", "AGE"},
      {"spec.env.framework_id", "FRAMEWORK"},
      {"spec.env.framework_version", "VERSION"},
      {"spec.env.editor_id", "EDITOR"},
      {"status.url", "URL"},
      {"status.grpc_address", "gRPC Address"},
      {"status.workspace.storage_used", "STATUS.WORKSPACE.STORAGE_USED"},
      {"created_at", "CREATED_AT"},
      {"spec.resources.cpu", "SPEC.RESOURCES.CPU"},
      {"spec.quantum_resources.qpu_flavor_id", "SPEC.QUANTUM_RESOURCES.QPU_FLAVOR_ID"},
      {"status.info.message", "STATUS.INFO.MESSAGE"},
      {"status.info_url", "STATUS.INFO_URL"},
      {"status.last_job_status.state", "STATE"},
      {"status.last_job_status.grpc_address", "gRPC Address"},
      {"nonexistent", "NONEXISTENT"},
  };
  // The key is added to the failure message because several cases expect the same heading, which
  // alone would not tell which one broke.
  for (const auto& c : cases) EXPECT_EQ(heading<Notebook>(c.key), c.shown) << c.key;
}

TEST(NotebookViews, Cells) {
  // Both notebooks are built once as named locals because the cases hold references to them, so
  // they must live as long as the table.
  const Notebook f = full();
  const Notebook b = bare();
  struct Case {
    const Notebook& notebook;
    std::string key;
    std::string shown;
  };
  // The cases pin four kinds of missing data. An unset value shows "~", and so does a path leading
  // through one, such as the QPU flavor of the bare notebook. An empty list gives an empty cell,
  // and an unknown name gives "field not found". Text after a plain value's key is ignored, so
  // "age.x" reads as "age". Dates print day, month, year: 2024-05-06 becomes 06-05-24.
  const Case cases[] = {
      {f, "id", "nb-1"},
      {f, "user", "ana"},
      {f, "updated_at", "06-05-24 07:08:09"},
      {f, "updated_at.rest", "06-05-24 07:08:09"},
      {f, "age", "2h"},
      {f, "age.x", "2h"},
      {b, "age", "0s"},  // created ahead of the local clock
      {f, "nonexistent", "field not found"},
      {f, "spec.nonexistent", "field not found"},
      {f, "status.nonexistent", "field not found"},
      {f, "spec.env.nonexistent", "field not found"},
      {f, "spec.labels", "todo"},
      {b, "spec.labels", "todo"},
      {f, "spec.env_vars", "todo"},
      {f, "spec.name", "exp"},
      {b, "spec.name", "~"},
      {f, "spec.resources.memory", "8.0 GiB"},
      {f, "spec.volumes.mount_path", "/workspace/data"},
      {b, "spec.volumes", ""},
      {f, "spec.unsecure_http", "false"},
      {f, "spec.timeout_auto_restart", "true"},
      {f, "spec.env.framework_id", "pytorch"},
      {f, "spec.env.framework_version", "2.1"},
      {b, "spec.env.framework_version", "~"},
      {f, "spec.env.editor_id", "jupyterlab"},
      {f, "spec.ssh_public_keys", "ssh-ed25519 AAA,ssh-rsa BBB"},
      {b, "spec.ssh_public_keys", ""},
      {f, "spec.quantum_resources.qpu_flavor_id", "qpu-1"},
      {b, "spec.quantum_resources", "~"},
      {b, "spec.quantum_resources.qpu_flavor_id", "~"},
      {f, "status.state", std::string(kRunning)},
      {b, "status.state", std::string(kStopped)},
      {f, "status.url", "\x1b[4mhttps://nb.example\x1b[0m"},
      {b, "status.url", "~"},
      {f, "status.grpc_address", "\x1b[4mnb.example:443\x1b[0m"},
      {f, "status.info_url", "~"},
      {f, "status.monitoring_url", "https://monitor.example"},  // not underlined
      {f, "status.ssh_url", "~"},
      {f, "status.duration", "120"},
      {f, "status.last_transition_date", "06-05-24 07:10:00"},
      {f, "status.last_started_at", "06-05-24 07:09:00"},
      {f, "status.last_stopped_at", "~"},
      {f, "status.info.message", "Notebook is running"},
      {f, "status.data_sync", ""},
      {f, "status.workspace.storage_used", "1073741824"},
      {f, "status.workspace.storage_free", "2147483648"},
      {f, "status.last_job_status.state", std::string(kRunning)},
      {f, "status.volumes.mount_path", "/workspace/data"},
  };
  // Each key is followed through the nested types one dotted part at a time, down to the cell's
  // text. The checks do not stop at the first mismatch, so one run lists every wrong cell.
  for (const auto& c : cases) EXPECT_EQ(descriptor::to_field(c.notebook, c.key), c.shown) << c.key;
}

TEST(NotebookViews, StyledCellsDoNotDependOnTheTerminal) {
  // The pointer from getenv refers to the environment itself and may become invalid once setenv or
  // unsetenv runs, so the text is copied first. The optional keeps an unset variable apart from
  // one set to an empty string.
  const char* term = std::getenv("TERM");
  const std::optional<std::string> saved = term ? std::optional<std::string>(term) : std::nullopt;
  for (const char* value : {"dumb", ""}) {
    // An empty entry stands for "not set at all" and removes the variable instead of storing an
    // empty value. The colours must appear both with a terminal called dumb and with none.
    if (*value)
      setenv("TERM", value, 1);
    else
      unsetenv("TERM");
    // A non-fatal check, so that a mismatch still lets the code below restore the variable.
    EXPECT_EQ(descriptor::to_field(full(), "status.state"), kRunning) << value;
  }
  // The environment belongs to the whole process, so without this step later tests in the same run
  // would see the last value tried here.
  if (saved)
    setenv("TERM", saved->c_str(), 1);
  else
    unsetenv("TERM");
}

TEST(NotebookViews, AgeFromTheCreationDate) {
  // Only the creation date matters here, and it is replaced by a fixed instant, so the one-hour
  // offset set by bare() plays no part.
  Notebook notebook = bare();
  notebook.created_at = at("2024-05-06T07:08:09.5Z");
  // The reference time is the creation instant itself, so the offset added to it is exactly the
  // age under test. Counting in microseconds keeps the half second of 07:08:09.5 intact.
  const auto now = std::chrono::floor<std::chrono::microseconds>(notebook.created_at.time);
  struct Case {
    // Signed on purpose: a negative offset places the clock reading before the creation date.
    std::chrono::microseconds later;
    std::string age;
  };
  // Whole larger units are not used as soon as they fit: 119 seconds stay "119s" rather than
  // turning into a minute, while 72 hours become "3d". Negative ages stop at zero, whether they
  // are half a second or a year.
  const Case cases[] = {
      {std::chrono::hours(72), "3d"},
      {std::chrono::seconds(119), "119s"},
      {-std::chrono::milliseconds(500), "0s"},
      {-std::chrono::hours(24 * 365), "0s"},  // a local clock behind the platform's
  };
  // The current time is passed in, so these results do not depend on the real clock, unlike the
  // age cells read from full() and bare().
  for (const auto& c : cases) EXPECT_EQ(age_entity(notebook, now + c.later).age, c.age) << c.later.count();
}

TEST(NotebookViews, WorkspaceStorageInOneLine) {
  // Sizes are divided by powers of 1024: 1073741824 is 1024 cubed, so it reads "1.0 GiB", and
  // twice that reads "2.0 GiB". The sentence puts used before free, the reverse of the field
  // order.
  EXPECT_EQ(NotebookWorkspaceDescribe::from({.storage_free = 2147483648, .storage_used = 1073741824}).storage,
            "1.0 GiB used / 2.0 GiB free of charges");
  // A workspace with no figures counts as zero, and zero bytes are written without a decimal.
  EXPECT_EQ(NotebookWorkspaceDescribe::from({}).storage, "0 B used / 0 B free of charges");
}

TEST(NotebookViews, DefaultTable) {
  descriptor::StringWriter out;
  // The order of the rows must follow the order of this vector.
  const std::vector<Notebook> notebooks = {full(), bare()};
  // No columns are named, so the default ones of Notebook are used. The check is fatal because the
  // text is only worth comparing if writing succeeded.
  ASSERT_TRUE(descriptor::Describer::describe_list_with_header(notebooks, {}, out, descriptor::Context{}));
  // Column widths count visible characters, not escape codes: RUNNING takes 7, so "STATE" is
  // padded with two spaces plus the separator although the coloured cell is far longer in bytes.
  // Likewise "tensorflow" sets FRAMEWORK to 10. The last column gets no padding.
  EXPECT_EQ(out.text(),
            "ID   NAME STATE   AGE FRAMEWORK  VERSION EDITOR     URL"
            "\nnb-1 exp  \x1b[38;5;10mRUNNING\x1b[39m 2h  pytorch    2.1     jupyterlab "
            "\x1b[4mhttps://nb.example\x1b[0m"
            "\nnb-2 ~    \x1b[38;5;12mSTOPPED\x1b[39m 0s  tensorflow ~       vscode     ~"
            "\n");
}

/// The description of a job status the platform left empty but for its state, as a notebook's last
/// job status shows it.
std::string last_job_status(std::string_view state) {
  // The text starts with a line break and ends without one, so it can be joined between the
  // workspace and volumes lines. Three details are easy to lose in an edit: the empty history
  // prints "Empty list" straight after its header and leaves a blank line, an empty address still
  // carries its underline codes instead of "~", and the duration has a unit here, unlike the
  // notebook's own.
  return "\n  Last Job Status:"
         "\n    Data Sync:            ~"
         "\n    Duration:             0s"
         "\n    External Ip:          ~"
         "\n    History:"
         "\n      DATE       STATEEmpty list\n"
         "\n    Info:                 ~"
         "\n    Info Url:             \x1b[4m\x1b[0m"
         "\n    Ip:                   ~"
         "\n    Monitoring Url:       ~"
         "\n    Ssh Url:              ~"
         "\n    State:                " +
         std::string(state) +
         "\n    Url:                  \x1b[4m\x1b[0m"
         "\n    Volumes:              ~"
         "\n    Grpc Address:         \x1b[4m\x1b[0m";
}

TEST(NotebookViews, Description) {
  Notebook notebook = full();
  // The description prints the creation date itself and no age, so a date relative to now would
  // make the expected text change on each run.
  notebook.created_at = at("2024-05-06T07:08:08Z");
  Notebook stopped = bare();
  stopped.created_at = notebook.created_at;
  EXPECT_EQ(description(notebook),
            "\nId:         nb-1"
            "\nCreated At: 06-05-24 07:08:08"
            "\nUpdated At: 06-05-24 07:08:09"
            "\nUser:       ana"
            "\nSpec:"
            "\n  Name:                 exp"
            "\n  Labels:"
            "\n    team: ml"
            "\n  Resources:"
            "\n    Cpu:               4"
            "\n    Ephemeral Storage: 0 B"
            "\n    Flavor:            ai1-1-gpu"
            "\n    Gpu:               1"
            "\n    Gpu Brand:         ~"
            "\n    Gpu Memory:        ~"
            "\n    Gpu Model:         ~"
            "\n    Memory:            8.0 GiB"
            "\n    Private Network:   0 bps"
            "\n    Public Network:    0 bps"
            "\n    Flavor Count:      ~"
            "\n  Volumes:"
            "\n  - Source: ~"
            "\n    Target: ~"
            "\n    Mount:"
            "\n      Mount Path: /workspace/data"
            "\n      Permission: \x1b[0mRead & Write\x1b[0m"
            "\n    Cache:  false"
            "\n  Unsecure Http:        false"
            "\n  Env:"
            "\n    Framework Id:      pytorch"
            "\n    Framework Version: 2.1"
            "\n    Editor Id:         jupyterlab"
            "\n  Env Vars:"
            "\n    A: 1"
            "\n    B: 3"
            "\n  Ssh Public Keys:"
            "\n  - ssh-ed25519 AAA"
            "\n  - ssh-rsa BBB"
            "\n  Timeout Auto Restart: true"
            "\n  Quantum Resources:"
            "\n    Qpu Flavor Id: qpu-1"
            "\nStatus:"
            "\n  Last Transition Date: 06-05-24 07:10:00"
            "\n  Info:"
            "\n    Message:   Notebook is running"
            "\n  State:                \x1b[38;5;10mRUNNING\x1b[39m"
            "\n  Duration:             120"
            "\n  Url:                  \x1b[4mhttps://nb.example\x1b[0m"
            "\n  Grpc Address:         \x1b[4mnb.example:443\x1b[0m"
            "\n  Info Url:             ~"
            "\n  Monitoring Url:       https://monitor.example"
            "\n  Ssh Url:              ~"
            "\n  Last Started At:      06-05-24 07:09:00"
            "\n  Last Stopped At:      ~"
            "\n  Data Sync:            ~"
            "\n  Workspace:"
            "\n    Storage: 1.0 GiB used / 2.0 GiB free of charges" +
                last_job_status(kRunning) +
                "\n  Volumes:"
                "\n  - Id:                     v-1"
                "\n    Mount Path:             /workspace/data"
                "\n    User Volume Id:         "
                "\n");
  // Unset values and empty lists show "~", but a plain string that is empty leaves nothing after
  // its label, as with the flavor and the info message. Numbers show zero with their unit where
  // they have one. The last job status is printed although bare() never set it, and its default
  // state reads UNKNOWN in the same colour as STOPPED.
  EXPECT_EQ(description(stopped),
            "\nId:         nb-2"
            "\nCreated At: 06-05-24 07:08:08"
            "\nUpdated At: 06-05-24 07:08:09"
            "\nUser:       bob"
            "\nSpec:"
            "\n  Name:                 ~"
            "\n  Labels:               ~"
            "\n  Resources:"
            "\n    Cpu:               0"
            "\n    Ephemeral Storage: 0 B"
            "\n    Flavor:            "
            "\n    Gpu:               0"
            "\n    Gpu Brand:         ~"
            "\n    Gpu Memory:        ~"
            "\n    Gpu Model:         ~"
            "\n    Memory:            0 B"
            "\n    Private Network:   0 bps"
            "\n    Public Network:    0 bps"
            "\n    Flavor Count:      ~"
            "\n  Volumes:              ~"
            "\n  Unsecure Http:        false"
            "\n  Env:"
            "\n    Framework Id:      tensorflow"
            "\n    Framework Version: ~"
            "\n    Editor Id:         vscode"
            "\n  Env Vars:             ~"
            "\n  Ssh Public Keys:      ~"
            "\n  Timeout Auto Restart: false"
            "\n  Quantum Resources:    ~"
            "\nStatus:"
            "\n  Last Transition Date: ~"
            "\n  Info:"
            "\n    Message:   "
            "\n  State:                \x1b[38;5;12mSTOPPED\x1b[39m"
            "\n  Duration:             0"
            "\n  Url:                  ~"
            "\n  Grpc Address:         ~"
            "\n  Info Url:             ~"
            "\n  Monitoring Url:       ~"
            "\n  Ssh Url:              ~"
            "\n  Last Started At:      ~"
            "\n  Last Stopped At:      ~"
            "\n  Data Sync:            ~"
            "\n  Workspace:"
            "\n    Storage: 0 B used / 0 B free of charges" +
                last_job_status("\x1b[38;5;12mUNKNOWN\x1b[39m") +
                "\n  Volumes:              ~"
                "\n");
}

}  // namespace
}  // namespace zembu_common::model::notebook
