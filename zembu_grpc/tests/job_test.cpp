/*
 * Pins how job records travel: the bytes of specs and requests, what decoding keeps, the wording
 * of decode errors, and the helpers that interpret a state number. The encoding tables compare hex
 * text, while the decoding tests pass hand-built bytes or a re-encoded record through
 * decode_message. Unset, set to zero and out of range are treated as distinct throughout, and a
 * change that merges them breaks these tests.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::bytes;
using testing::delimited;
using testing::hex;
using testing::vint;
using State = job_state::JobState;

struct EncodingCase {
  const char* what;
  std::string encoded;
  const char* hex;
};

// Fills the list through push_status_state, one call per state, so the encodings below also check
// that the method appends in call order and keeps UNKNOWN.
JobGetAllRequest with_states(std::initializer_list<State> states) {
  JobGetAllRequest request;
  for (State s : states) request.push_status_state(s);
  return request;
}

TEST(JobWire, SpecEncodings) {
  // Field 16 needs a two-byte key: 16 * 8 + 2 is 130, which as a varint is 82 01. A label is a
  // small nested record with the key as field 1 and the value as field 2, and empty parts are left
  // out of it, so {"a", ""} takes 3 bytes and {"", ""} takes none. The entry itself is still
  // written, as is an empty command element, because dropping it would change the number of
  // elements.
  const EncodingCase cases[] = {
      {"default spec", encode_to_string(JobSpec{}), ""},
      {"request without a spec", encode_to_string(JobNewRequest{}), ""},
      {"request with a default spec", encode_to_string(JobNewRequest{.job_spec = JobSpec{}}), "0a 00"},
      {"empty partner id takes a two-byte key", encode_to_string(JobSpec{.partner_id = ""}), "82 01 00"},
      {"grpc port set to 0", encode_to_string(JobSpec{.grpc_port = 0}), "78 00"},
      {"shutdown set to its value 0",
       encode_to_string(JobSpec{.shutdown = shutdown_strategy::ShutdownStrategy{}}), "48 00"},
      {"negative timeout", encode_to_string(JobSpec{.timeout = -1}), "58 ff ff ff ff ff ff ff ff ff 01"},
      {"label with an empty value", encode_to_string(JobSpec{.labels = {{"a", ""}}}), "32 03 0a 01 61"},
      {"label with an empty key and value", encode_to_string(JobSpec{.labels = {{"", ""}}}), "32 00"},
      {"empty command element", encode_to_string(JobSpec{.command = {""}}), "0a 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.hex) << c.what;
}

TEST(JobWire, RequestEncodings) {
  // States are unpacked: key 40, field 8, is repeated before each number, and UNKNOWN is written
  // as 0 because a list element has no default to omit. Plain booleans vanish when false, whereas
  // the optional updated_after and timeout_auto_restart are written when set to 0 or false. In the
  // label edit, 05 is the length of the nested update "0a 01 6b 12 00".
  const EncodingCase cases[] = {
      {"page 2", encode_to_string(JobGetAllRequest{.page = 2}), "08 02"},
      {"states unpacked in list order", encode_to_string(with_states({State::FAILED, State::DONE})),
       "40 07 40 09"},
      {"states 1 and 2", encode_to_string(with_states({State::QUEUED, State::PENDING})), "40 01 40 02"},
      {"UNKNOWN state is still written", encode_to_string(with_states({State::UNKNOWN})), "40 00"},
      {"updated_after set to 0", encode_to_string(JobGetAllRequest{.updated_after = 0}), "28 00"},
      {"all and unscoped false", encode_to_string(JobGetAllRequest{.all = false, .unscoped = false}), ""},
      {"filters after the states",
       encode_to_string(JobGetAllRequest{.order = order::Order::desc,
                                         .status_state = {State::RUNNING},
                                         .label_selector = "",
                                         .unscoped = true}),
       "18 02 40 05 52 00 58 01"},
      {"delete without force", encode_to_string(JobDeleteRequest{.id = "j"}), "0a 01 6a"},
      {"kill with an empty id", encode_to_string(JobKillRequest{}), ""},
      {"get unscoped", encode_to_string(JobGetRequest{.id = "j", .unscoped = true}), "0a 01 6a 10 01"},
      {"edit with an empty patch", encode_to_string(JobEditRequest{.job_spec_update = JobSpecUpdate{}}),
       "12 00"},
      {"edit turning auto restart off",
       encode_to_string(JobEditRequest{.job_spec_update = JobSpecUpdate{.timeout_auto_restart = false}}),
       "12 02 10 00"},
      {"edit label to an empty value",
       encode_to_string(
           JobEditLabelRequest{.id = "j", .label_update = LabelUpdate{.name = "k", .value = ""}}),
       "0a 01 6a 12 05 0a 01 6b 12 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.hex) << c.what;
}

TEST(JobWire, DecodedSpecKeepsPresence) {
  auto without = decode_message<Job>(delimited(2, "j"));
  ASSERT_TRUE(without) << without.error().text();
  EXPECT_EQ(without->spec, std::nullopt);

  // Key 1a is field 3 with length 0: a spec that is present but empty. It must decode to a default
  // JobSpec and not to nullopt, as in the case before.
  auto with_empty = decode_message<Job>(bytes("1a 00"));
  ASSERT_TRUE(with_empty) << with_empty.error().text();
  EXPECT_EQ(with_empty->spec, JobSpec{});

  // Each member holds a zero, negative or empty value that an encoder could mistake for unset. If
  // one were dropped on the way, the final comparison would fail.
  const JobSpec spec{
      .shutdown = shutdown_strategy::ShutdownStrategy{}, .timeout = -5, .grpc_port = 0, .partner_id = ""};
  auto round_trip = decode_message<JobSpec>(encode_to_string(spec));
  ASSERT_TRUE(round_trip) << round_trip.error().text();
  EXPECT_EQ(*round_trip, spec);
}

TEST(JobWire, StateNumbersOutsideTheEnumerationSurvive) {
  // Field 16 is the state. The history entry carries 2 to the 64th minus 1, whose low 32 bits read
  // as a signed number are -1.
  auto status = decode_message<JobStatus>(vint(16, 42) + delimited(6, vint(2, 0xffffffffffffffffull)));
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(to_i32(status->state), 42);
  ASSERT_EQ(status->history.size(), 1u);
  EXPECT_EQ(to_i32(status->history[0].state), -1);
}

// The path runs from the failing field outwards to Job. In the volume case the input nests fields
// 3, 14 and 4, and field 1 inside them has the wrong wire type; the error names it
// VolumeSource.settings, the one-of, and not a single alternative.
TEST(JobWire, DecodeErrorsNameEachLevel) {
  const struct {
    const char* what;
    std::string input;
    const char* text;
  } cases[] = {
      {"gpu id of a history entry sent as a varint", delimited(4, delimited(6, vint(4, 1))),
       "failed to decode Protobuf message: JobStateHistory.node_gpu_ids: JobStatus.history: Job.status: "
       "invalid wire type: Varint (expected LengthDelimited)"},
      {"spec sent as a varint", vint(3, 0),
       "failed to decode Protobuf message: Job.spec: invalid wire type: Varint (expected LengthDelimited)"},
      {"volume inside the spec", delimited(3, delimited(14, vint(3, 1) + delimited(4, vint(1, 0)))),
       "failed to decode Protobuf message: VolumeSource.settings: Volume.volume_source: JobSpec.volumes: "
       "Job.spec: invalid wire type: Varint (expected LengthDelimited)"},
  };
  for (const auto& c : cases) {
    auto result = decode_message<Job>(c.input);
    EXPECT_EQ(result ? "decoded" : result.error().text(), c.text) << c.what;
  }
}

TEST(JobState, TerminalStatesAndKnownState) {
  // Only 7 to 10 are terminal. TIMEOUT and SYNC_FAILED are not, whatever their names suggest.
  // Numbers outside the enumeration, 15 and -1 here, are known as UNKNOWN and never count as
  // terminal.
  const struct {
    std::int32_t number;
    State known;
    bool terminal;
  } cases[] = {
      {0, State::UNKNOWN, false},      {1, State::QUEUED, false},      {2, State::PENDING, false},
      {3, State::INITIALIZING, false}, {4, State::FINALIZING, false},  {5, State::RUNNING, false},
      {6, State::TIMEOUT, false},      {7, State::FAILED, true},       {8, State::ERROR, true},
      {9, State::DONE, true},          {10, State::INTERRUPTED, true}, {11, State::INTERRUPTING, false},
      {12, State::SYNC_FAILED, false}, {13, State::RESTARTING, false}, {14, State::DELETING, false},
      {15, State::UNKNOWN, false},     {-1, State::UNKNOWN, false},
  };
  for (const auto& c : cases) {
    const JobStatus status{.state = State{c.number}};
    EXPECT_EQ(status.known_state(), c.known) << c.number;
    EXPECT_EQ(status.is_terminal(), c.terminal) << c.number;
    EXPECT_EQ((JobStateHistory{.state = State{c.number}}.known_state()), c.known) << c.number;
  }
}

TEST(JobState, NamesConvertExactly) {
  EXPECT_EQ(from_str_name<State>("SYNC_FAILED"), State::SYNC_FAILED);
  EXPECT_EQ(from_str_name<State>("DELETING"), State::DELETING);
  // No case folding, no prefix and no trimming. "Done" is the debug name, which this lookup does
  // not accept.
  for (auto rejected : {"sync_failed", "JOB_DONE", "Done", " DONE", ""})
    EXPECT_EQ(from_str_name<State>(rejected), std::nullopt) << rejected;
  EXPECT_EQ(debug_name(State::SYNC_FAILED), "SyncFailed");
}

TEST(JobDebug, StatesPrintTheirDebugNameOrNumber) {
  EXPECT_EQ(debug_text(JobStateHistory{.date = "d", .state = State{42}}),
            "JobStateHistory { date: \"d\", state: 42, node_name: None, node_gpu_ids: [], "
            "openstack_instance_id: None }");
  EXPECT_EQ(debug_text(JobSpecUpdate{.timeout_auto_restart = false}),
            "JobSpecUpdate { timeout: None, timeout_auto_restart: Some(false) }");
  EXPECT_EQ(debug_text(JobGetAllRequest{.status_state = {State::RUNNING, State::DONE, State{42}}}),
            "JobGetAllRequest { page: 0, size: 0, order: Unknown, sort: \"\", updated_after: None, "
            "updated_before: None, all: false, status_state: [Running, Done, 42], user_name: None, "
            "label_selector: None, unscoped: false }");
  // JobState here is the message that scopes the enumeration; the enumeration itself goes by the
  // alias State in this test code.
  EXPECT_EQ(debug_text(JobState{}), "JobState");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
