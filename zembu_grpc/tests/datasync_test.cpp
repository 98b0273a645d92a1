/*
 * Checks the data sync messages against bytes written by hand: encoding and reading back, the
 * one-of workload id, presence, 64-bit counters, decode errors, debug text and enumeration
 * numbers. Much of the input is put together field by field with delimited and vint, so that the
 * decoder also meets sequences a single encoded message would not hold, such as two workload ids
 * in a row. Tables carry a short label or the expected text to tell which row failed.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using data_sync_direction::DataSyncDirection;
using data_sync_progress_state::DataSyncProgressState;
using data_sync_state::DataSyncState;
using testing::delimited;
using testing::hex;
using testing::vint;

// Success gives the text "decoded" instead of stopping the test, so that an input wrongly accepted
// appears as a plain mismatch beside its row's label.
template <class T>
std::string decode_error(const std::string& input) {
  auto result = decode_message<T>(input);
  return result ? "decoded" : result.error().text();
}

// The expected bytes are written as hex() prints them: lower case, with a blank between bytes.
struct SpecCase {
  const char* what;
  DataSyncSpec spec;
  const char* wire;
};

// The workload id goes first and is written even when its text is empty; the volume is written
// whenever it is set.
TEST(DataSyncSpecWire, EncodesAndReadsBack) {
  // In the row with every field, 18 02 is the direction push, 20 01 the manual flag and 2a 01 76
  // the volume "v". Direction -1 takes ten bytes after its tag, because a negative number is
  // widened to 64 bits and a varint carries seven bits in a byte.
  const SpecCase cases[] = {
      {"nothing set", {}, ""},
      {"empty app id", {.workload_id = data_sync_spec::AppId{""}}, "0a 00"},
      {"empty job id", {.workload_id = data_sync_spec::JobId{""}}, "12 00"},
      {"empty volume", {.volume = ""}, "2a 00"},
      {"every field",
       {.workload_id = data_sync_spec::JobId{"j"},
        .direction = DataSyncDirection::push,
        .manual = true,
        .volume = "v"},
       "12 01 6a 18 02 20 01 2a 01 76"},
      {"unknown direction", {.direction = DataSyncDirection{-1}}, "18 ff ff ff ff ff ff ff ff ff 01"},
  };
  for (const auto& c : cases) {
    std::string wire = encode_to_string(c.spec);
    EXPECT_EQ(hex(wire), c.wire) << c.what;
    // The computed length has to agree with the bytes really written: a nested message is preceded
    // by its length, so a wrong count would misplace whatever follows it.
    EXPECT_EQ(encoded_length(c.spec), wire.size()) << c.what;
    EXPECT_EQ(decode_message<DataSyncSpec>(wire), c.spec) << c.what;
  }
}

// The members of the one-of share one slot, and each one read replaces what the slot holds, be it
// the same field or the other. Fields in between change nothing: app "a", a direction, then app
// "z" ends as app "z".
TEST(DataSyncSpecWire, LastWorkloadIdOnTheWireWins) {
  const struct {
    const char* what;
    std::string wire;
    data_sync_spec::WorkloadId expected;
  } cases[] = {
      {"app then job", delimited(1, "a") + delimited(2, "b"), data_sync_spec::JobId{"b"}},
      {"job then job", delimited(2, "b") + delimited(2, "c"), data_sync_spec::JobId{"c"}},
      {"job then app", delimited(2, "b") + delimited(1, "a"), data_sync_spec::AppId{"a"}},
      {"around other fields", delimited(1, "a") + vint(3, 1) + delimited(1, "z"), data_sync_spec::AppId{"z"}},
  };
  for (const auto& c : cases) {
    auto spec = decode_message<DataSyncSpec>(c.wire);
    ASSERT_TRUE(spec) << c.what;
    EXPECT_EQ(spec->workload_id, c.expected) << c.what;
  }
}

// A failed workload id is reported under the one-of's name; nested failures name every level.
TEST(DataSyncWire, ErrorsNameTheMessagesAndFields) {
  // c3 announces a character of two bytes, but 28 cannot continue one, so the text is not UTF-8.
  const std::string bad_utf8 = "\xc3\x28";
  // In the first row a valid app id stands before the broken job id. The whole message fails all
  // the same and does not fall back to the earlier value.
  const struct {
    const char* what;
    std::string wire;
    const char* text;
  } cases[] = {
      {"workload id not text", delimited(3, delimited(1, "a") + delimited(2, bad_utf8)),
       "failed to decode Protobuf message: DataSyncSpec.workload_id: DataSync.spec: invalid string value: "
       "data "
       "is not UTF-8 encoded"},
      {"workload id as a number", delimited(3, vint(2, 1)),
       "failed to decode Protobuf message: DataSyncSpec.workload_id: DataSync.spec: invalid wire type: "
       "Varint "
       "(expected LengthDelimited)"},
      {"inside a progress entry", delimited(4, delimited(3, delimited(17, ""))),
       "failed to decode Protobuf message: DataSyncProgress.state: DataSyncStatus.progress: DataSync.status: "
       "invalid wire type: LengthDelimited (expected Varint)"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error<DataSync>(c.wire), c.text) << c.what;
}

// A zero on the wire is a strategy that was set to UNKNOWN, and it is written again as 78 00
// (field 15). An empty message leaves the field unset. The two must stay unequal, or a reader
// could not tell a stated zero from silence.
TEST(DataSyncProgressWire, ShutdownKeepsItsPresence) {
  auto zero = decode_message<DataSyncProgress>(vint(15, 0));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->shutdown, shutdown_strategy::ShutdownStrategy::UNKNOWN);
  EXPECT_EQ(hex(encode_to_string(*zero)), "78 00");

  auto absent = decode_message<DataSyncProgress>("");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->shutdown, std::nullopt);
  EXPECT_NE(*zero, *absent);
}

// The large values do not fit into 32 bits: narrowed on the way, 5,000,000,000 would come back as
// 705,032,704. The other counters hold different small numbers, so that two swapped fields are
// noticed.
TEST(DataSyncProgressWire, CountersKeepAllSixtyFourBits) {
  const std::uint64_t five_thousand_million = 5'000'000'000;
  std::string wire = vint(2, five_thousand_million) + vint(5, 1) + vint(7, 2) + vint(8, 3) + vint(13, 4) +
                     vint(16, 5) + vint(18, UINT64_MAX) + vint(19, five_thousand_million);
  auto progress = decode_message<DataSyncProgress>(wire);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->completed, five_thousand_million);
  EXPECT_EQ(progress->deleted, 1u);
  EXPECT_EQ(progress->eta, 2u);
  EXPECT_EQ(progress->failed, 3u);
  EXPECT_EQ(progress->processed, 4u);
  EXPECT_EQ(progress->skipped, 5u);
  EXPECT_EQ(progress->total, UINT64_MAX);
  EXPECT_EQ(progress->transferred_bytes, five_thousand_million);
  // Comparing bytes works because the input above lists its fields in ascending number order, as
  // the encoder writes them. A field added to the input has to go in its place.
  EXPECT_EQ(encode_to_string(*progress), wire);
}

// `info` is a plain text in a progress entry but a status detail in the overall status.
TEST(DataSyncStatusWire, ProgressEntriesInWireOrder) {
  // The entries are sent with the status's own info and state between and after them. Elements of
  // a repeated field need not be adjacent, and they must still come out as a, b, c.
  std::string entry_a = delimited(9, "a") + delimited(10, "copying") + vint(17, 5);
  std::string entry_b =
      delimited(9, "b") + delimited(14, vint(2, 52)) + delimited(22, "e1") + delimited(22, "e2");
  // Field 11 without content is a job volume that is present but empty, which has_value() below
  // tells apart from a missing one.
  std::string entry_c = delimited(9, "c") + delimited(11, "");
  auto status =
      decode_message<DataSyncStatus>(delimited(3, entry_a) + delimited(3, entry_b) +
                                     delimited(2, vint(2, 25)) + delimited(3, entry_c) + vint(6, 5));
  ASSERT_TRUE(status);
  ASSERT_EQ(status->progress.size(), 3u);
  EXPECT_EQ(status->progress[0].id, "a");
  EXPECT_EQ(status->progress[0].info, "copying");
  // The same number 5 means INTERRUPTED in an entry and ERROR in the overall status, as each has
  // its own enumeration.
  EXPECT_EQ(status->progress[0].state, DataSyncProgressState::INTERRUPTED);
  EXPECT_EQ(status->progress[1].id, "b");
  EXPECT_EQ(status->progress[1].reason->code, code::Code::DATASYNC_PROGRESS_FAILED_NOT_FOUND);
  EXPECT_EQ(status->progress[1].errors, (std::vector<std::string>{"e1", "e2"}));
  EXPECT_EQ(status->progress[2].id, "c");
  EXPECT_TRUE(status->progress[2].job_volume.has_value());
  EXPECT_EQ(status->info->code, code::Code::DATASYNC_FAILED);
  EXPECT_EQ(status->state, DataSyncState::ERROR);
}

// The workload id is the first member and the first on the wire, yet debug text puts it after the
// plain fields. A direction without a name prints as its number, here 7.
TEST(DataSyncDebugText, OneOfPrintsLast) {
  const struct {
    DataSyncSpec spec;
    const char* text;
  } cases[] = {
      {{}, "DataSyncSpec { direction: Unknown, manual: false, volume: None, workload_id: None }"},
      {{.workload_id = data_sync_spec::AppId{"app-1"}, .direction = DataSyncDirection::pull, .volume = ""},
       R"(DataSyncSpec { direction: Pull, manual: false, volume: Some(""), workload_id: Some(AppId("app-1")) })"},
      {{.workload_id = data_sync_spec::JobId{"j"}, .direction = DataSyncDirection{7}, .manual = true},
       R"(DataSyncSpec { direction: 7, manual: true, volume: None, workload_id: Some(JobId("j")) })"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_text(c.spec), c.text);

  // Only optional fields are wrapped in Some or None. queued_at is a plain text, so when empty it
  // prints as "" and not as None.
  DataSyncStatus status{.started_at = "t", .state = DataSyncState::INTERRUPTED};
  EXPECT_EQ(
      debug_text(status),
      R"(DataSyncStatus { ended_at: None, info: None, progress: [], queued_at: "", started_at: Some("t"), )"
      "state: Interrupted }");
}

// The two state enumerations share names but not numbers from 5 on.
TEST(DataSyncEnumerations, NamesAndNumbers) {
  EXPECT_EQ(as_str_name(DataSyncState{5}), "ERROR");
  EXPECT_EQ(as_str_name(DataSyncProgressState{5}), "INTERRUPTED");
  EXPECT_EQ(from_str_name<DataSyncState>("INTERRUPTED"), DataSyncState{6});
  EXPECT_EQ(from_str_name<DataSyncProgressState>("INTERRUPTED"), DataSyncProgressState{5});
  EXPECT_EQ(from_str_name<DataSyncProgressState>("UNKNOWN_ERROR"), DataSyncProgressState{11});
  EXPECT_EQ(from_str_name<DataSyncState>("UNKNOWN_ERROR"), std::nullopt);
  // 7 and 12 follow directly on the highest numbers looked up above, 6 and 11, so a value appended
  // to either enumeration fails here until the test is updated.
  EXPECT_FALSE(is_valid<DataSyncState>(7));
  EXPECT_FALSE(is_valid<DataSyncProgressState>(12));

  EXPECT_EQ(from_str_name<DataSyncDirection>("pull"), DataSyncDirection{1});
  EXPECT_EQ(from_str_name<DataSyncDirection>("push"), DataSyncDirection{2});
  for (auto rejected : {"PULL", "Pull", "pull ", ""})
    EXPECT_EQ(from_str_name<DataSyncDirection>(rejected), std::nullopt);

  // Debug names are the Pascal-case form of the declared names, which as_str_name gives unchanged.
  EXPECT_EQ(debug_name(DataSyncProgressState::INVALID_CREDENTIALS), "InvalidCredentials");
  EXPECT_EQ(debug_name(DataSyncProgressState::TRANSIENT_ERROR), "TransientError");
  EXPECT_EQ(debug_name(DataSyncDirection::push), "Push");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
