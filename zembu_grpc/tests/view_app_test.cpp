// Tables and descriptions of apps and what travels with them: the app, its specification, status
// and history, app images, updates, the app service's requests, scaling strategies, probes,
// restart and deployment settings, endpoint configurations and their enumeration wrappers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <descriptor/describe.hpp>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/app_update_image.hpp>
#include <zembu_grpc/view.hpp>  // the cells of enumerations by themselves

#include "view_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using zembu_grpc::testing::description;
using zembu_grpc::testing::heading;
using State = app_state::AppState;
using ResourceType = scaling_resource_type::ScalingResourceType;
using Format = custom_metrics_format::CustomMetricsFormat;
using Aggregation = custom_metrics_aggregation_type::CustomMetricsAggregationType;
using Keys = std::vector<std::string>;

// Escape sequences of the styled cells.
constexpr std::string_view kPlain = "\x1b[0m";  // reset: plain to the eye
// An underlined cell is closed by the full reset in kPlain, not by a code that ends underlining
// alone.
constexpr std::string_view kUnderline = "\x1b[4m";
// The form 38;5;n picks foreground colour n from the terminal's 256-colour palette.
constexpr std::string_view kGreen = "\x1b[38;5;10m";
constexpr std::string_view kBlue = "\x1b[38;5;12m";
// This restores the default foreground and leaves other attributes alone, so a coloured cell ends
// differently from an underlined one.
constexpr std::string_view kFgEnd = "\x1b[39m";

// The text looks unstyled on a terminal, but the cell does hold a reset on each side: "CPU"
// becomes "\x1b[0mCPU\x1b[0m". An expectation written as bare "CPU" would fail.
std::string plain(std::string_view text) {
  return std::string(kPlain) + std::string(text) + std::string(kPlain);
}
// Empty text still yields both sequences, "\x1b[4m\x1b[0m". The absent addresses of a status are
// expected in exactly this form, so do not shorten it to an empty string.
std::string underlined(std::string_view text) {
  return std::string(kUnderline) + std::string(text) + std::string(kPlain);
}
std::string coloured(std::string_view colour, std::string_view text) {
  return std::string(colour) + std::string(text) + std::string(kFgEnd);
}

/// `keys`, each behind `prefix` and a ".".
Keys behind(std::string_view prefix, const Keys& keys) {
  // The prefix alone is not added as a key: behind("spec", {"enabled", "max_attempts"}) gives
  // "spec.enabled" and "spec.max_attempts". Calls nest, which is how the three-level keys of an
  // app come about.
  Keys out;
  for (const auto& k : keys) out.push_back(std::string(prefix) + "." + k);
  return out;
}
// The parts are strung together in the order given, and nothing is sorted or dropped. The tests
// compare whole vectors, so the order of the arguments is the order of columns being checked.
Keys joined(std::initializer_list<Keys> parts) {
  Keys out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The key lists the displays spell out.
const Keys kProbeKeys = {"path",
                         "port",
                         "initial_delay_seconds",
                         "timeout_seconds",
                         "period_seconds",
                         "success_threshold",
                         "failure_threshold",
                         "termination_grace_period_seconds"};
const Keys kDeploymentKeys = {"max_surge", "max_unavailable", "progress_deadline_seconds",
                              "termination_grace_period_seconds"};
const Keys kRestartKeys = {"enabled", "max_attempts"};
// These become spec keys through the prefix "resources". They are listed even when an app has no
// resources, because column keys depend on the type and not on a value.
const Keys kResourcesKeys = {
    "cpu",    "ephemeral_storage", "flavor",         "gpu",         "gpu_brand", "gpu_memory", "gpu_model",
    "memory", "private_network",   "public_network", "flavor_count"};
const Keys kCustomMetricsKeys = {"api_url", "format", "value_location", "target_value", "aggregation_type"};
// Twelve keys: four plain ones, the five of the custom metrics, then three more. The nested
// message sits in the middle, where its field stands, and is not moved to the end.
const Keys kAutomaticKeys = joined({{"average_usage_target", "replicas_max", "replicas_min", "resource_type"},
                                    behind("custom_metrics", kCustomMetricsKeys),
                                    {"scale_up_stabilization_window_seconds",
                                     "scale_down_stabilization_window_seconds", "cooldown_period_seconds"}});
// These lists are built at run time in the order of their definitions, so each must stand below
// the lists it is made of. This one has the twelve automatic keys and "fixed.replicas", thirteen
// in all; a key added to kCustomMetricsKeys reaches it, and the lists built from it, without
// further edits.
const Keys kScalingKeys = joined({behind("automatic", kAutomaticKeys), {"fixed.replicas"}});
// The probe keys enter twice under different prefixes, "probe" and "liveness_probe", and so do not
// collide. Fully expanded the list has 59 keys, which makes a failed comparison long to read; look
// first at the smaller lists it is built from.
const Keys kSpecKeys = joined({{"command", "default_http_port", "deletion_requested"},
                               behind("deployment_strategy", kDeploymentKeys),
                               {"env_vars", "image", "labels", "name"},
                               behind("probe", kProbeKeys),
                               behind("resources", kResourcesKeys),
                               behind("scaling_strategy", kScalingKeys),
                               {"shutdown", "unsecure_http", "volumes", "grpc_port", "partner_id"},
                               behind("liveness_probe", kProbeKeys),
                               behind("restart_on_failure", kRestartKeys),
                               {"restart_attempts"}});
// The history is a list and so counts as one key, whereas info is a single nested message and is
// spread into its three fields.
const Keys kStatusKeys = {"available_replicas",  "data_sync",    "history",  "info.arguments",
                          "info.code",           "info.message", "info_url", "last_transition_date",
                          "monitoring_url",      "state",        "url",      "volumes",
                          "internal_service_ip", "grpc_address", "deleted"};
// The closing "scaling_strategy" is a computed column: the fixtures set a strategy only inside the
// specification, and this key sums it up in one cell. It is separate from the keys under
// "spec.scaling_strategy". With 59 keys from the specification and 15 from the status, the list
// has 79.
const Keys kAppKeys = joined({{"created_at", "id"},
                              behind("spec", kSpecKeys),
                              behind("status", kStatusKeys),
                              {"updated_at", "user", "scaling_strategy"}});
// An update repeats much of the specification, but its order and fields are its own: it adds
// "reset_command", for instance, and has flat "cpu" and "gpu" keys where the specification nests
// them under "resources". Changing kSpecKeys therefore does not change this list.
const Keys kUpdateKeys = joined({behind("deployment_strategy", kDeploymentKeys),
                                 {"url", "default_http_port", "grpc_port", "command", "env_vars", "flavor",
                                  "cpu", "gpu", "reset_command"},
                                 behind("probe", kProbeKeys),
                                 behind("liveness_probe", kProbeKeys),
                                 behind("restart_on_failure", kRestartKeys),
                                 {"restart_attempts", "flavor_count"}});
const Keys kPathsKeys = {"regular", "rate_limited"};
const Keys kEndpointScalingKeys = joined({behind("custom_metrics", kCustomMetricsKeys), {"besteffort"}});

/// One row of the sweep: a type's keys, its default keys (its keys when not given) and, where the
/// display states it, its description's key width.
struct ShapeRow {
  std::string type;
  // Taken from the type when the row is built, before any comparison runs.
  zembu_grpc::testing::Shape actual;
  Keys headers;
  // Without a value the default columns must equal the full list; it does not mean that the check
  // is skipped.
  std::optional<Keys> default_headers = std::nullopt;
  // The width counts the longest label with its colon: "Created At:" gives 11 for an app and
  // "Termination Grace Period Seconds:" gives 33 for a probe. One blank follows before the value.
  // Without a value here the width goes unchecked.
  std::optional<std::size_t> width = std::nullopt;
};

// T cannot be deduced from the arguments and has to be named in the call. It must offer type_name,
// which labels a failing row.
template <class T>
ShapeRow row(Keys headers, std::optional<Keys> default_headers = std::nullopt,
             std::optional<std::size_t> width = std::nullopt) {
  return {std::string(T::type_name), zembu_grpc::testing::shape<T>(), std::move(headers),
          std::move(default_headers), width};
}
// Lets a row state a width without spelling out default columns. A plain number cannot be taken
// for the other overload's second parameter, because a vector is not made from a size implicitly.
// The nullopt passed on keeps the default columns equal to the full list.
template <class T>
ShapeRow row(Keys headers, std::size_t width) {
  return row<T>(std::move(headers), std::nullopt, width);
}

TEST(AppView, KeysDefaultColumnsAndWidths) {
  // A row with a second key list, such as the one for App, has default columns narrower than its
  // keys. The row for AppDataSyncRequest borrows its nested keys from the description of
  // DataSyncSpec, so it proves the "spec" prefix and the order but would not notice a change in
  // DataSyncSpec itself. In AppUpdateRequest "app_update" appears twice in a row because the
  // message it holds has a field of the same name.
  const ShapeRow rows[] = {
      row<App>(kAppKeys,
               Keys{"id", "status.state", "spec.image", "status.available_replicas", "scaling_strategy"}, 11),
      row<AppSpec>(kSpecKeys, 20),
      row<AppStatus>(kStatusKeys, 21),
      row<AppStateHistory>({"date", "state"}),
      row<AppImage>({"description", "doc_url", "id", "licensing", "logo_url", "name", "partner_id",
                     "partner_name", "versions"},
                    Keys{"id", "name", "description", "doc_url", "versions"}),
      row<AppList>(joined({{"items"},
                           behind("metadata", {"current_page", "page_count", "total", "links.next",
                                               "filtered_count", "note"})})),
      row<AppUpdate>(kUpdateKeys),
      row<AppUpdateIdAndSpec>(joined({behind("app_update", kUpdateKeys), {"id"}})),
      row<AppUpdateImageSpec>({"url"}),
      row<AppUpdateImage>({"url"}),
      // Requests and answers of the app service.
      row<AppStartRequest>({"id"}),
      row<AppStopRequest>({"id"}),
      row<AppUpdateImageResponse>({"message"}),
      row<AppLogResponse>({"message"}),
      row<AppCliCommandResponse>({"command"}),
      row<AppDeleteRequest>({"id", "force"}),
      row<AppGetRequest>({"id", "unscoped"}),
      row<AppEditRequest>(joined({{"id"}, behind("scaling_strategy", kScalingKeys)})),
      row<AppUpdateScalingStrategyRequest>(joined({{"id"}, behind("spec", kScalingKeys)})),
      row<AppUpdateImageRequest>({"id", "spec.url"}),
      row<AppRestartPolicyRequest>(joined({{"id"}, behind("spec", kRestartKeys)})),
      row<AppUpdateRequest>(
          joined({{"id"}, behind("app_update", joined({behind("app_update", kUpdateKeys), {"id"}}))})),
      row<AppDataSyncRequest>(
          joined({{"app_id"}, behind("spec", descriptor::Describe<DataSyncSpec>::headers())})),
      row<AppCreateRequest>(behind("spec", kSpecKeys)),
      row<AppCliCommandRequest>(behind("spec", kAppKeys)),
      row<AppUpdateLabelRequest>({"id", "name", "value"}),
      row<AppLogRequest>({"id", "page", "size", "replica", "tail", "follow", "since"}),
      row<AppGetAllRequest>({"page", "size", "order", "sort", "updated_after", "updated_before", "all",
                             "status_state", "label_selector", "read_lock", "unscoped"}),
      // Scaling, probes, restarts and roll-outs.
      row<ScalingStrategy>(kScalingKeys, 10),
      row<FixedScalingStrategy>({"replicas"}, 9),
      row<AutomaticScalingStrategy>(kAutomaticKeys, 40),
      row<AutomaticScalingStrategyCustomMetrics>(kCustomMetricsKeys, 17),
      row<Probe>(kProbeKeys, 33),
      row<RestartPolicy>(kRestartKeys, 13),
      row<AppDeploymentStrategy>(kDeploymentKeys, 33),
      // Endpoint configuration.
      row<EndpointsConfiguration>(joined({{"uuid", "names", "http.port"},
                                          behind("http.paths", kPathsKeys),
                                          {"http.strip_path", "grpc.port"},
                                          behind("grpc.paths", kPathsKeys),
                                          {"openai_compat"},
                                          behind("scaling", kEndpointScalingKeys),
                                          {"rate_limit_tiers", "has_kong_access"}})),
      row<EndpointHttpPathsConfiguration>(joined({{"port"}, behind("paths", kPathsKeys), {"strip_path"}})),
      row<EndpointGrpcPathsConfiguration>(joined({{"port"}, behind("paths", kPathsKeys)})),
      row<EndpointPathsConfiguration>(kPathsKeys),
      row<EndpointScaling>(kEndpointScalingKeys),
      row<EndpointRateLimitTiers>({"second", "minute", "hour", "day", "month", "year"}),
      row<EndpointsTokenCreateRequest>({"email"}),
      // Enumeration wrappers: no keys at all.
      row<AppState>({}),
      row<ScalingResourceType>({}),
      row<CustomMetricsFormat>({}),
      row<CustomMetricsAggregationType>({}),
      row<ShutdownStrategy>({}),
  };
  // The checks are expectations, not assertions, so one wrong type does not hide the ones after
  // it.
  for (const auto& r : rows) {
    EXPECT_EQ(r.actual.headers, r.headers) << r.type;
    // The fallback to r.headers happens here, which is why rows without default columns need no
    // repeated list.
    EXPECT_EQ(r.actual.default_headers, r.default_headers.value_or(r.headers)) << r.type;
    if (r.width) {
      EXPECT_EQ(r.actual.width, *r.width) << r.type;
    }
  }
}

// The type and key serve the failure message alone; the comparison is between actual and expected.
struct HeadingCase {
  std::string type;
  std::string key;
  std::string actual;
  std::string expected;
};

template <class T>
HeadingCase heads(std::string key, std::string expected) {
  // The key is copied into the case and not moved, because the next initialiser still reads it.
  // Braces evaluate their items from left to right, so moving it first would ask for the heading
  // of an emptied string.
  return {std::string(T::type_name), key, heading<T>(key), std::move(expected)};
}

TEST(AppView, HeadingsThroughNesting) {
  // A nested message can lend its heading to the messages around it, at any depth shown here:
  // "spec.scaling_strategy.fixed.replicas" is "WANTED_REPLICAS" from App just as the shorter key
  // is from AppEditRequest. Where none is lent, the whole key is put in capitals, as in
  // "STATUS.INFO_URL". A lent heading is kept as written, so "gRPC Address" keeps its small
  // letters. Segments beyond a known field are ignored, as "status.state.anything" shows.
  const HeadingCase cases[] = {
      heads<App>("id", "ID"),
      heads<App>("status.state", "STATE"),
      heads<App>("status.state.anything", "STATE"),
      heads<App>("spec.image", "IMAGE"),
      heads<App>("status.available_replicas", "REPLICAS"),
      heads<App>("scaling_strategy", "SCALING_STRATEGY"),
      heads<App>("status.url", "URL"),
      heads<App>("status.grpc_address", "gRPC Address"),
      heads<App>("status.info_url", "STATUS.INFO_URL"),
      heads<App>("spec.scaling_strategy.fixed.replicas", "WANTED_REPLICAS"),
      heads<App>("spec.scaling_strategy.automatic.resource_type", "RESOURCE_TYPE"),
      heads<App>("spec.scaling_strategy.automatic.scale_up_stabilization_window_seconds",
                 "SPEC.SCALING_STRATEGY.AUTOMATIC.SCALE_UP_STABILIZATION_WINDOW_SECONDS"),
      heads<App>("spec.deployment_strategy.max_surge", "SPEC.DEPLOYMENT_STRATEGY.MAX_SURGE"),
      heads<App>("spec.probe.port", "SPEC.PROBE.PORT"),
      heads<App>("spec.restart_on_failure.enabled", "SPEC.RESTART_ON_FAILURE.ENABLED"),
      heads<AppStateHistory>("state", "STATE"),
      heads<AutomaticScalingStrategy>("average_usage_target", "RESOURCE_THRESHOLD"),
      heads<AutomaticScalingStrategy>("replicas_max", "MAX_REPLICAS"),
      heads<AutomaticScalingStrategy>("replicas_min", "MIN_REPLICAS"),
      heads<AutomaticScalingStrategy>("custom_metrics.format", "CUSTOM_METRICS.FORMAT"),
      heads<AppEditRequest>("scaling_strategy.fixed.replicas", "WANTED_REPLICAS"),
      heads<AppUpdateScalingStrategyRequest>("spec.automatic.average_usage_target", "RESOURCE_THRESHOLD"),
      heads<AppCreateRequest>("spec.image", "IMAGE"),
      heads<AppCliCommandRequest>("spec.status.grpc_address", "gRPC Address"),
      heads<AppCliCommandRequest>("spec.scaling_strategy", "SPEC.SCALING_STRATEGY"),
      heads<AppUpdateRequest>("app_update.app_update.probe.port", "APP_UPDATE.APP_UPDATE.PROBE.PORT"),
      heads<AppList>("items.status.state", "ITEMS.STATUS.STATE"),  // a list gives no heading
      heads<EndpointsConfiguration>("http.paths.rate_limited", "HTTP.PATHS.RATE_LIMITED"),
      heads<EndpointsConfiguration>("openai_compat", "OPENAI_COMPAT"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.type << " " << c.key;
}

// ---------------------------------------------------------------------------------------------
// Fixtures

AutomaticScalingStrategy auto_cpu_75() {
  // Minimum and maximum differ so that a swap would show: the summary cell puts the minimum first
  // and the target last, "auto (1-3, 1, 75%)". The custom metrics and the time windows stay unset
  // to give "~" cells.
  return {
      .average_usage_target = 75, .replicas_max = 3, .replicas_min = 1, .resource_type = ResourceType::CPU};
}

// The values are picked for the edge cases of several tests. The variable "a" is given twice, and
// the description keeps the later value, 3. It also lists "B" before "a", as capitals sort first
// by byte. The history holds one readable and one unreadable date, the update time carries an
// offset of two hours, and the resources and the liveness probe are left out. Both the cell test
// and the full description depend on these values, so a change here needs changes in both.
App full_app() {
  return {.created_at = "2024-02-01T10:00:00Z",
          .id = "app-1",
          .spec = AppSpec{.command = {"python", "serve.py"},
                          .default_http_port = 8080,
                          .deletion_requested = false,
                          .deployment_strategy = AppDeploymentStrategy{.max_surge = "2"},
                          .env_vars = {{"a", "1"}, {"B", "2"}, {"a", "3"}},
                          .image = "registry/app:1",
                          .labels = {{"team", "ml"}},
                          .name = "web",
                          .probe = Probe{.port = 8080},
                          .scaling_strategy = ScalingStrategy{.automatic = auto_cpu_75()},
                          .shutdown = shutdown_strategy::ShutdownStrategy::Stop,
                          .unsecure_http = true,
                          .restart_on_failure = RestartPolicy{.enabled = true, .max_attempts = 3}},
          .status =
              AppStatus{.available_replicas = 2,
                        .history = {{"2024-02-01T10:00:00Z", State::QUEUED}, {"not a date", State::RUNNING}},
                        .last_transition_date = "yesterday",
                        .state = State::RUNNING,
                        .url = "https://app.example",
                        .internal_service_ip = "10.0.0.7"},
          .updated_at = "2024-02-01T12:30:05+02:00",
          .user = "ada"};
}

// The specification is present in each case; only the strategy varies. Passing nullopt leaves it
// absent, for "N/A", while an empty ScalingStrategy is present with neither part set, for
// "undefined".
App with_strategy(std::optional<ScalingStrategy> strategy) {
  return {.spec = AppSpec{.scaling_strategy = std::move(strategy)}};
}

struct CellCase {
  // Holds the type name as well as the key, since one table mixes records of several types.
  std::string key;
  std::string actual;
  std::string expected;
};

// The cell is computed while the table is being built and stored as a string, so a temporary
// record can be passed directly. For the same reason a crash in one lookup would come before the
// first comparison.
template <class T>
CellCase cell(const T& record, std::string key, std::string expected) {
  return {std::string(T::type_name) + " " + key, descriptor::to_field(record, key), std::move(expected)};
}

TEST(AppView, AppCells) {
  const App full = full_app();
  // Has neither specification nor status, so a key that leads through either one ends in "~". The
  // strategy summary is the exception, with "N/A".
  const App bare;
  App odd = full;
  // This text cannot be read as a date, and the cell falls back to the epoch, "01-01-70 00:00:00",
  // instead of showing the text.
  odd.created_at = "yesterday";
  // A state without a name is shown as its number inside the colour codes: "12" in blue.
  odd.status->state = State{12};  // a state a newer platform added
  // An empty list gives an empty cell, as opposed to the "~" of an absent message. With the two
  // entries of the full app the same key gives two states joined by a comma.
  odd.status->history.clear();
  // Keys are matched with regard to case, so "ID" is unknown where "id" is found. A key that stops
  // at a message gives "field not found" if the message is present and "~" if it is not. For the
  // history, a list, that answer comes once per entry, hence twice. The time 12:30:05 at +02:00 is
  // shown as 10:30:05, but "last_transition_date" passes through as stored, whatever its text.
  const CellCase cases[] = {
      cell(full, "created_at", "01-02-24 10:00:00"),
      cell(full, "created_at.anything", "01-02-24 10:00:00"),
      cell(full, "updated_at", "01-02-24 10:30:05"),  // shown in UTC
      cell(odd, "created_at", "01-01-70 00:00:00"),
      cell(full, "id", "app-1"),
      cell(full, "ID", "field not found"),
      cell(full, "replicas", "field not found"),
      cell(full, "spec", "field not found"),
      cell(bare, "spec", "~"),
      cell(bare, "spec.image", "~"),
      cell(bare, "status.state", "~"),
      cell(bare, "status.available_replicas", "~"),
      cell(full, "spec.image", "registry/app:1"),
      cell(full, "spec.command", "python serve.py"),
      cell(full, "spec.env_vars", "todo"),
      cell(full, "spec.labels", "todo"),
      cell(full, "spec.deletion_requested", "false"),
      cell(full, "spec.shutdown", "1"),
      cell(full, "spec.volumes", ""),
      cell(full, "spec.grpc_port", "~"),
      cell(full, "spec.deployment_strategy.max_surge", "2"),
      cell(full, "spec.deployment_strategy.max_unavailable", "~"),
      cell(full, "spec.probe.port", "8080"),
      cell(full, "spec.probe.path", "~"),
      cell(full, "spec.liveness_probe.port", "~"),
      cell(full, "spec.restart_on_failure.enabled", "true"),
      cell(full, "spec.resources.cpu", "~"),
      cell(full, "spec.scaling_strategy.automatic.resource_type", plain("CPU")),
      cell(full, "spec.scaling_strategy.automatic.custom_metrics.api_url", "~"),
      cell(full, "spec.scaling_strategy.fixed.replicas", "~"),
      cell(full, "status.state", coloured(kGreen, "RUNNING")),
      cell(odd, "status.state", coloured(kBlue, "12")),
      cell(full, "status.available_replicas", "2"),
      cell(full, "status.url", underlined("https://app.example")),
      cell(full, "status.info_url", underlined("")),  // an absent address is empty, not "~"
      cell(full, "status.grpc_address", underlined("")),
      cell(full, "status.monitoring_url", "~"),
      cell(full, "status.internal_service_ip", "10.0.0.7"),
      cell(full, "status.last_transition_date", "yesterday"),  // as stored, not read as a date
      cell(full, "status.deleted", "~"),
      cell(full, "status.info.code", "~"),
      cell(full, "status.data_sync", ""),
      cell(full, "status.history.state", coloured(kBlue, "QUEUED") + "," + coloured(kGreen, "RUNNING")),
      cell(full, "status.history.date", "01-02-24 10:00:00,01-01-70 00:00:00"),
      cell(full, "status.history", "field not found,field not found"),
      cell(odd, "status.history.state", ""),
      cell(full, "scaling_strategy", "auto (1-3, 1, 75%)"),
      cell(full, "scaling_strategy.anything", "auto (1-3, 1, 75%)"),
      cell(with_strategy(ScalingStrategy{.fixed = FixedScalingStrategy{2}}), "scaling_strategy", "fixed (2)"),
      cell(with_strategy(ScalingStrategy{}), "scaling_strategy", "undefined"),
      cell(with_strategy(std::nullopt), "scaling_strategy", "N/A"),
      cell(bare, "scaling_strategy", "N/A"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.key;
}

TEST(AppView, CellsOfTheOtherAppRecords) {
  const AppImage image{.id = "img", .versions = {"1.0", "2.0"}};
  // The variables are a list of named entries here, so "env_vars.name" picks the name out of each
  // and gives "A,B", while "env_vars" without a further segment gives one "field not found" per
  // entry.
  const AppUpdate update{.command = {"python", "serve.py"}, .env_vars = {{"A", "1"}, {"B", "2"}}};
  // Neither app has a specification, and the list has no metadata. The computed column still works
  // on each element, giving "N/A,N/A", while a key below the metadata gives a single "~".
  const AppList list{.items = {App{.id = "a"}, App{.id = "b"}}};
  const AppUpdateIdAndSpec id_and_spec{.app_update = update, .id = "u-1"};
  AppGetAllRequest filtered{.order = order::Order::asc};
  // States are appended one at a time, and the cell keeps their order. It shows the numbers,
  // "4,5", where the state of an app is shown as a coloured name.
  filtered.push_status_state(State::RUNNING);
  filtered.push_status_state(State::STOPPED);
  // The request rows repeat a few lookups one level further down, to show that wrapping a record
  // does not alter its cells: the command of an update is "python,serve.py" directly, under
  // "app_update" and under "app_update.app_update". A flag that is not optional shows "false" in
  // an untouched request, while an unset optional such as "since" shows "~".
  const CellCase cases[] = {
      cell(image, "licensing", "~"),
      cell(image, "versions", "1.0,2.0"),
      cell(update, "command", "python,serve.py"),  // unlike the specification's blank
      cell(update, "env_vars.name", "A,B"),
      cell(update, "env_vars", "field not found,field not found"),
      cell(update, "url", "~"),
      cell(update, "probe.port", "~"),
      cell(list, "items.id", "a,b"),
      cell(list, "items.scaling_strategy", "N/A,N/A"),
      cell(list, "metadata.total", "~"),
      cell(id_and_spec, "app_update.command", "python,serve.py"),
      cell(id_and_spec, "id", "u-1"),
      cell(AppUpdateIdAndSpec{}, "app_update.url", "~"),
      cell(AppUpdateImage{"registry/app:2"}, "url", "registry/app:2"),
      cell(AppUpdateImage{"registry/app:2"}, "name", "field not found"),
      // Requests.
      cell(AppEditRequest{}, "scaling_strategy.fixed.replicas", "~"),
      cell(AppEditRequest{.scaling_strategy = ScalingStrategy{.fixed = FixedScalingStrategy{2}}},
           "scaling_strategy.fixed.replicas", "2"),
      cell(AppCreateRequest{}, "spec.image", "~"),
      cell(AppCreateRequest{}, "spec", "~"),
      cell(AppCreateRequest{.spec = AppSpec{}}, "spec", "field not found"),
      cell(AppCliCommandRequest{.spec = full_app()}, "spec.scaling_strategy", "auto (1-3, 1, 75%)"),
      cell(filtered, "status_state", "4,5"),
      cell(filtered, "order", "1"),
      cell(filtered, "read_lock", "~"),
      cell(AppGetAllRequest{}, "status_state", ""),
      cell(AppUpdateLabelRequest{.id = "a", .name = "team"}, "value", "~"),
      cell(AppLogRequest{}, "since", "~"),
      cell(AppLogRequest{}, "follow", "false"),
      cell(AppStartRequest{}, "name", "field not found"),
      cell(AppUpdateRequest{.app_update = id_and_spec}, "app_update.app_update.command", "python,serve.py"),
      cell(AppRestartPolicyRequest{.spec = RestartPolicy{.enabled = false, .max_attempts = -1}},
           "spec.max_attempts", "-1"),
  };
  // The label is already "type key", put together by the cell helper.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.key;
}

TEST(AppView, ScalingProbeAndEndpointCells) {
  const ScalingStrategy neither;
  const ScalingStrategy fixed{.fixed = FixedScalingStrategy{3}};
  // The number 0.5 is exact in binary, so its cell has no rounding noise; a whole number such as
  // 80 is shown without a decimal point. The aggregation 9 has no enumerator and must come out as
  // the number, still between resets.
  const AutomaticScalingStrategyCustomMetrics metrics{.api_url = "http://m",
                                                      .format = Format::JSON,
                                                      .target_value = 0.5F,
                                                      .aggregation_type = Aggregation{9}};
  // The resource type is left unset. Its cell is "~" between two resets, unlike the bare "~" of
  // absent fields without styling, such as "custom_metrics.format" when there are no metrics at
  // all.
  const AutomaticScalingStrategy on_metrics{.replicas_max = 4, .custom_metrics = metrics};
  // Two to the power of 40 is 1099511627776, which does not fit in 32 bits. Narrowing it on the
  // way to the cell would leave 0, so the row guards the full width of the field.
  const Probe port_only{.port = 8080, .termination_grace_period_seconds = 1ULL << 40};
  // With http, grpc and scaling all absent, a key of any depth below them ends in "~" and nothing
  // tries to read the missing message.
  const EndpointsConfiguration no_parts{.names = {"a", "b"}};
  // Here http is present but its paths are not. The port can be read, "http" by itself turns into
  // "field not found", and "http.paths.regular" stops at the missing inner message with "~".
  const EndpointsConfiguration no_paths{
      .http = EndpointHttpPathsConfiguration{.port = 443},
      .scaling =
          EndpointScaling{.custom_metrics = AutomaticScalingStrategyCustomMetrics{.format = Format::YAML}}};
  // Segments must match as a whole: "path.more" finds the path and ignores the rest, but "paths"
  // is not taken for "path". The empty key names no field, so a record answers "field not found".
  // A member that is a plain string shows an empty cell when unset, as "regular" does, and not
  // "~". Negative attempts such as -2 are shown as they are, without clamping.
  const CellCase cases[] = {
      cell(neither, "automatic.replicas_max", "~"),
      cell(neither, "fixed.replicas", "~"),
      cell(neither, "fixed", "~"),
      cell(neither, "manual", "field not found"),
      cell(fixed, "fixed", "field not found"),
      cell(fixed, "fixed.replicas", "3"),
      cell(fixed, "automatic.average_usage_target", "~"),
      cell(auto_cpu_75(), "average_usage_target", "75"),
      cell(auto_cpu_75(), "custom_metrics.format", "~"),
      cell(auto_cpu_75(), "scale_up_stabilization_window_seconds", "~"),
      cell(on_metrics, "resource_type", plain("~")),
      cell(on_metrics, "custom_metrics.format", plain("JSON")),
      cell(on_metrics, "custom_metrics.aggregation_type", plain("9")),  // unknown to this client
      cell(metrics, "target_value", "0.5"),
      cell(AutomaticScalingStrategyCustomMetrics{.target_value = 80}, "target_value", "80"),
      cell(AutomaticScalingStrategyCustomMetrics{}, "aggregation_type", plain("~")),
      cell(AutomaticScalingStrategyCustomMetrics{.aggregation_type = Aggregation::MIN_}, "aggregation_type",
           plain("MIN")),
      cell(port_only, "port", "8080"),
      cell(port_only, "path", "~"),
      cell(port_only, "termination_grace_period_seconds", "1099511627776"),
      cell(Probe{.path = "/health"}, "path.more", "/health"),
      cell(port_only, "paths", "field not found"),
      cell(port_only, "", "field not found"),
      cell(RestartPolicy{}, "enabled", "false"),
      cell(RestartPolicy{.max_attempts = -2}, "max_attempts", "-2"),
      cell(AppDeploymentStrategy{.max_surge = "2"}, "max_unavailable", "~"),
      cell(no_parts, "http.port", "~"),
      cell(no_parts, "http", "~"),
      cell(no_parts, "grpc.paths.regular", "~"),
      cell(no_parts, "scaling.besteffort", "~"),
      cell(no_parts, "names", "a,b"),
      cell(no_parts, "rate_limit_tiers", "todo"),
      cell(no_paths, "http", "field not found"),
      cell(no_paths, "http.port", "443"),
      cell(no_paths, "http.paths.regular", "~"),
      cell(no_paths, "scaling.custom_metrics.format", plain("YAML")),
      cell(EndpointPathsConfiguration{}, "regular", ""),
      cell(EndpointRateLimitTiers{.second = 5}, "day", "~"),
      cell(AppState{}, "anything", "field not found"),
      cell(ShutdownStrategy{}, "", "field not found"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.key;
}

// These go through Describe directly, the way an enumeration is shown by itself. The names differ
// from those inside a record: "Cpu" here, but "CPU" between resets in a strategy's cell.
TEST(AppView, EnumerationNames) {
  using descriptor::Describe;
  struct Case {
    std::string actual;
    std::string expected;
  };
  using shutdown_strategy::ShutdownStrategy;
  // The key plays no part, as "any" and the empty key both lead to a name. A number without an
  // enumerator, State{10}, becomes "Unknown" here, whereas an app's status shows such a state as
  // its number. The trailing underscore of MIN_ and MAX_ does not reach the name.
  const Case cases[] = {
      {Describe<State>::to_field(State::UNKNOWN, ""), "Unknown"},
      {Describe<State>::to_field(State::INITIALIZING, "any"), "Initializing"},
      {Describe<State>::to_field(State::STANDBY, ""), "Standby"},
      {Describe<State>::to_field(State{10}, ""), "Unknown"},
      {Describe<ResourceType>::to_field(ResourceType::CPU, ""), "Cpu"},
      {Describe<ResourceType>::to_field(ResourceType::RAM, ""), "Ram"},
      {Describe<Format>::to_field(Format::PROMETHEUS, ""), "Prometheus"},
      {Describe<Aggregation>::to_field(Aggregation::MIN_, ""), "Min"},
      {Describe<Aggregation>::to_field(Aggregation::MAX_, ""), "Max"},
      {Describe<Aggregation>::to_field(Aggregation::AVERAGE, ""), "Average"},
      {Describe<ShutdownStrategy>::to_field(ShutdownStrategy::UNKNOWN, ""), "Unknown"},
      {Describe<ShutdownStrategy>::to_field(ShutdownStrategy::Restart, ""), "Restart"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// ---------------------------------------------------------------------------------------------
// Descriptions

TEST(AppView, DescriptionOfAFullApp) {
  // A present message puts its fields on the following lines, two blanks further in, and each
  // level pads its labels to its own width; an absent one is "~" on the same line. An empty list
  // is also "~" here, though its cell is empty. Not each key has a line: "deletion_requested",
  // "shutdown" and "last_transition_date" are set in the fixture and do not appear, nor does the
  // computed strategy column. The output opens with an empty line, and the styled cells keep their
  // escape sequences.
  EXPECT_EQ(description(full_app()),
            "\n"
            "Created At: 01-02-24 10:00:00\n"
            "Id:         app-1\n"
            "Spec:\n"
            "  Command:             python serve.py\n"
            "  Default Http Port:   8080\n"
            "  Deployment Strategy:\n"
            "    Max Surge:                        2\n"
            "    Max Unavailable:                  ~\n"
            "    Progress Deadline Seconds:        ~\n"
            "    Termination Grace Period Seconds: ~\n"
            "  Env Vars:\n"
            "    B: 2\n"
            "    a: 3\n"
            "  Image:               registry/app:1\n"
            "  Labels:\n"
            "    team: ml\n"
            "  Name:                web\n"
            "  Probe:\n"
            "    Path:                             ~\n"
            "    Port:                             8080\n"
            "    Initial Delay Seconds:            ~\n"
            "    Timeout Seconds:                  ~\n"
            "    Period Seconds:                   ~\n"
            "    Success Threshold:                ~\n"
            "    Failure Threshold:                ~\n"
            "    Termination Grace Period Seconds: ~\n"
            "  Resources:           ~\n"
            "  Scaling Strategy:\n"
            "    Automatic:\n"
            "      Average Usage Target:                    75\n"
            "      Replicas Max:                            3\n"
            "      Replicas Min:                            1\n"
            "      Resource Type:                           \x1b[0mCPU\x1b[0m\n"
            "      Custom Metrics:                          ~\n"
            "      Scale Up Stabilization Window Seconds:   ~\n"
            "      Scale Down Stabilization Window Seconds: ~\n"
            "      Cooldown Period Seconds:                 ~\n"
            "    Fixed:     ~\n"
            "  Unsecure Http:       true\n"
            "  Volumes:             ~\n"
            "  Grpc Port:           ~\n"
            "  Partner Id:          ~\n"
            "  Liveness Probe:      ~\n"
            "  Restart On Failure:\n"
            "    Enabled:      true\n"
            "    Max Attempts: 3\n"
            "  Restart Attempts:    ~\n"
            "Status:\n"
            "  Available Replicas:   2\n"
            "  Data Sync:            ~\n"
            "  History:\n"
            // The table writer puts the indentation before every cell, not only the first.
            "    DATE                  STATE\n"
            "    01-02-24 10:00:00     \x1b[38;5;12mQUEUED\x1b[39m\n"
            "    01-01-70 00:00:00     \x1b[38;5;10mRUNNING\x1b[39m\n"
            "  Info:                 ~\n"
            "  Info Url:             \x1b[4m\x1b[0m\n"
            "  Monitoring Url:       ~\n"
            "  State:                \x1b[38;5;10mRUNNING\x1b[39m\n"
            "  Url:                  \x1b[4mhttps://app.example\x1b[0m\n"
            "  Volumes:              ~\n"
            "  Internal Service Ip:  10.0.0.7\n"
            "  Grpc Address:         \x1b[4m\x1b[0m\n"
            "Updated At: 01-02-24 10:30:05\n"
            "User:       ada\n");
}

TEST(AppView, DescriptionsOfParts) {
  struct Case {
    // Names the case in a failure message, since two descriptions alone would not tell which row
    // they came from.
    const char* what;
    std::string actual;
    std::string expected;
  };
  // The first row shows how plain members differ from optional ones: a missing user leaves only
  // the padding after its label, blanks that belong to the expected text, while the missing
  // specification shows "~". Both of its times fall back to the epoch, one from the text "x" and
  // one from an empty string. Zero and false are printed as values, so a policy with no attempts
  // reads "0". The last row has no description lines, which leaves just the opening line break.
  const Case cases[] = {
      {"app without specification or status", description(App{.created_at = "x", .id = "a"}),
       "\n"
       "Created At: 01-01-70 00:00:00\n"
       "Id:         a\n"
       "Spec:       ~\n"
       "Status:     ~\n"
       "Updated At: 01-01-70 00:00:00\n"
       "User:       \n"},
      {"status without history", description(AppStatus{.state = State::FAILED}),
       "\n"
       "Available Replicas:   0\n"
       "Data Sync:            ~\n"
       "History:\n"
       "  DATE   STATEEmpty list\n"
       "\n"
       "Info:                 ~\n"
       "Info Url:             \x1b[4m\x1b[0m\n"
       "Monitoring Url:       ~\n"
       "State:                \x1b[38;5;9mFAILED\x1b[39m\n"
       "Url:                  \x1b[4m\x1b[0m\n"
       "Volumes:              ~\n"
       "Internal Service Ip:  ~\n"
       "Grpc Address:         \x1b[4m\x1b[0m\n"},
      {"strategy with neither part", description(ScalingStrategy{}),
       "\n"
       "Automatic: ~\n"
       "Fixed:     ~\n"},
      {"fixed strategy", description(ScalingStrategy{.fixed = FixedScalingStrategy{3}}),
       "\n"
       "Automatic: ~\n"
       "Fixed:\n"
       "  Replicas: 3\n"},
      {"custom metrics",
       description(AutomaticScalingStrategyCustomMetrics{
           .api_url = "http://m/metrics", .value_location = "$.load", .target_value = 0.5F}),
       "\n"
       "Api Url:          http://m/metrics\n"
       "Format:           \x1b[0m~\x1b[0m\n"
       "Value Location:   $.load\n"
       "Target Value:     0.5\n"
       "Aggregation Type: \x1b[0m~\x1b[0m\n"},
      {"restart policy", description(RestartPolicy{.enabled = false, .max_attempts = 0}),
       "\n"
       "Enabled:      false\n"
       "Max Attempts: 0\n"},
      {"deployment strategy", description(AppDeploymentStrategy{.progress_deadline_seconds = -1}),
       "\n"
       "Max Surge:                        ~\n"
       "Max Unavailable:                  ~\n"
       "Progress Deadline Seconds:        -1\n"
       "Termination Grace Period Seconds: ~\n"},
      {"image change: a row of tables only", description(AppUpdateImage{"registry/app:2"}), "\n"},
  };
  // Comparison is by exact bytes, so trailing blanks and escape sequences count.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
