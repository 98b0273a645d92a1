// The views of the job messages and of the shared records they embed: keys, headings, cells and
// descriptions, with the computed age read against the real clock.
#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <descriptor/describe.hpp>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/display.hpp>

#include "view_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using job_state::JobState;
using testing::description;
using testing::heading;
using testing::shape;
using Keys = std::vector<std::string>;

// Colour 12 of the terminal's 256-colour palette, then a reset of the foreground colour alone
// (39), so other styles would survive it. UNKNOWN is expected in the same colour as QUEUED, so a
// test has to compare the whole text and not just the colour codes.
constexpr std::string_view kQueued = "\x1b[38;5;12mQUEUED\x1b[39m";
constexpr std::string_view kRunning = "\x1b[38;5;10mRUNNING\x1b[39m";

/// `keys`, each behind `prefix` and a ".".
Keys behind(std::string_view prefix, const Keys& keys) {
  // The order of `keys` is kept, because the tables compare key lists element by element. With the
  // prefix "spec", the key "name" becomes "spec.name", and a key that already has a dot gains
  // another level: behind("spec", {"resources.cpu"}) gives "spec.resources.cpu".
  Keys out;
  for (const auto& k : keys) out.push_back(std::string(prefix) + "." + k);
  return out;
}
// Joins the lists in the order given and keeps duplicates, so a key listed twice by mistake makes
// the comparison fail instead of being merged away.
Keys concat(std::initializer_list<Keys> parts) {
  Keys out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Order matters here: `flavor_count` comes last although the others are alphabetical. This list
// must stay above `kSpecKeys`, which reads it during dynamic initialization; within one source
// file that runs from top to bottom, so a later definition would still be an unconstructed vector
// at that point.
const Keys kResourcesKeys = {
    "cpu",    "ephemeral_storage", "flavor",         "gpu",         "gpu_brand", "gpu_memory", "gpu_model",
    "memory", "private_network",   "public_network", "flavor_count"};
// The resource keys are spliced in where the `resources` field stands, between "name" and
// "shutdown", and there is no bare "resources" key. A key added to `kResourcesKeys` therefore also
// shows up in the expected keys of the spec, the job and the requests that embed a spec.
const Keys kSpecKeys =
    concat({{"command", "default_http_port", "deletion_requested", "env_vars", "image", "labels", "name"},
            behind("resources", kResourcesKeys),
            {"shutdown", "ssh_public_keys", "timeout", "timeout_auto_restart", "unsecure_http", "volumes",
             "grpc_port", "partner_id"}});
// A nested record such as `info` is spread into its own keys, while `history`, a list of records,
// stays a single key. `openstack_instance_id` is left out on purpose: the sample job sets it, and
// the cell test expects it not to be found.
const Keys kStatusKeys = {"data_sync",
                          "duration",
                          "exit_code",
                          "external_ip",
                          "finalized_at",
                          "history",
                          "info.arguments",
                          "info.code",
                          "info.message",
                          "info_url",
                          "initializing_at",
                          "ip",
                          "last_transition_date",
                          "monitoring_url",
                          "queued_at",
                          "ssh_url",
                          "started_at",
                          "state",
                          "stopped_at",
                          "timeout_at",
                          "url",
                          "volumes",
                          "grpc_address",
                          "deleted",
                          "node_name",
                          "node_gpu_ids"};
// The `links` record contributes its one key, "links.next". This list serves both the metadata's
// own row and, behind "metadata", the row of the job list.
const Keys kMetadataKeys = {"current_page", "page_count", "total", "links.next", "filtered_count", "note"};

/// A job with every part the views treat apart: styled states and URLs, a date that does not read,
/// maps, a command, resources and a two-entry history. Lists of other topics' records stay empty.
Job sample_job() {
  // Several values sit on a boundary that the expected texts depend on. "B" appears twice in
  // `env_vars` and the description shows the later 3; `gpu_memory` is present but zero; 999 is
  // just below the first network unit; 8589934592 is 8 * 1024^3; 3700 seconds is 61 minutes and 40
  // seconds. The second history date has a +01:00 offset, so it shows as 13:08:10. Designated
  // initializers must follow the declaration order of the fields, or this will not compile.
  return {
      .created_at = "2024-03-05T14:07:09Z",
      .id = "j-1",
      .spec = JobSpec{.command = {"python", "train.py", "--lr=0.1"},
                      .env_vars = {{"B", "2"}, {"A", "1"}, {"B", "3"}},
                      .image = "registry/train:1",
                      .labels = {{"team", "ml"}, {"Owner", "ana"}},
                      .name = "train",
                      .resources = Resources{.cpu = 4,
                                             .ephemeral_storage = 1024,
                                             .flavor = "ai1-1-gpu",
                                             .gpu = 1,
                                             .gpu_brand = "brand",
                                             .gpu_memory = 0,
                                             .gpu_model = "model",
                                             .memory = 8589934592,
                                             .private_network = 999,
                                             .public_network = 1000000000,
                                             .flavor_count = 1},
                      .shutdown = shutdown_strategy::ShutdownStrategy{2},
                      .ssh_public_keys = {"ssh-ed25519 AAA", "ssh-rsa BBB"},
                      .timeout = 3600,
                      .timeout_auto_restart = true,
                      .grpc_port = 9000,
                      .partner_id = "p-1"},
      .status = JobStatus{.duration = 3700,
                          .exit_code = 1,
                          .finalized_at = "not a date",
                          .history = {{.date = "2024-03-05T14:07:09Z",
                                       .state = JobState::QUEUED,
                                       .node_name = "node-a",
                                       .openstack_instance_id = "os-1"},
                                      {.date = "2024-03-05T14:08:10+01:00", .state = JobState::RUNNING}},
                          .info = Info{.arguments = {{"a", "b"}}, .code = code::Code{3}, .message = "pulled"},
                          .last_transition_date = "2024-03-05T14:08:10Z",
                          .monitoring_url = "https://monitor.example",
                          .started_at = "2024-03-05T14:08:10Z",
                          .state = JobState::RUNNING,
                          .url = "https://job.example",
                          .grpc_address = "job.example:443",
                          .node_gpu_ids = {"0", "1"},
                          .openstack_instance_id = "os-1"},
      .updated_at = "yesterday",
      .user = "ana"};
}

/// An RFC 3339 text `ago` before the current time, to the microsecond.
std::string created_ago(std::chrono::microseconds ago) {
  // The cast fixes the precision whatever the clock's native tick is, since `%T` prints as many
  // fraction digits as the duration type has. It must come before the formatting. A negative `ago`
  // gives a time in the future, which the age test uses.
  auto then = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) - ago;
  // fmt prints a system clock time in UTC, which is what makes the literal "Z" correct. Formatting
  // local time here would shift the computed ages by the zone's offset.
  return fmt::format("{:%FT%T}Z", then);
}

// One expected row of the shape table. In a row, `{}` for an optional member means "none" and not
// an empty list: for `default_headers` it falls back to `headers`, and for `width` it skips the
// check. To expect no default columns on a type that has keys, write `Keys{}`.
struct ShapeRow {
  const char* type;
  testing::Shape actual;
  Keys headers;
  std::optional<Keys> default_headers;  // none: every key
  std::optional<std::size_t> width;     // only where a description exists
};

// Pins the key order, the default columns and the title width of the views. Default columns have
// an order of their own: for a job, "age" comes before "spec.image", although it is the last key.
TEST(JobViews, KeysDefaultColumnsAndWidths) {
  // `JobState` alone names the enumeration here, because of the using-declaration above, so the
  // message of the same name is reached as `ai::v1::JobState`. The data sync row takes the keys
  // behind "data_sync_spec" from that type's own view, so it checks the prefixing and the position
  // but not those keys themselves.
  const ShapeRow rows[] = {
      {"Job", shape<Job>(),
       concat({{"created_at", "id"},
               behind("spec", kSpecKeys),
               behind("status", kStatusKeys),
               {"updated_at", "user", "age"}}),
       Keys{"id", "spec.name", "status.state", "age", "spec.image", "status.url"}, 11},
      {"JobSpec", shape<JobSpec>(), kSpecKeys, {}, 21},
      {"JobStatus", shape<JobStatus>(), kStatusKeys, {}, 21},
      {"JobStateHistory", shape<JobStateHistory>(), {"date", "state"}, {}, {}},
      {"JobImage",
       shape<JobImage>(),
       {"description", "doc_url", "id", "logo_url", "name", "versions"},
       Keys{"id", "name", "description", "doc_url", "versions"},
       {}},
      {"JobList", shape<JobList>(), concat({{"items"}, behind("metadata", kMetadataKeys)}), {}, {}},
      {"JobSpecUpdate", shape<JobSpecUpdate>(), {"timeout", "timeout_auto_restart"}, {}, {}},
      {"JobStartRequest", shape<JobStartRequest>(), {"id"}, {}, {}},
      {"JobKillRequest", shape<JobKillRequest>(), {"id"}, {}, {}},
      {"JobGetRequest", shape<JobGetRequest>(), {"id", "unscoped"}, {}, {}},
      {"JobDeleteRequest", shape<JobDeleteRequest>(), {"id", "force"}, {}, {}},
      {"JobExecRequest",
       shape<JobExecRequest>(),
       {"id", "command", "stderr", "stdout", "stdin", "tty"},
       {},
       {}},
      {"JobLogRequest", shape<JobLogRequest>(), {"id", "page", "size", "follow", "tail"}, {}, {}},
      {"JobGetAllRequest",
       shape<JobGetAllRequest>(),
       {"page", "size", "order", "sort", "updated_after", "updated_before", "all", "status_state",
        "user_name", "label_selector", "unscoped"},
       {},
       {}},
      {"JobNewRequest", shape<JobNewRequest>(), behind("job_spec", kSpecKeys), {}, {}},
      {"JobCliCommandRequest", shape<JobCliCommandRequest>(), behind("job_spec", kSpecKeys), {}, {}},
      {"JobEditRequest",
       shape<JobEditRequest>(),
       {"id", "job_spec_update.timeout", "job_spec_update.timeout_auto_restart"},
       {},
       {}},
      {"JobEditLabelRequest",
       shape<JobEditLabelRequest>(),
       {"id", "label_update.name", "label_update.value"},
       {},
       {}},
      {"JobDataSyncRequest",
       shape<JobDataSyncRequest>(),
       concat({{"job_id"}, behind("data_sync_spec", descriptor::Describe<DataSyncSpec>::headers())}),
       {},
       {}},
      {"JobState", shape<ai::v1::JobState>(), {}, {}, {}},
      {"Code", shape<Code>(), {}, {}, {}},
      {"Order", shape<Order>(), {}, {}, {}},
      {"Resources", shape<Resources>(), kResourcesKeys, {}, 18},
      {"QuantumResources", shape<QuantumResources>(), {"qpu_flavor_id"}, {}, 14},
      {"Info", shape<Info>(), {"arguments", "code", "message"}, {}, 10},
      {"Env", shape<Env>(), {"name", "value"}, {}, {}},
      {"EnvUpdate", shape<EnvUpdate>(), {"name", "value"}, {}, {}},
      {"LabelUpdate", shape<LabelUpdate>(), {"name", "value"}, {}, {}},
      {"Error", shape<Error>(), {"message"}, {}, {}},
      {"CliCommand", shape<CliCommand>(), {"command"}, {}, {}},
      {"NodeSelectorRequirement", shape<NodeSelectorRequirement>(), {"key", "operator", "values"}, {}, {}},
      {"NodeSelectorTerm", shape<NodeSelectorTerm>(), {"match_expressions", "match_fields"}, {}, {}},
      {"Toleration",
       shape<Toleration>(),
       {"key", "operator", "value", "effect", "toleration_seconds"},
       {},
       {}},
      {"PaginationQuery",
       shape<PaginationQuery>(),
       {"page", "size", "order", "sort", "updated_after", "updated_before", "all"},
       {},
       {}},
      {"MetadataLinks", shape<MetadataLinks>(), {"next"}, {}, {}},
      {"PaginatedMetadata", shape<PaginatedMetadata>(), kMetadataKeys, {}, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.actual.headers, row.headers) << row.type;
    // Without an explicit list, the default columns must equal the full key list, in the same
    // order.
    EXPECT_EQ(row.actual.default_headers, row.default_headers.value_or(row.headers)) << row.type;
    // The width is that of the longest title with its colon: "Timeout Auto Restart:" gives 21 for
    // the spec and "Created At:" gives 11 for the job. Titles that a description leaves out count
    // too: the status gets its 21 from "Last Transition Date:", and `Info` gets its 10 from
    // "Arguments:".
    if (row.width) {
      EXPECT_EQ(row.actual.width, *row.width) << row.type;
    }
  }
}

// A field with a heading of its own keeps it at any depth tested, so "job_spec.name" and
// "spec.name" both give "NAME". Otherwise the whole dotted path is put in capitals, as in
// "SPEC.RESOURCES.MEMORY", and an unknown key gets the same treatment instead of an error. Text
// after a field that has its own heading is ignored: "status.state.anything" still gives "STATE".
TEST(JobViews, HeadingsReachThroughNesting) {
  struct Case {
    // A plain function pointer is enough because a heading depends on the type and the key, never
    // on a record's values.
    std::string (*heading)(std::string_view);
    std::string key;
    std::string shown;
  };
  const Case cases[] = {
      {heading<Job>, "spec.name", "NAME"},
      {heading<Job>, "spec.image", "IMAGE"},
      {heading<Job>, "status.state", "STATE"},
      {heading<Job>, "status.state.anything", "STATE"},
      {heading<Job>, "status.url", "URL"},
      {heading<Job>, "status.grpc_address", "gRPC Address"},
      {heading<Job>, "spec.command", "SPEC.COMMAND"},
      {heading<Job>, "spec.resources.memory", "SPEC.RESOURCES.MEMORY"},
      {heading<Job>, "status.info.code", "STATUS.INFO.CODE"},
      {heading<Job>, "status.history.state", "STATUS.HISTORY.STATE"},
      {heading<Job>, "age", "AGE"},
      {heading<Job>, "nope", "NOPE"},
      {heading<JobStatus>, "grpc_address", "gRPC Address"},
      {heading<JobNewRequest>, "job_spec.name", "NAME"},
      {heading<JobCliCommandRequest>, "job_spec.image", "IMAGE"},
      {heading<JobEditRequest>, "job_spec_update.timeout", "JOB_SPEC_UPDATE.TIMEOUT"},
      {heading<PaginatedMetadata>, "links.next", "LINKS.NEXT"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.heading(c.key), c.shown) << c.key;
}

/// The cell of `key` on a copy of `value`.
template <class T>
std::function<std::string(std::string_view)> on(T value) {
  // The closure owns its record, so a table row can be built from a temporary that is gone by the
  // time the cell is read. Wrapping it in `std::function` hides the record type, which lets one
  // table mix jobs, requests and shared records.
  return [value = std::move(value)](std::string_view key) { return descriptor::to_field(value, key); };
}

// Three results are easy to confuse: "~" stands for an absent value, "field not found" for a key
// that has no cell, and an empty text for an empty list. A record has no cell of its own, so
// "spec" is "~" when the spec is absent but "field not found" when it is present.
TEST(JobViews, JobCells) {
  const Job full = sample_job();
  // Neither spec nor status is present, so a path below them gives "~" without reaching the field.
  const Job bare{.id = "j-2"};
  // Being present but unset separates the field's own fallback from that of its parent:
  // "status.url" is "~" on `bare`, yet an underlined empty text on `quiet`.
  Job quiet = bare;  // a status and a spec with nothing set
  quiet.spec = JobSpec{};
  // -5 lies below zero to show that the duration is clamped to "0s" and not printed with a sign.
  quiet.status = JobStatus{.duration = -5};
  // Underlining ends with a full reset (0), unlike the states, which reset the foreground colour
  // only.
  const std::string underlined_url = "\x1b[4mhttps://job.example\x1b[0m";
  struct Case {
    std::function<std::string(std::string_view)> cell;
    std::string key;
    std::string shown;
  };
  const Case cases[] = {
      {on(full), "id", "j-1"},
      {on(full), "id.more", "j-1"},
      {on(full), "created_at", "05-03-24 14:07:09"},
      {on(full), "updated_at", "01-01-70 00:00:00"},  // no date: the epoch
      {on(full), "spec", "field not found"},
      {on(full), "spec.", "field not found"},
      {on(bare), "spec", "~"},
      {on(bare), "spec.", "~"},
      {on(bare), "spec.name", "~"},
      {on(bare), "status.state", "~"},
      {on(bare), "status.url", "~"},
      {on(full), "nope", "field not found"},
      {on(full), "spec.nope", "field not found"},
      {on(full), "status.nope", "field not found"},
      {on(full), "spec.name", "train"},
      {on(full), "spec.command", "python train.py --lr=0.1"},
      {on(full), "spec.env_vars", "todo"},
      {on(full), "spec.env_vars.name", "todo"},
      {on(quiet), "spec.env_vars", "todo"},
      {on(full), "spec.labels", "todo"},
      {on(quiet), "spec.labels", "todo"},
      {on(full), "spec.shutdown", "2"},
      {on(quiet), "spec.shutdown", "~"},
      {on(full), "spec.ssh_public_keys", "ssh-ed25519 AAA,ssh-rsa BBB"},
      {on(full), "spec.deletion_requested", "false"},
      {on(full), "spec.partner_id", "p-1"},
      {on(full), "spec.grpc_port", "9000"},
      {on(quiet), "spec.volumes", ""},
      {on(full), "spec.resources", "field not found"},
      {on(quiet), "spec.resources", "~"},
      {on(quiet), "spec.resources.memory", "~"},
      {on(full), "spec.resources.memory", "8.0 GiB"},
      {on(full), "spec.resources.memory.rest", "8.0 GiB"},
      {on(full), "spec.resources.ephemeral_storage", "1.0 KiB"},
      {on(full), "spec.resources.gpu_memory", "0 B"},  // present though zero
      {on(quiet), "status.duration", "0s"},            // a negative duration is no time
      {on(full), "status.duration", "61m"},
      {on(full), "status.exit_code", "1"},
      {on(quiet), "status.exit_code", "~"},
      {on(full), "status.finalized_at", "~"},  // not a date
      {on(full), "status.started_at", "05-03-24 14:08:10"},
      {on(full), "status.last_transition_date", "2024-03-05T14:08:10Z"},  // text as stored
      {on(full), "status.state", std::string(kRunning)},
      {on(full), "status.state.more", std::string(kRunning)},
      {on(quiet), "status.state", "\x1b[38;5;12mUNKNOWN\x1b[39m"},
      {on(full), "status.url", underlined_url},
      {on(quiet), "status.url", "\x1b[4m\x1b[0m"},  // absent: the empty text, still underlined
      {on(quiet), "status.info_url", "\x1b[4m\x1b[0m"},
      {on(full), "status.grpc_address", "\x1b[4mjob.example:443\x1b[0m"},
      {on(full), "status.monitoring_url", "https://monitor.example"},  // not underlined
      {on(full), "status.history.state", std::string(kQueued) + "," + std::string(kRunning)},
      {on(full), "status.history.date", "05-03-24 14:07:09,05-03-24 13:08:10"},
      {on(full), "status.history", "field not found,field not found"},
      {on(full), "status.history.node_name", "field not found,field not found"},
      {on(quiet), "status.history.state", ""},
      {on(full), "status.info", "field not found"},
      {on(quiet), "status.info.message", "~"},
      {on(full), "status.info.code", "3"},
      {on(full), "status.info.arguments", "todo"},
      {on(full), "status.info.message", "pulled"},
      {on(full), "status.node_gpu_ids", "0,1"},
      {on(full), "status.openstack_instance_id", "field not found"},  // no key at all
      {on(full), "status.deleted", "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cell(c.key), c.shown) << c.key;
}

// The key must match as a whole segment: "age.anything" is accepted, "ages" is not. An unreadable
// creation date gives "~" here, although the `created_at` cell of a job shows the epoch for such a
// date.
TEST(JobViews, AgeIsComputedFromTheCreationDate) {
  using namespace std::chrono_literals;
  struct Case {
    std::string created_at;
    std::string key;
    std::string age;
  };
  // The times are taken while this table is built and the ages are read later in the loop, so each
  // real age is slightly above the nominal one. 73 hours leaves 23 hours before the fourth day; 30
  // minutes leaves under a minute, so a long pause in between would turn "30m" into "31m".
  const Case cases[] = {
      {created_ago(73h), "age", "3d"},
      {created_ago(73h), "age.anything", "3d"},
      {created_ago(30min), "age", "30m"},
      {created_ago(-1h), "age", "0s"},  // a local clock behind the platform's
      {"not a date", "age", "~"},
      {"", "age", "~"},
      {created_ago(73h), "ages", "field not found"},
  };
  for (const auto& c : cases) {
    Job job = sample_job();
    // Only the creation date is replaced; the rest of the sample job shows that the age does not
    // depend on its other dates.
    job.created_at = c.created_at;
    EXPECT_EQ(descriptor::to_field(job, c.key), c.age) << c.created_at << " " << c.key;
  }
}

// Covers requests and shared records directly. Enumerations in these cells appear as numbers, so
// the two states of `listing` give "5,7", whereas a job's status shows the styled name.
TEST(JobViews, RequestAndSharedRecordCells) {
  const JobGetAllRequest listing{.order = order::Order::desc,
                                 .updated_before = 17,
                                 .status_state = {JobState::RUNNING, JobState::FAILED}};
  // A total of zero is a present value and shows "0", while the unset `links`, `filtered_count`
  // and `note` show "~".
  const PaginatedMetadata no_links{.total = 0};
  // With `links` present but its `next` unset, "links" changes from "~" to "field not found" while
  // "links.next" stays "~". Both metadata records are needed to tell the two situations apart.
  const PaginatedMetadata empty_links{.links = MetadataLinks{}, .filtered_count = 3, .note = "n"};
  // The second, empty requirement shows how absent and empty values join. For the key it adds "~",
  // giving "zone,~"; for the values it adds an empty text after the separator, giving "a,b,".
  const NodeSelectorTerm term{.match_expressions = {{.key = "zone", .values = {"a", "b"}}, {}}};
  struct Case {
    std::function<std::string(std::string_view)> cell;
    std::string key;
    std::string shown;
  };
  const Case cases[] = {
      {on(listing), "order", "2"},
      {on(listing), "status_state", "5,7"},
      {on(JobGetAllRequest{}), "status_state", ""},
      {on(listing), "updated_after", "~"},
      {on(listing), "updated_before", "17"},
      {on(JobExecRequest{.command = {"ls", "-l"}}), "command", "ls,-l"},  // unlike a job's command
      {on(JobNewRequest{}), "job_spec.name", "~"},
      {on(JobNewRequest{.job_spec = JobSpec{.name = "train"}}), "job_spec.name", "train"},
      {on(JobNewRequest{.job_spec = JobSpec{}}), "job_spec", "field not found"},
      {on(JobEditRequest{.id = "j", .job_spec_update = JobSpecUpdate{.timeout = 5}}),
       "job_spec_update.timeout_auto_restart", "~"},
      {on(JobEditRequest{.id = "j", .job_spec_update = JobSpecUpdate{.timeout = 5}}),
       "job_spec_update.timeout", "5"},
      {on(JobEditLabelRequest{.label_update = LabelUpdate{.name = "k"}}), "label_update.value", "~"},
      {on(JobList{.items = {{.id = "a"}, {.id = "b"}}}), "items.id", "a,b"},
      {on(JobList{}), "metadata.total", "~"},
      {on(JobImage{.versions = {"1", "2"}}), "versions", "1,2"},
      {on(no_links), "links.next", "~"},
      {on(no_links), "links", "~"},
      {on(empty_links), "links", "field not found"},
      {on(empty_links), "links.next", "~"},
      {on(no_links), "filtered_count", "~"},
      {on(no_links), "note", "~"},
      {on(no_links), "total", "0"},
      {on(empty_links), "filtered_count", "3"},
      {on(no_links), "items", "field not found"},
      {on(PaginationQuery{.order = order::Order::desc}), "order", "2"},
      {on(PaginationQuery{}), "updated_after", "~"},
      {on(PaginationQuery{}), "all", "false"},
      {on(Resources{.memory = 1023, .public_network = 999}), "memory", "1023 B"},
      {on(Resources{.memory = 1023, .public_network = 999}), "public_network", "999 bps"},
      {on(Resources{.private_network = 1000}), "private_network", "1.0 kbps"},
      {on(Resources{}), "gpu_memory", "~"},
      {on(Resources{}), "gpu", "0"},
      {on(Resources{.cpu = 2}), "cpu.rest", "2"},
      {on(Resources{}), "nope", "field not found"},
      {on(Info{.code = code::Code{3}}), "code", "3"},
      {on(Info{}), "arguments", "todo"},
      {on(Env{"n", "v"}), "value", "v"},
      {on(EnvUpdate{"n", "v"}), "value", "v"},
      {on(LabelUpdate{.name = "k"}), "value", "~"},
      {on(NodeSelectorRequirement{.values = {"a", "b"}}), "values", "a,b"},
      {on(term), "match_expressions.key", "zone,~"},
      {on(term), "match_expressions.values", "a,b,"},
      {on(term), "match_expressions", "field not found,field not found"},
      {on(term), "match_fields", ""},
      {on(Toleration{}), "toleration_seconds", "~"},
      {on(Toleration{.toleration_seconds = -1}), "toleration_seconds", "-1"},
      {on(Toleration{.operator_ = "Exists"}), "operator", "Exists"},
      {on(Code{}), "", "field not found"},
      {on(Order{}), "order", "field not found"},
      {on(ai::v1::JobState{}), "state", "field not found"},
      {on(AuthInfo{.auth_info = {{"secret_key", "s3cr3t"}}}), "auth_info", "todo"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cell(c.key), c.shown) << c.key;
}

// The enumerator's words are joined in capitalized form, so SYNC_FAILED becomes "SyncFailed". This
// is the plain form, without the colours of a job's state.
TEST(JobViews, EnumerationsByThemselvesShowTheirNames) {
  EXPECT_EQ(display::enum_cell(JobState::SYNC_FAILED), "SyncFailed");
  EXPECT_EQ(display::enum_cell(JobState::DELETING), "Deleting");
  EXPECT_EQ(display::enum_cell(order::Order::asc), "Asc");
  EXPECT_EQ(display::enum_cell(order::Order::UNKNOWN), "Unknown");
  EXPECT_EQ(display::enum_cell(code::Code::JOB_FAILED_WITH_MESSAGE), "JobFailedWithMessage");
  EXPECT_EQ(display::enum_cell(code::Code::DATASYNC_PROGRESS_FAILED_INVALID_CREDENTIALS),
            "DatasyncProgressFailedInvalidCredentials");
  // A number with no name must still give a text. It reads the same as the UNKNOWN enumerator of
  // `Order`, so the text alone does not tell the two apart.
  EXPECT_EQ(display::enum_cell(code::Code{55}), "Unknown");
}

// Compares whole descriptions, so spacing and line breaks count. Values start one column after the
// title width: with 11 for a job, "Id:" is followed by nine spaces. A nested record is indented by
// two and aligned to its own width. An absent record takes one line with "~".
TEST(JobViews, Descriptions) {
  Job bare{.id = "j-2"};
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"full job", description(sample_job()),
       "\nCreated At: 05-03-24 14:07:09"
       "\nId:         j-1"
       "\nSpec:"
       "\n  Command:              python train.py --lr=0.1"
       "\n  Default Http Port:    0"
       "\n  Env Vars:"
       "\n    A: 1"
       "\n    B: 3"
       "\n  Image:                registry/train:1"
       "\n  Labels:"
       "\n    Owner: ana"
       "\n    team:  ml"
       "\n  Name:                 train"
       "\n  Resources:"
       "\n    Cpu:               4"
       "\n    Ephemeral Storage: 1.0 KiB"
       "\n    Flavor:            ai1-1-gpu"
       "\n    Gpu:               1"
       "\n    Gpu Brand:         brand"
       "\n    Gpu Memory:        0 B"
       "\n    Gpu Model:         model"
       "\n    Memory:            8.0 GiB"
       "\n    Private Network:   999 bps"
       "\n    Public Network:    1.0 Gbps"
       "\n    Flavor Count:      1"
       "\n  Shutdown:             2"
       "\n  Ssh Public Keys:"
       "\n  - ssh-ed25519 AAA"
       "\n  - ssh-rsa BBB"
       "\n  Timeout:              3600"
       "\n  Timeout Auto Restart: true"
       "\n  Unsecure Http:        false"
       "\n  Volumes:              ~"
       "\n  Grpc Port:            9000"
       "\nStatus:"
       "\n  Data Sync:            ~"
       "\n  Duration:             61m"
       "\n  External Ip:          ~"
       "\n  History:"
       "\n    DATE                  STATE"
       "\n    05-03-24 14:07:09     \x1b[38;5;12mQUEUED\x1b[39m"
       "\n    05-03-24 13:08:10     \x1b[38;5;10mRUNNING\x1b[39m"
       "\n  Info:"
       "\n    Message:   pulled"
       "\n  Info Url:             \x1b[4m\x1b[0m"
       "\n  Ip:                   ~"
       "\n  Monitoring Url:       https://monitor.example"
       "\n  Ssh Url:              ~"
       "\n  State:                \x1b[38;5;10mRUNNING\x1b[39m"
       "\n  Url:                  \x1b[4mhttps://job.example\x1b[0m"
       "\n  Volumes:              ~"
       "\n  Grpc Address:         \x1b[4mjob.example:443\x1b[0m"
       "\nUpdated At: 01-01-70 00:00:00"
       "\nUser:       ana\n"},
      {"job without spec or status", description(bare),
       "\nCreated At: 01-01-70 00:00:00"
       "\nId:         j-2"
       "\nSpec:       ~"
       "\nStatus:     ~"
       "\nUpdated At: 01-01-70 00:00:00"
       "\nUser:       \n"},
      {"status without history", description(JobStatus{.state = JobState::FAILED}),
       "\nData Sync:            ~"
       "\nDuration:             0s"
       "\nExternal Ip:          ~"
       "\nHistory:"
       "\n  DATE   STATEEmpty list\n"
       "\nInfo:                 ~"
       "\nInfo Url:             \x1b[4m\x1b[0m"
       "\nIp:                   ~"
       "\nMonitoring Url:       ~"
       "\nSsh Url:              ~"
       "\nState:                \x1b[38;5;9mFAILED\x1b[39m"
       "\nUrl:                  \x1b[4m\x1b[0m"
       "\nVolumes:              ~"
       "\nGrpc Address:         \x1b[4m\x1b[0m\n"},
      {"info", description(Info{.arguments = {{"k", "v"}}, .code = code::Code{3}, .message = "m"}),
       "\nMessage:   m\n"},
      {"quantum resources", description(QuantumResources{}), "\nQpu Flavor Id: ~\n"},
      {"credentials show their names only", description(AuthInfo{.auth_info = {{"secret_key", "s3cr3t"}}}),
       "\nAuth Info:\n  secret_key: ******\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(JobViews, ListItemMarksTheFirstShownTitle) {
  // Info's first two fields are hidden: the marker goes on "Message".
  descriptor::StringWriter out;
  // Kept as a named object because it carries the pending list marker into `describe`. If a hidden
  // field used the marker up, "Message" would be printed without its "- ".
  descriptor::Context item = descriptor::Context{}.item();
  // A failed description ends the test here, so the text is compared only after `describe` has
  // reported success.
  ASSERT_TRUE(descriptor::Describe<Info>::describe(Info{.message = "m"}, out, item));
  // The marker does not change the alignment: "Message:" is still padded to the width of the
  // hidden "Arguments:" plus one space.
  EXPECT_EQ(out.text(), "\n- Message:   m");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
