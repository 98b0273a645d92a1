/*
 * Pins the notebook messages to exact results: wire bytes for the retention policy requests,
 * decoded values for policies and editor lists, error texts, debug texts and enumeration names.
 * Encoding cases run through expect_encodings, which compares a message's bytes as spaced hex.
 * Decoding tests go the other way: they build input from vint and delimited, pass it to
 * decode_message, and read failures as text through decode_error. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using notebook_state::NotebookState;
using notebook_state_for_backup::NotebookStateForBackup;
using testing::delimited;
using testing::hex;
using testing::vint;
using PolicyUpdate = UpdateNotebookWorkspaceRetentionPolicyRequest;
using NotebookPolicyUpdate = NotebookUpdateNotebookWorkspaceRetentionPolicyRequest;

// Turns either outcome into text for one comparison; an input that decodes by mistake yields
// "decoded", which then shows up in the failure output.
template <class T>
std::string decode_error(const std::string& input) {
  auto result = decode_message<T>(input);
  return result ? "decoded" : result.error().text();
}

template <class T>
struct EncodeCase {
  const char* what;
  T message;
  const char* wire;
};

// T must be named by the caller, since the nested braces give nothing to deduce it from.
// encoded_length has to agree with the number of bytes written.
template <class T>
void expect_encodings(std::initializer_list<EncodeCase<T>> cases) {
  for (const auto& c : cases) {
    std::string wire = encode_to_string(c.message);
    EXPECT_EQ(hex(wire), c.wire) << c.what;
    EXPECT_EQ(encoded_length(c.message), wire.size()) << c.what;
  }
}

// An unset value asks for no change and is not sent; a value set to 0 is sent as 0.
TEST(RetentionPolicyRequests, Encode) {
  // A key byte is the field number times 8 plus the wire type, so varint fields 1, 2 and 3 start
  // with 08, 10 and 18. 300 is 2 * 128 + 44: the low seven bits give 2c, the continuation bit
  // makes it ac, and 02 follows.
  expect_encodings<PolicyUpdate>({
      {"nothing set", {}, ""},
      {"retained number 0", {.retained_number = 0}, "08 00"},
      {"threshold 0", {.lifetime_eviction_threshold = 0}, "10 00"},
      {"every value",
       {.retained_number = 3, .lifetime_eviction_threshold = 2, .lifetime_in_days = 300},
       "08 03 10 02 18 ac 02"},
      {"largest value", {.lifetime_in_days = UINT32_MAX}, "18 ff ff ff ff 0f"},
  });
  // The nested policy is field 2, sent as key 12, a length and its bytes: 12 02 18 00 for a
  // lifetime of 0. A present policy without values still costs 12 00, unlike an absent one.
  expect_encodings<NotebookPolicyUpdate>({
      {"id and only a zero lifetime",
       {.id = "ab", .update_notebook_workspace_backup_retention_policy = PolicyUpdate{.lifetime_in_days = 0}},
       "0a 02 61 62 12 02 18 00"},
      {"present but empty values",
       {.update_notebook_workspace_backup_retention_policy = PolicyUpdate{}},
       "12 00"},
      {"no values", {.id = "ab"}, "0a 02 61 62"},
  });
  expect_encodings<NotebookGetNotebookWorkspaceRetentionPolicyRequest>({
      {"empty id", {}, ""},
      {"id", {.id = "nb"}, "0a 02 6e 62"},
  });
}

TEST(RetentionPolicy, Decode) {
  EXPECT_EQ(decode_message<NotebookWorkspaceBackupRetentionPolicy>(""),
            NotebookWorkspaceBackupRetentionPolicy{});

  // Fields 1, 2 and 3 fill the members in declaration order, which the positional {7, 3, 90} below
  // relies on.
  auto policy = decode_message<NotebookWorkspaceBackupRetentionPolicy>(vint(1, 7) + vint(2, 3) + vint(3, 90));
  ASSERT_TRUE(policy);
  EXPECT_EQ(*policy, (NotebookWorkspaceBackupRetentionPolicy{7, 3, 90}));

  // A value above the 32-bit range keeps its low 32 bits.
  auto wide = decode_message<NotebookWorkspaceBackupRetentionPolicy>(vint(3, 0x1'0000'0005ull));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->lifetime_in_days, 5u);
}

TEST(Editors, LogoUrlKeepsItsPresence) {
  // Field 5 with length 0 must decode to an empty string, not nullopt, and encode back to 2a 00 (5
  // * 8 + 2, then the length).
  auto empty_logo = decode_message<Editor>(delimited(1, "jl") + delimited(5, ""));
  auto no_logo = decode_message<Editor>(delimited(1, "jl"));
  ASSERT_TRUE(empty_logo);
  ASSERT_TRUE(no_logo);
  EXPECT_EQ(empty_logo->logo_url, "");
  EXPECT_EQ(no_logo->logo_url, std::nullopt);
  EXPECT_NE(*empty_logo, *no_logo);
  EXPECT_EQ(hex(encode_to_string(*empty_logo)), "0a 02 6a 6c 2a 00");
}

TEST(Editors, ListKeepsArrivalOrderAndSkipsUnknownFields) {
  std::string first = delimited(1, "a") + delimited(2, "Alpha") + delimited(6, "/healthz");
  std::string second = delimited(1, "b") + delimited(3, "text") + delimited(4, "https://doc") + vint(9, 1);
  // Unknown fields sit at both levels: 9 inside the second editor and 7 between the two items.
  // Neither may end the list early or disturb its order.
  auto list = decode_message<EditorList>(delimited(1, first) + vint(7, 42) + delimited(1, second) +
                                         delimited(2, vint(3, 2)));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[0], (Editor{.id = "a", .name = "Alpha", .probe_path = "/healthz"}));
  EXPECT_EQ(list->items[1], (Editor{.id = "b", .description = "text", .doc_url = "https://doc"}));
  EXPECT_EQ(list->metadata->total, 2u);
}

TEST(NotebookWire, ErrorsNameTheMessagesAndFields) {
  EXPECT_EQ(
      decode_error<NotebookWorkspaceBackupRetentionPolicy>(delimited(3, "")),
      "failed to decode Protobuf message: NotebookWorkspaceBackupRetentionPolicy.lifetime_in_days: invalid "
      "wire type: LengthDelimited (expected Varint)");
  // The path runs from the innermost field outwards: logo_url is named before the items field that
  // contains it.
  EXPECT_EQ(decode_error<EditorList>(delimited(1, vint(5, 1))),
            "failed to decode Protobuf message: Editor.logo_url: EditorList.items: invalid wire type: Varint "
            "(expected LengthDelimited)");
}

// Defaults leave every flag false in a spec but unset, meaning "no change", in an update.
TEST(NotebookRecords, DefaultsAndDebugText) {
  EXPECT_EQ(NotebookSpec{}, NotebookSpec{});
  EXPECT_EQ(NotebookSpecUpdate{}, NotebookSpecUpdate{});
  EXPECT_EQ(
      debug_text(NotebookSpec{}),
      "NotebookSpec { env: None, env_vars: [], labels: {}, name: \"\", resources: None, shutdown: None, "
      "ssh_public_keys: [], timeout_auto_restart: false, unsecure_http: false, volumes: [], "
      "quantum_resources: None }");
  EXPECT_EQ(
      debug_text(NotebookSpecUpdate{}),
      "NotebookSpecUpdate { labels: {}, resources: None, ssh_public_keys: [], timeout_auto_restart: None, "
      "unsecure_http: None, volumes: [], quantum_resources: None }");
  // false is a real value in an update, so it must differ from the unset default.
  EXPECT_NE(NotebookSpecUpdate{.unsecure_http = false}, NotebookSpecUpdate{});

  NotebookSpec spec{.env = NotebookEnv{.editor_id = "e"},
                    .shutdown = shutdown_strategy::ShutdownStrategy::Stop};
  EXPECT_EQ(
      debug_text(spec),
      "NotebookSpec { env: Some(NotebookEnv { editor_id: \"e\", framework_id: \"\", framework_version: \"\" "
      "}), "
      "env_vars: [], labels: {}, name: \"\", resources: None, shutdown: Some(Stop), ssh_public_keys: [], "
      "timeout_auto_restart: false, unsecure_http: false, volumes: [], quantum_resources: None }");
}

TEST(NotebookEnumerations, NamesAndNumbers) {
  EXPECT_EQ(from_str_name<NotebookState>("SYNC_FAILED"), NotebookState{8});
  EXPECT_EQ(from_str_name<NotebookState>("UNKNOWN"), NotebookState{0});
  EXPECT_EQ(from_str_name<NotebookState>("RESTARTING"), NotebookState{9});
  for (auto rejected : {"Sync_Failed", "SYNC_FAILED ", "SyncFailed", ""})
    EXPECT_EQ(from_str_name<NotebookState>(rejected), std::nullopt) << rejected;
  // No value is numbered 1.
  EXPECT_FALSE(is_valid<NotebookState>(1));
  // An unlisted number can still be held in the enumeration type; its name is then the empty
  // string.
  EXPECT_EQ(as_str_name(NotebookState{1}), "");
  EXPECT_EQ(as_str_name(NotebookState{2}), "STARTING");
  EXPECT_EQ(debug_name(NotebookState::SYNC_FAILED), "SyncFailed");

  EXPECT_EQ(from_str_name<NotebookStateForBackup>("INACTIVE"), NotebookStateForBackup{2});
  EXPECT_EQ(from_str_name<NotebookStateForBackup>("inactive"), std::nullopt);
  EXPECT_FALSE(is_valid<NotebookStateForBackup>(3));
  EXPECT_EQ(debug_name(NotebookStateForBackup::ACTIVE), "Active");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
