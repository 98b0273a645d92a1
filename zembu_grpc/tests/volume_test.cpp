/*
 * Pins down the volume messages from outside: the bytes they encode to, what hand-built input
 * decodes to, the text they print, how enum names convert, and what with_target and make fill in.
 * Input is assembled from tagged fields, run through decode_message by one of two helpers and
 * compared with a message written as an initializer; encodings go the other way and are compared
 * as hex. The tests keep their data local and need no order.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::bytes;
using testing::delimited;
using testing::hex;
using testing::vint;
using Permission = volume_permission::VolumePermission;

DataStoreVolumeSource location(std::string alias, std::string container) {
  return {.alias = std::move(alias), .container = std::move(container)};
}

// For input that should decode. A failure is recorded with its error text but does not stop the
// test; the default T returned then keeps the caller's comparison from reading a missing value.
template <class T>
T decoded(std::string_view input) {
  auto result = decode_message<T>(input);
  EXPECT_TRUE(result.has_value()) << result.error().text();
  return result.value_or(T{});
}

// Maps both outcomes to text, so input that decodes when it should not shows up as "decoded"
// against the expected error.
template <class T>
std::string decode_error(std::string_view input) {
  auto result = decode_message<T>(input);
  return result ? "decoded" : result.error().text();
}

struct EncodingCase {
  const char* what;
  std::string encoded;
  const char* hex;
};

TEST(VolumeWire, Encodings) {
  // A key byte is the tag times 8 plus the wire type: permission has tag 3, so 3 * 8 + 0 = 0x18,
  // and volume_source has tag 4 and a length, so 4 * 8 + 2 = 0x22. Plain fields at their default
  // are left out, while an optional that holds a value is written even when empty, as a key and
  // length 00. The -1 is sign-extended to 64 bits, hence its ten bytes.
  const EncodingCase cases[] = {
      {"default volume", encode_to_string(Volume{}), ""},
      {"permission RO only", encode_to_string(Volume{.permission = Permission::RO}), "18 01"},
      {"negative permission takes ten bytes", encode_to_string(Volume{.permission = Permission{-1}}),
       "18 ff ff ff ff ff ff ff ff ff 01"},
      {"source present without a member", encode_to_string(Volume{.volume_source = VolumeSource{}}), "22 00"},
      {"target present without a member", encode_to_string(Volume{.volume_target = VolumeTarget{}}), "2a 00"},
      {"plain fields skip the unused tag 10",
       encode_to_string(Volume{.data_store = DataStoreVolumeSource{}, .public_git = PublicGitVolumeSource{}}),
       "4a 00 5a 00"},
      {"standalone source without a name", encode_to_string(StandaloneVolumeSource{}), ""},
      {"standalone source with an empty name", encode_to_string(StandaloneVolumeSource{.name = ""}), "0a 00"},
      {"empty git member is still written",
       encode_to_string(VolumeSource{.settings = volume_source::PublicGit{}}), "1a 00"},
      {"target member",
       encode_to_string(VolumeTarget{.settings = volume_target::TargetDataStore{location("a", "")}}),
       "0a 03 0a 01 61"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.hex) << c.what;
}

TEST(VolumeWire, PresenceAndUnknownNumbersSurviveARoundTrip) {
  // These values would be lost if the codec took them for defaults: a number with no enumerator, a
  // name that is set but empty, and members present without content.
  const Volume volume{.permission = Permission{-1},
                      .volume_source = VolumeSource{.settings = volume_source::Standalone{{.name = ""}}},
                      .volume_target = VolumeTarget{},
                      .standalone = StandaloneVolumeSource{}};
  EXPECT_EQ(decoded<Volume>(encode_to_string(volume)), volume);
  for (const auto& source : {StandaloneVolumeSource{}, StandaloneVolumeSource{.name = ""}})
    EXPECT_EQ(decoded<StandaloneVolumeSource>(encode_to_string(source)), source);
}

TEST(VolumeWire, StatusTimesKeepTheirPresence) {
  // 0x1a is 3 * 8 + 2, so this is tag 3 with length 0: a time sent as empty text decodes to a set
  // optional, not to nullopt.
  EXPECT_EQ(decoded<VolumeStatus>(bytes("1a 00")), (VolumeStatus{.last_pushed_created_at = ""}));
}

TEST(VolumeWire, UnusedFieldNumbersAreSkipped) {
  // Tag 10 comes once delimited and once as a varint, since the wire type decides how much to
  // skip. A wrong size for either would spoil mount_path after them.
  EXPECT_EQ(decoded<Volume>(delimited(10, "x") + vint(1, 1) + vint(10, 7) + delimited(2, "/data")),
            (Volume{.cache = true, .mount_path = "/data"}));
  const std::string git = delimited(3, delimited(1, "https://g"));
  EXPECT_EQ(decoded<VolumeSource>(git + delimited(2, "junk") + vint(2, 1)),
            (VolumeSource{.settings = volume_source::PublicGit{{.url = "https://g"}}}));
}

TEST(VolumeWire, SourceMembersReplaceOrMerge) {
  const std::string first =
      delimited(1, delimited(1, "store") + delimited(3, "bucket") + delimited(5, "in/"));
  // Repeats the data store member with just container and internal, so alias and prefix can only
  // come from the first occurrence.
  const std::string second = delimited(1, delimited(3, "other") + vint(4, 1));
  const std::string git = delimited(3, delimited(1, "https://g"));

  // A different member discards the one held, in either order, so the last on the wire wins.
  EXPECT_EQ(decoded<VolumeSource>(first + git),
            (VolumeSource{.settings = volume_source::PublicGit{{.url = "https://g"}}}));
  EXPECT_EQ(decoded<VolumeSource>(git + first),
            (VolumeSource{.settings = volume_source::DataStore{
                              {.alias = "store", .container = "bucket", .prefix = "in/"}}}));
  EXPECT_EQ(decoded<VolumeSource>(first + second),
            (VolumeSource{.settings = volume_source::DataStore{
                              {.alias = "store", .container = "other", .internal = true, .prefix = "in/"}}}));
}

TEST(VolumeWire, DecodeErrorsNameTheOneOf) {
  // Context pairs run from the innermost field outwards. In the first row tag 4 of Volume holds
  // tag 1 of VolumeSource, which holds tag 4, internal, sent with a length. A one-of is reported
  // by its field name, settings, not by the member that failed, while the plain field at tag 14
  // has its own name.
  const struct {
    const char* what;
    std::string input;
    const char* text;
  } cases[] = {
      {"bad field inside a source member", delimited(4, delimited(1, delimited(4, ""))),
       "failed to decode Protobuf message: DataStoreVolumeSource.internal: VolumeSource.settings: "
       "Volume.volume_source: invalid wire type: LengthDelimited (expected Varint)"},
      {"target member sent as a varint", delimited(5, vint(1, 1)),
       "failed to decode Protobuf message: VolumeTarget.settings: Volume.volume_target: "
       "invalid wire type: Varint (expected LengthDelimited)"},
      {"plain target field sent as a varint", vint(14, 1),
       "failed to decode Protobuf message: Volume.target_data_store: "
       "invalid wire type: Varint (expected LengthDelimited)"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error<Volume>(c.input), c.text) << c.what;
}

TEST(VolumeDebug, OneOfsPrintTheirMemberName) {
  EXPECT_EQ(
      debug_text(VolumeTarget{.settings = volume_target::TargetDataStore{location("a", "b")}}),
      "VolumeTarget { settings: Some(TargetDataStore(DataStoreVolumeSource { alias: \"a\", archive: \"\", "
      "container: \"b\", internal: false, prefix: \"\" })) }");
  EXPECT_EQ(debug_text(VolumeSource{.settings = volume_source::Standalone{}}),
            "VolumeSource { settings: Some(Standalone(StandaloneVolumeSource { name: None })) }");
  EXPECT_EQ(debug_text(VolumeSource{}), "VolumeSource { settings: None }");
  // This is the message type, not the enum behind the Permission alias; with no fields to list, it
  // prints without braces.
  EXPECT_EQ(debug_text(VolumePermission{}), "VolumePermission");
}

TEST(VolumeDebug, PermissionAndOperationNames) {
  EXPECT_EQ(
      debug_text(Volume{.permission = Permission{-1}}),
      "Volume { cache: false, mount_path: \"\", permission: -1, volume_source: None, volume_target: None, "
      "container: \"\", prefix: \"\", region: \"\", data_store: None, public_git: None, public_swift: None, "
      "standalone: None, target_data_store: None }");
  EXPECT_EQ(
      debug_text(UserVolumeOpLock{
          .until = "t",
          .operation = user_volume_op_lock_operation::UserVolumeOpLockOperation::TestUserVolumeOpLockX}),
      "UserVolumeOpLock { until: \"t\", operation: TestUserVolumeOpLockX, operation_id: \"\" }");
  EXPECT_EQ(debug_name(Permission::RWD), "Rwd");
  EXPECT_EQ(debug_name(Permission::RO), "Ro");
}

TEST(VolumeEnumerations, NamesConvertExactly) {
  using user_volume_op_lock_operation::UserVolumeOpLockOperation;
  EXPECT_EQ(from_str_name<Permission>("RWD"), Permission::RWD);
  EXPECT_EQ(from_str_name<Permission>("UNKNOWN"), Permission::UNKNOWN);
  // Case and surrounding spaces count, and a mismatch gives nullopt, not UNKNOWN, which is itself
  // a valid name.
  for (auto rejected : {"rwd", "RWD ", " RWD", "", "Rwd"})
    EXPECT_EQ(from_str_name<Permission>(rejected), std::nullopt) << rejected;
  EXPECT_EQ(from_str_name<UserVolumeOpLockOperation>("MoveToTrash"), UserVolumeOpLockOperation::MoveToTrash);
  for (auto rejected : {"MOVE_TO_TRASH", "movetotrash", "TestUserVolumeOpLockZ"})
    EXPECT_EQ(from_str_name<UserVolumeOpLockOperation>(rejected), std::nullopt) << rejected;
  EXPECT_EQ(as_str_name(UserVolumeOpLockOperation::TestUserVolumeOpLockY), "TestUserVolumeOpLockY");
  EXPECT_EQ(as_str_name(Permission{4}), "");
}

TEST(VolumeWithTarget, ReplacesOnlyTheTargetOneOf) {
  const auto target = location("new", "bucket");
  const auto flat = location("flat", "kept");
  // The states an old target can be in: absent, present without a member, and holding a location
  // that must be replaced, not merged with the new one.
  const std::optional<VolumeTarget> before[] = {
      std::nullopt,
      VolumeTarget{},
      VolumeTarget{.settings = volume_target::TargetDataStore{location("old", "x")}},
  };
  for (const auto& previous : before) {
    const Volume volume{.cache = true,
                        .mount_path = "/m",
                        .permission = Permission::RW,
                        .volume_source = VolumeSource{.settings = volume_source::PublicGit{{.url = "u"}}},
                        .volume_target = previous,
                        .data_store = location("src", "c"),
                        .target_data_store = flat};
    Volume expected = volume;
    expected.volume_target = VolumeTarget{.settings = volume_target::TargetDataStore{target}};

    EXPECT_EQ(volume.with_target(target), expected);
    EXPECT_EQ(Volume(volume).with_target(target), expected);
    EXPECT_EQ(volume.volume_target, previous) << "a copy is built from a volume that is still used";
  }
}

TEST(DataStoreVolumeSourceMake, TakesContainerAliasPrefixArchive) {
  // The arguments go container, alias, prefix, archive, which is not the field order. Swapped
  // texts would still compile, so the first two rows use distinct values to expose a mix-up.
  const struct {
    const char* what;
    DataStoreVolumeSource made;
    DataStoreVolumeSource expected;
  } cases[] = {
      {"no archive",
       DataStoreVolumeSource::make("bucket", "store", "in/", std::nullopt),
       {.alias = "store", .container = "bucket", .prefix = "in/"}},
      {"archive given",
       DataStoreVolumeSource::make("bucket", "store", "in/", "a.zip"),
       {.alias = "store", .archive = "a.zip", .container = "bucket", .prefix = "in/"}},
      {"texts taken unchanged", DataStoreVolumeSource::make(" b ", "", "", ""), {.container = " b "}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.made, c.expected) << c.what;

  // Fields go out in tag order, not argument order: 0a is alias, 1a container, 2a prefix. The
  // missing archive and the false internal take no bytes.
  EXPECT_EQ(hex(encode_to_string(DataStoreVolumeSource::make("c", "a", "p", std::nullopt))),
            "0a 01 61 1a 01 63 2a 01 70");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
