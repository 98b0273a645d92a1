/*
 * Checks the app messages from three sides: their bytes on the wire, the questions an AppStatus
 * answers from its history, and the builder calls that fill an AppSpec. Most tests are tables
 * whose rows are computed first and compared in a loop, so one failing row does not hide the next.
 * Encodings go through `encoded`, which also checks the predicted length, and refused inputs go
 * through `decode_error`, so both can be compared as text. Field presence runs through the whole:
 * a field set to its default must stay distinct from one left unset.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::bytes;
using testing::hex;
using State = app_state::AppState;
using ResourceType = scaling_resource_type::ScalingResourceType;

// Encodes `msg` and gives the bytes as spaced hex, the form the tables are written in. Each use
// also tests encoded_length, with no extra row needed.
template <class T>
std::string encoded(const T& msg) {
  std::string out = encode_to_string(msg);
  // A nested message is preceded by its length, so a wrong count would corrupt the message around
  // it. EXPECT is needed here: ASSERT returns without a value and does not compile in a function
  // that returns a string.
  EXPECT_EQ(out.size(), encoded_length(msg)) << T::type_name;
  return hex(out);
}

// Reading a bad input gives the error text. An input that is accepted by mistake gives "decoded",
// which matches no expected error and so fails its row.
template <class T>
std::string decode_error(const std::string& input) {
  auto result = decode_message<T>(input);
  return result ? "decoded" : result.error().text();
}

// Serves both for encodings, where the texts are hex, and for decoding errors, where they are
// messages. `actual` is a std::string, so comparing it with `expected` compares characters and not
// pointers.
struct BytesCase {
  const char* what;
  std::string actual;
  const char* expected;
};

// Pins which fields of a specification are written at their default and which are left out, and
// the field numbers themselves.
TEST(AppWire, SpecEncodings) {
  // From field 16 on, a key no longer fits in one byte: 16 * 8 + 2 = 130 is written 82 01. The
  // value -1 is extended to 64 bits first, and at seven bits a byte that takes ten bytes. In the
  // last row port 8080 becomes 90 3f, since 16 + 63 * 128 = 8080, and the keys rise from field 1
  // (0a) to field 19 (98 01).
  const BytesCase cases[] = {
      {"default specification", encoded(AppSpec{}), ""},
      {"create request holding the default specification", encoded(AppCreateRequest{.spec = AppSpec{}}),
       "0a 00"},
      {"create request without a specification", encoded(AppCreateRequest{}), ""},
      {"false flag and zero port are never written",
       encoded(AppSpec{.default_http_port = 0, .unsecure_http = false}), ""},
      {"deletion requested present and false", encoded(AppSpec{.deletion_requested = false}), "18 00"},
      {"shutdown present as UNKNOWN",
       encoded(AppSpec{.shutdown = shutdown_strategy::ShutdownStrategy::UNKNOWN}), "60 00"},
      {"shutdown Stop", encoded(AppSpec{.shutdown = shutdown_strategy::ShutdownStrategy::Stop}), "60 01"},
      {"gRPC port present and 0", encoded(AppSpec{.grpc_port = 0}), "78 00"},
      {"labels at tag 7", encoded(AppSpec{.labels = {{"k", "v"}}}), "3a 06 0a 01 6b 12 01 76"},
      {"partner id present and empty takes a two-byte key", encoded(AppSpec{.partner_id = ""}), "82 01 00"},
      {"present default liveness probe", encoded(AppSpec{.liveness_probe = Probe{}}), "8a 01 00"},
      {"present default restart policy", encoded(AppSpec{.restart_on_failure = RestartPolicy{}}), "92 01 00"},
      {"negative restart attempts take ten bytes", encoded(AppSpec{.restart_attempts = -1}),
       "98 01 ff ff ff ff ff ff ff ff ff 01"},
      {"fields in tag order",
       encoded(AppSpec{.command = {"run"},
                       .default_http_port = 8080,
                       .image = "i",
                       .name = "n",
                       .scaling_strategy = ScalingStrategy{.fixed = FixedScalingStrategy{2}},
                       .unsecure_http = true,
                       .restart_attempts = 3}),
       "0a 03 72 75 6e 10 90 3f 32 01 69 42 01 6e 5a 04 12 02 08 02 68 01 98 01 03"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

  // Reads back the ten bytes expected above, so the negative number is checked in both directions.
  auto decoded = decode_message<AppSpec>(bytes("98 01 ff ff ff ff ff ff ff ff ff 01"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->restart_attempts, -1);
}

// Covers the requests, where the difference between unset and default often changes the meaning: a
// label value set to empty is sent as 1a 00, an unset one is not sent.
TEST(AppWire, RequestEncodings) {
  // Built through push_status_state instead of the field, to show that the call appends in order
  // and keeps the earlier state.
  AppGetAllRequest pushed;
  pushed.push_status_state(State::STOPPED);
  pushed.push_status_state(State::FAILED);
  // STOPPED is 5 and FAILED is 7, each after its own key 40 (field 8, varint); a packed list would
  // be 42 02 05 07. An UNKNOWN state in the list is still written as 40 00, because leaving out an
  // element would shorten the list. `read_lock` false is sent as 50 00, while `all` and `unscoped`
  // have no presence and vanish when false.
  const BytesCase cases[] = {
      {"states unpacked, one field each", encoded(pushed), "40 05 40 07"},
      {"states among the paging fields",
       encoded(AppGetAllRequest{
           .page = 2, .updated_after = 0, .status_state = {State::UNKNOWN}, .unscoped = true}),
       "08 02 28 00 40 00 58 01"},
      {"read lock present and false", encoded(AppGetAllRequest{.read_lock = false}), "50 00"},
      {"all and unscoped false", encoded(AppGetAllRequest{.all = false, .unscoped = false}), ""},
      {"label selector present and empty", encoded(AppGetAllRequest{.label_selector = ""}), "4a 00"},
      {"get request", encoded(AppGetRequest{.id = "a", .unscoped = true}), "0a 01 61 10 01"},
      {"label value set to empty", encoded(AppUpdateLabelRequest{.id = "a", .name = "n", .value = ""}),
       "0a 01 61 12 01 6e 1a 00"},
      {"label value unset", encoded(AppUpdateLabelRequest{.id = "a", .name = "n"}), "0a 01 61 12 01 6e"},
      {"image spec present with an empty url", encoded(AppUpdateImageRequest{.spec = AppUpdateImageSpec{}}),
       "12 00"},
      {"image spec with a url", encoded(AppUpdateImageRequest{.id = "a", .spec = AppUpdateImageSpec{"u"}}),
       "0a 01 61 12 03 0a 01 75"},
      {"delete without force", encoded(AppDeleteRequest{.id = "a", .force = false}), "0a 01 61"},
      {"delete with force", encoded(AppDeleteRequest{.id = "a", .force = true}), "0a 01 61 10 01"},
      {"stop with an empty id", encoded(AppStopRequest{}), ""},
      {"start", encoded(AppStartRequest{"a"}), "0a 01 61"},
      {"scaling strategy change",
       encoded(AppUpdateScalingStrategyRequest{.id = "a",
                                               .spec = ScalingStrategy{.fixed = FixedScalingStrategy{3}}}),
       "0a 01 61 12 04 12 02 08 03"},
      {"data sync of an app",
       encoded(AppDataSyncRequest{
           .app_id = "a",
           .spec = DataSyncSpec{.workload_id = data_sync_spec::AppId{"a"},
                                .direction = data_sync_direction::DataSyncDirection::pull}}),
       "0a 01 61 12 05 0a 01 61 18 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// The reading side of the same rules: absent and empty stay different, and numbers without a name
// are kept.
TEST(AppWire, DecodingKeepsPresenceAndStates) {
  // Field 2, the id "a", and nothing else. The second input adds 1a 00, field 3 with length 0,
  // which must give a present default specification and not none.
  auto without_spec = decode_message<App>(bytes("12 01 61"));
  ASSERT_TRUE(without_spec);
  EXPECT_EQ(without_spec->spec, std::nullopt);

  auto empty_spec = decode_message<App>(bytes("12 01 61 1a 00"));
  ASSERT_TRUE(empty_spec);
  EXPECT_EQ(empty_spec->spec, AppSpec{});

  // A state a newer platform may send stays as it arrived, in the status and in its history.
  auto status = decode_message<AppStatus>(bytes("1a 02 10 0c 40 2a"));
  // The input holds one history entry of 2 bytes with state 12 (10 0c), then the status's own
  // state, 2a = 42. Neither number has a name.
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, State{42});
  // `at` throws if the history came back empty, where plain indexing would be undefined.
  EXPECT_EQ(status->history.at(0).state, State{12});
  // A state without a name matches none of the states the queries look for, so it counts neither
  // as stopped nor as an entry into initialization.
  EXPECT_FALSE(status->is_stopped());
  EXPECT_EQ(status->initializing_at(), std::nullopt);

  // Two items and the metadata: 0a 04 holds the id "id" (69 64), 0a 00 is an empty item that still
  // counts, and 12 02 holds a total of 5.
  auto list = decode_message<AppList>(bytes("0a 04 12 02 69 64 0a 00 12 02 18 05"));
  ASSERT_TRUE(list);
  // Must stop the test on a wrong size, because the next line indexes the list.
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[0].id, "id");
  EXPECT_EQ(list->metadata, PaginatedMetadata{.total = 5});

  auto answer = decode_message<AppUpdateImageResponse>(bytes("0a 02 6f 6b"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->message, "ok");
}

// Each level that decoding passes through adds its own message and field, innermost first, so the
// text leads from the faulty field out to the message asked for.
TEST(AppWire, DecodeErrorsNameEveryLevel) {
  // In the first row the final 80 announces another varint byte that does not come. In the second,
  // c3 opens a two-byte UTF-8 character and 28 cannot continue it. The third sends field 3 as a
  // varint (18) where history needs a length. In the last, the entry claims 5 bytes and 3 remain,
  // so reading stops at the labels and no inner level is named.
  const BytesCase cases[] = {
      {"restart policy of the specification", decode_error<App>(bytes("1a 05 92 01 02 10 80")),
       "failed to decode Protobuf message: RestartPolicy.max_attempts: AppSpec.restart_on_failure: App.spec: "
       "invalid varint"},
      {"history date of a listed app", decode_error<AppList>(bytes("0a 08 22 06 1a 04 0a 02 c3 28")),
       "failed to decode Protobuf message: AppStateHistory.date: AppStatus.history: App.status: "
       "AppList.items: "
       "invalid string value: data is not UTF-8 encoded"},
      {"history as a varint", decode_error<AppStatus>(bytes("18 01")),
       "failed to decode Protobuf message: AppStatus.history: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {"labels entry cut short", decode_error<AppSpec>(bytes("3a 05 0a 01 6b")),
       "failed to decode Protobuf message: AppSpec.labels: buffer underflow"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(AppState, NamesAndNumbers) {
  EXPECT_EQ(from_str_name<State>("STANDBY"), State::STANDBY);
  EXPECT_EQ(from_str_name<State>("ERROR"), State::ERROR);
  // Other case, a trailing space, a prefix and the empty text are all refused: nothing is trimmed
  // or folded before the comparison.
  for (auto rejected : {"standby", "Standby", "STANDBY ", "APP_RUNNING", ""})
    EXPECT_EQ(from_str_name<State>(rejected), std::nullopt) << rejected;
  // The declared states are 0 to 9 without a gap. from_i32 refuses the numbers outside them,
  // unlike decoding, which keeps such a number in the field.
  for (std::int32_t n = 0; n <= 9; ++n) EXPECT_TRUE(from_i32<State>(n)) << n;
  for (std::int32_t n : {-1, 10, std::numeric_limits<std::int32_t>::max()})
    EXPECT_FALSE(from_i32<State>(n)) << n;
}

// The message AppState has no fields and prints as its bare name; the states come from the
// enumeration aliased as State. A named state prints by name and any other as its number, also
// within a list: [Running, 11]. `read_lock: Some(false)` against `updated_after: None` shows
// presence.
TEST(AppDebugText, Examples) {
  EXPECT_EQ(debug_text(AppState{}), "AppState");
  EXPECT_EQ(debug_text(AppStateHistory{.date = "d", .state = State{42}}),
            "AppStateHistory { date: \"d\", state: 42 }");
  EXPECT_EQ(debug_text(AppGetAllRequest{.status_state = {State::RUNNING, State{11}}, .read_lock = false}),
            "AppGetAllRequest { page: 0, size: 0, order: Unknown, sort: \"\", updated_after: None, "
            "updated_before: None, all: false, status_state: [Running, 11], label_selector: None, "
            "read_lock: Some(false), unscoped: false }");
  EXPECT_EQ(debug_text(AppUpdateLabelRequest{.id = "a", .name = "n"}),
            "AppUpdateLabelRequest { id: \"a\", name: \"n\", value: None }");
}

TEST(AppStatusOperations, IsStoppedOnlyForStopped) {
  // 5 is STOPPED. The list takes in all the declared states and three numbers outside them, so
  // neither STOPPING nor a state without a name may pass for stopped.
  for (std::int32_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 42, -1})
    EXPECT_EQ(AppStatus{.state = State{n}}.is_stopped(), n == 5) << n;
}

// initializing_at and stopping_at give the date of the last history entry with their state, not of
// the first one.
TEST(AppStatusOperations, LastEntryIntoAState) {
  using namespace std::chrono;
  using Time = AppStatus::Time;
  const auto at = [](sys_days day, microseconds since_midnight) { return Time{day} + since_midnight; };
  // Takes the state first so that the tables read well; the record itself holds the date first.
  const auto entry = [](State state, std::string date) { return AppStateHistory{std::move(date), state}; };
  const std::string a = "2024-05-01T10:00:00Z";
  const std::string b = "2024-05-02T11:30:15Z";
  const Time time_a = at(2024y / 5 / 1, 10h);
  const Time time_b = at(2024y / 5 / 2, 11h + 30min + 15s);

  struct Case {
    const char* what;
    std::vector<AppStateHistory> history;
    // No value means that no entry has the state. That differs from Time{}, the epoch, which means
    // an entry was found but its date could not be read.
    std::optional<Time> initializing;
    std::optional<Time> stopping;
  };
  // In the second row INITIALIZING occurs at `a` and again at `b`, so the answer is `b`. In the
  // row with "yesterday" the last matching entry decides although its date is unreadable: the
  // result is the epoch, and the good date before it is not used instead.
  const Case cases[] = {
      {"empty history", {}, std::nullopt, std::nullopt},
      {"the last of two entries wins",
       {entry(State::INITIALIZING, a), entry(State::RUNNING, a), entry(State::INITIALIZING, b),
        entry(State::RUNNING, b)},
       time_b,
       std::nullopt},
      {"stopped entries are not stopping ones",
       {entry(State::STOPPING, a), entry(State::STOPPED, b)},
       std::nullopt,
       time_a},
      {"unknown states are skipped",
       {entry(State::INITIALIZING, a), entry(State{42}, b), entry(State::STOPPING, b), entry(State{-3}, a)},
       time_a,
       time_b},
      {"an unreadable date is the epoch and ends the walk",
       {entry(State::INITIALIZING, a), entry(State::INITIALIZING, "yesterday")},
       Time{},
       std::nullopt},
      {"an empty date is the epoch", {entry(State::STOPPING, "")}, std::nullopt, Time{}},
  };
  for (const auto& c : cases) {
    AppStatus status{.history = c.history};
    // Both questions are put to every row, so a row about one state also shows that the other is
    // not affected by it.
    EXPECT_EQ(status.initializing_at(), c.initializing) << c.what;
    EXPECT_EQ(status.stopping_at(), c.stopping) << c.what;
  }
}

// Reads dates through initializing_at, using a history of one entry. Offsets are taken off to
// reach UTC, and a text that is not a full RFC 3339 date and time gives the epoch.
TEST(AppStatusOperations, DatesReadAsRfc3339InUtc) {
  using namespace std::chrono;
  using Time = AppStatus::Time;
  const Time noon = Time{sys_days{2024y / 5 / 1}} + 12h;
  struct Case {
    const char* date;
    Time expected;
  };
  // 14:30 at +02:30 is 12:00 UTC, and 23:00 on 30 April at -13:00 is 36 hours into that day, noon
  // on 1 May. Digits below a microsecond are cut, not rounded: .123456789 gives 123456us where
  // rounding would give 123457. Times before 1970 are valid and negative. The genuine
  // 1970-01-01T00:00:00Z gives the same value as an unreadable date, so a caller cannot tell the
  // two apart.
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", noon},
      {"2024-05-01t12:00:00z", noon},
      {"2024-05-01 12:00:00Z", noon},
      {"2024-05-01T14:30:00+02:30", noon},
      {"2024-05-01T07:00:00-05:00", noon},
      {"2024-04-30T23:00:00-13:00", noon},
      {"2024-05-01T12:00:00.25Z", noon + 250ms},
      {"2024-05-01T12:00:00.123456789Z", noon + 123456us},
      {"2024-02-29T00:00:00Z", Time{sys_days{2024y / 2 / 29}}},
      {"1970-01-01T00:00:00Z", Time{}},
      {"1969-12-31T23:59:59Z", Time{} - 1s},
      {"9999-12-31T23:59:59Z", Time{sys_days{9999y / 12 / 31}} + 23h + 59min + 59s},
      // Not RFC 3339: each reads as the epoch.
      {"2023-02-29T00:00:00Z", Time{}},
      {"2024-13-01T00:00:00Z", Time{}},
      {"2024-05-01T24:00:00Z", Time{}},
      {"2024-05-01T12:60:00Z", Time{}},
      {"2024-05-01T12:00:00", Time{}},
      {"2024-05-01T12:00:00+0200", Time{}},
      {"2024-05-01T12:00:00.Z", Time{}},
      {"2024-05-01T12:00:00Z ", Time{}},
      {"2024-05-01", Time{}},
      {"1714564800", Time{}},
      {"2024-5-01T12:00:00Z", Time{}},
  };
  for (const auto& c : cases) {
    AppStatus status{.history = {AppStateHistory{c.date, State::INITIALIZING}}};
    // A missing result would not equal Time{}, so the epoch rows also prove that the entry was
    // found.
    EXPECT_EQ(status.initializing_at(), c.expected) << c.date;
  }
}

// Applies each builder to a specification that is already filled and compares the whole result, so
// a builder that touches a neighbouring part, or leaves old values in its own, fails.
TEST(AppSpecBuilders, EachChangesOnlyItsPart) {
  const Volume existing_volume{.mount_path = "/old"};
  const Volume new_volume{.mount_path = "/data", .permission = volume_permission::VolumePermission::RW};
  // Filled well beyond the cpu and gpu fields, so that any value surviving set_cpu or set_gpu
  // shows up in the comparison.
  const Resources rich{.cpu = 8,
                       .ephemeral_storage = 10,
                       .flavor = "big",
                       .gpu = 1,
                       .gpu_brand = "b",
                       .memory = 1u << 30,
                       .public_network = 5,
                       .flavor_count = 2};
  // Sits in the automatic strategy of `base`, so the row for set_automatic_scaling_strategy can
  // show that the old metric is dropped and not merged into the new strategy.
  const AutomaticScalingStrategyCustomMetrics metric{.api_url = "http://m", .target_value = 1};
  // A specification with something in every part the builders touch.
  const AppSpec base{
      .image = "old-image",
      .name = "app",
      .probe = Probe{.path = "/ready"},
      .resources = rich,
      .scaling_strategy = ScalingStrategy{.automatic = AutomaticScalingStrategy{.custom_metrics = metric}},
      .volumes = {existing_volume},
      .partner_id = "old-partner",
      .liveness_probe = Probe{.path = "/live"}};
  // Builds an expected value as `base` plus one direct change to its fields, made without the
  // builders under test. It works on a copy, so rows do not influence each other.
  const auto with = [&](std::function<void(AppSpec&)> change) {
    AppSpec spec = base;
    change(spec);
    return spec;
  };
  // The grace period is 2^32, one more than 32 bits can hold, so a builder or field that narrowed
  // it would turn it into 0.
  const Probe new_probe{.port = 0, .termination_grace_period_seconds = 4294967296u};

  struct Case {
    const char* what;
    // Run later, in the loop, on a fresh copy of `base`; `expected` is already complete when the
    // table is built.
    std::function<void(AppSpec&)> build;
    AppSpec expected;
  };
  // set_cpu and set_gpu replace the resources as a whole and choose a flavor themselves, even for
  // a count of 0. The two scaling builders each replace the whole strategy, so a fixed and an
  // automatic part do not stand together. An empty partner stays present, which on the wire is 82
  // 01 00 and not nothing.
  const Case cases[] = {
      {"set_cpu drops the whole previous resources", [](AppSpec& s) { s.set_cpu(4); },
       with([](AppSpec& s) { s.resources = Resources{.cpu = 4, .flavor = "zb1-1-cpu"}; })},
      {"set_cpu with 0 still sets the flavor", [](AppSpec& s) { s.set_cpu(0); },
       with([](AppSpec& s) { s.resources = Resources{.flavor = "zb1-1-cpu"}; })},
      {"set_gpu drops the whole previous resources", [](AppSpec& s) { s.set_gpu(2); },
       with([](AppSpec& s) { s.resources = Resources{.flavor = "zb1-1-gpu", .gpu = 2}; })},
      {"set_image", [](AppSpec& s) { s.set_image("new-image"); },
       with([](AppSpec& s) { s.image = "new-image"; })},
      {"set_image to empty", [](AppSpec& s) { s.set_image(""); }, with([](AppSpec& s) { s.image.clear(); })},
      {"set_partner", [](AppSpec& s) { s.set_partner("p"); }, with([](AppSpec& s) { s.partner_id = "p"; })},
      {"set_partner to empty keeps it present", [](AppSpec& s) { s.set_partner(""); },
       with([](AppSpec& s) { s.partner_id = ""; })},
      {"set_fixed_scaling_strategy drops the automatic one",
       [](AppSpec& s) { s.set_fixed_scaling_strategy(3); },
       with([](AppSpec& s) { s.scaling_strategy = ScalingStrategy{.fixed = FixedScalingStrategy{3}}; })},
      {"set_fixed_scaling_strategy with 0 replicas", [](AppSpec& s) { s.set_fixed_scaling_strategy(0); },
       with([](AppSpec& s) { s.scaling_strategy = ScalingStrategy{.fixed = FixedScalingStrategy{0}}; })},
      {"set_automatic_scaling_strategy: minimum first, no custom metric",
       [](AppSpec& s) { s.set_automatic_scaling_strategy(1, 5, ResourceType::RAM, 70, 10, 20, 30); },
       with([](AppSpec& s) {
         // The call passes 1, 5, RAM, 70, 10, 20, 30. The minimum comes before the maximum there,
         // while the record declares the maximum first, so swapped arguments would show as 1 and 5
         // exchanged.
         s.scaling_strategy = ScalingStrategy{
             .automatic = AutomaticScalingStrategy{.average_usage_target = 70,
                                                   .replicas_max = 5,
                                                   .replicas_min = 1,
                                                   .resource_type = ResourceType::RAM,
                                                   .scale_up_stabilization_window_seconds = 10,
                                                   .scale_down_stabilization_window_seconds = 20,
                                                   .cooldown_period_seconds = 30}};
       })},
      {"set_automatic_scaling_strategy after a fixed one, optionals unset",
       [](AppSpec& s) {
         // The fixed strategy is set first so that the second call has something to remove.
         s.set_fixed_scaling_strategy(2);
         s.set_automatic_scaling_strategy(0, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0);
       },
       with([](AppSpec& s) {
         // The four absent options stay unset, but the cooldown of 0 was given and so must be
         // present.
         s.scaling_strategy =
             ScalingStrategy{.automatic = AutomaticScalingStrategy{.cooldown_period_seconds = 0}};
       })},
      {"set_probe leaves the liveness probe", [&](AppSpec& s) { s.set_probe(new_probe); },
       with([&](AppSpec& s) { s.probe = new_probe; })},
      {"set_liveness_probe leaves the readiness probe", [&](AppSpec& s) { s.set_liveness_probe(new_probe); },
       with([&](AppSpec& s) { s.liveness_probe = new_probe; })},
      {"add_volume appends", [&](AppSpec& s) { s.add_volume(new_volume); }, with([&](AppSpec& s) {
         // The new volume goes after the existing one: the order is part of the comparison.
         s.volumes = {existing_volume, new_volume};
       })},
      {"set_resource replaces", [](AppSpec& s) { s.set_resource(Resources{.memory = 7}); },
       with([](AppSpec& s) { s.resources = Resources{.memory = 7}; })},
  };
  for (const auto& c : cases) {
    // Starts from `base` again for each row, since the builders change the object they are called
    // on.
    AppSpec spec = base;
    c.build(spec);
    EXPECT_EQ(spec, c.expected) << c.what << "\n  got: " << debug_text(spec);
  }
}

TEST(AppSpecBuilders, Chain) {
  AppSpec spec;
  // The calls return the object itself and not a copy, so the address must be the same; otherwise
  // the later settings would be lost to `spec`.
  AppSpec& same = spec.set_image("i").set_gpu(1).set_fixed_scaling_strategy(2);
  EXPECT_EQ(&same, &spec);

  // Here the chain starts from a temporary. `built` is an object of its own and so outlives it.
  const AppSpec built = AppSpec{}.set_image("i").set_gpu(1).set_fixed_scaling_strategy(2).set_partner("p");
  // Read in pieces: 32 01 69 is the image; 52 0d opens 13 bytes of resources, made of 1a 09 with
  // the nine letters of "zb1-1-gpu" and 20 01 for one gpu; 5a 04 12 02 08 02 is the fixed strategy
  // with 2 replicas; 82 01 01 70 is the partner. The order is that of the field numbers, whatever
  // the order of the calls.
  EXPECT_EQ(encoded(built),
            "32 01 69 52 0d 1a 09 7a 62 31 2d 31 2d 67 70 75 20 01 5a 04 12 02 08 02 82 01 01 70");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
