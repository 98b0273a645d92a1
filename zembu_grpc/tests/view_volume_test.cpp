// Tables and descriptions of the volume messages and their display records, and the volume text
// forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <descriptor/describe.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/view.hpp>  // enumerations by themselves
#include <zembu_grpc/volume_describe.hpp>

#include "view_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::description;
using testing::heading;
using testing::shape;
using testing::Shape;
using Permission = volume_permission::VolumePermission;
using OpLock = user_volume_op_lock_operation::UserVolumeOpLockOperation;
namespace vs = volume_source;

// The ANSI escape sequence that resets text styling; it takes up characters in the cell but shows
// nothing on a terminal.
constexpr std::string_view kReset = "\x1b[0m";

// Builds the expected form of a permission cell without colour: the reset code stands on both
// sides of the text, so a comparison with the plain words alone would fail.
std::string reset_styled(std::string_view text) {
  return std::string(kReset) + std::string(text) + std::string(kReset);
}

// The parameters follow the text form, container@ALIAS/prefix, while the fields are declared alias
// first. All three are strings, so swapped arguments would still compile. The archive and internal
// fields keep their defaults.
DataStoreVolumeSource store(std::string container, std::string alias, std::string prefix) {
  return {.alias = std::move(alias), .container = std::move(container), .prefix = std::move(prefix)};
}

/// A data-store volume whose other fields are all set too: none of them may leak into what the
/// source one-of shows.
Volume data_volume() {
  // The values differ between places that hold the same kind of data: the alias is store1 in the
  // source one-of, out in the target one-of, and plain and plain-target in the two plain fields. A
  // view that reads the wrong one therefore gives a visibly wrong cell.
  return {.cache = true,
          .mount_path = "/workspace/data",
          .permission = Permission::RW,
          .volume_source = VolumeSource{vs::DataStore{store("data", "store1", "")}},
          .volume_target = VolumeTarget{volume_target::TargetDataStore{
              {.alias = "out", .container = "results", .internal = true}}},
          .container = "c",
          .prefix = "p",
          .region = "r",
          .data_store = DataStoreVolumeSource{.alias = "plain"},
          .target_data_store = DataStoreVolumeSource{.alias = "plain-target"}};
}

// Sets neither cache nor target, so the descriptions of these volumes end in a cache of false and
// show the target as ~.
Volume source_volume(vs::Settings settings, Permission permission) {
  return {.mount_path = "/m", .permission = permission, .volume_source = VolumeSource{std::move(settings)}};
}

// The second date carries a fraction and an offset to test the conversion: 08:00:00.5 at +01:00 is
// 07:00:00 in UTC, with the half second dropped from the cell.
UserVolume user_volume() {
  return {.cache = true,
          .created_at = "2024-03-05T14:07:09Z",
          .updated_at = "2024-03-06T08:00:00.5+01:00",
          .id = "uv-1",
          .volume_source = VolumeSource{vs::DataStore{store("bucket", "st", "in/")}}};
}

// The order counts, since the shapes compare whole vectors. The two one-ofs give one settings
// column each, whichever member is set, while nested messages such as data_store are spread into
// one column for each of their fields.
const std::vector<std::string> kVolumeColumns = {"cache",
                                                 "mount_path",
                                                 "permission",
                                                 "volume_source.settings",
                                                 "volume_target.settings",
                                                 "container",
                                                 "prefix",
                                                 "region",
                                                 "data_store.alias",
                                                 "data_store.archive",
                                                 "data_store.container",
                                                 "data_store.internal",
                                                 "data_store.prefix",
                                                 "public_git.url",
                                                 "public_swift.url",
                                                 "standalone.name",
                                                 "target_data_store.alias",
                                                 "target_data_store.archive",
                                                 "target_data_store.container",
                                                 "target_data_store.internal",
                                                 "target_data_store.prefix"};
// Against the volume's list, the dates and the id take the place of the mount path and permission,
// and the plain container, prefix and region columns are absent. The tail from data_store.alias on
// is the same.
const std::vector<std::string> kUserVolumeColumns = {"cache",
                                                     "created_at",
                                                     "updated_at",
                                                     "id",
                                                     "volume_source.settings",
                                                     "volume_target.settings",
                                                     "data_store.alias",
                                                     "data_store.archive",
                                                     "data_store.container",
                                                     "data_store.internal",
                                                     "data_store.prefix",
                                                     "public_git.url",
                                                     "public_swift.url",
                                                     "standalone.name",
                                                     "target_data_store.alias",
                                                     "target_data_store.archive",
                                                     "target_data_store.container",
                                                     "target_data_store.internal",
                                                     "target_data_store.prefix"};
// A request to create has no id, dates or target columns, so this list is not a prefix of the user
// volume's.
const std::vector<std::string> kUserVolumeCreateColumns = {"cache",
                                                           "volume_source.settings",
                                                           "data_store.alias",
                                                           "data_store.archive",
                                                           "data_store.container",
                                                           "data_store.internal",
                                                           "data_store.prefix",
                                                           "public_git.url",
                                                           "public_swift.url",
                                                           "standalone.name"};
// The internal field is a column here even though the descriptions below print no line for it.
const std::vector<std::string> kDataStoreColumns = {"alias", "archive", "container", "internal", "prefix"};
// Both pull and push times are listed although the description of a status hides them: hiding a
// field there does not remove its key.
const std::vector<std::string> kVolumeStatusColumns = {
    "id", "last_pulled_created_at", "last_pushed_created_at", "mount_path", "user_volume_id"};
// The list of items stays one key, whereas metadata is spread, down to a second level in
// metadata.links.next. A longer key such as items.id can still be looked up without being listed.
const std::vector<std::string> kVolumeListColumns = {
    "items",          "metadata.current_page", "metadata.page_count",
    "metadata.total", "metadata.links.next",   "metadata.filtered_count",
    "metadata.note"};
// These are the keys that can be asked for. The default columns are a smaller set in another
// order, with cache before volume_source_string, and are written out in the shape table.
const std::vector<std::string> kUserVolumeDescribeColumns = {
    "id", "kind", "volume_source.settings", "volume_source_string", "cache", "created_at", "updated_at"};

TEST(VolumeView, Shapes) {
  // The results are taken while the table is built, so types with nothing in common fit into one
  // array; the name is there for the failure message.
  struct Row {
    const char* type;
    Shape got;
    Shape want;
  };
  // Each width is the longest title of the type's own fields plus one: Target Data Store has 17
  // characters and gives 18, Last Pulled Created At has 22 and gives 23. Titles of nested records
  // do not count: Mount Path would need 11, yet VolumeDescribe stays at 7 for Source and Target.
  // That record also shows that default columns can leave out listed keys, here the two below
  // mount.
  const Row rows[] = {
      {"Volume", shape<Volume>(), {kVolumeColumns, kVolumeColumns, 18}},
      {"UserVolume", shape<UserVolume>(), {kUserVolumeColumns, kUserVolumeColumns, 18}},
      {"UserVolumeCreate",
       shape<UserVolumeCreate>(),
       {kUserVolumeCreateColumns, kUserVolumeCreateColumns, 14}},
      {"VolumeSource", shape<VolumeSource>(), {{"settings"}, {"settings"}, 9}},
      {"VolumeTarget", shape<VolumeTarget>(), {{"settings"}, {"settings"}, 9}},
      {"DataStoreVolumeSource", shape<DataStoreVolumeSource>(), {kDataStoreColumns, kDataStoreColumns, 10}},
      {"PublicGitVolumeSource", shape<PublicGitVolumeSource>(), {{"url"}, {"url"}, 4}},
      {"PublicSwiftVolumeSource", shape<PublicSwiftVolumeSource>(), {{"url"}, {"url"}, 4}},
      {"StandaloneVolumeSource", shape<StandaloneVolumeSource>(), {{"name"}, {"name"}, 5}},
      {"VolumeStatus", shape<VolumeStatus>(), {kVolumeStatusColumns, kVolumeStatusColumns, 23}},
      {"VolumeList", shape<VolumeList>(), {kVolumeListColumns, kVolumeListColumns, 9}},
      {"UserVolumeOpLock",
       shape<UserVolumeOpLock>(),
       {{"until", "operation", "operation_id"}, {"until", "operation", "operation_id"}, 13}},
      {"VolumePermission", shape<VolumePermission>(), {{}, {}, 1}},
      {"UserVolumeOpLockOperation", shape<UserVolumeOpLockOperation>(), {{}, {}, 1}},
      {"VolumeDescribe",
       shape<VolumeDescribe>(),
       {{"source", "target", "mount.mount_path", "mount.permission", "cache"},
        {"source", "target", "cache"},
        7}},
      {"VolumeMountDescribe",
       shape<VolumeMountDescribe>(),
       {{"mount_path", "permission"}, {"mount_path", "permission"}, 11}},
      {"UserVolumeDescribe",
       shape<UserVolumeDescribe>(),
       {kUserVolumeDescribeColumns, {"id", "kind", "cache", "volume_source_string", "updated_at"}, 21}},
  };
  // The comparison covers the keys, the default keys and the width together, so a renamed field
  // may fail on its column lists and its width at once.
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.type;
}

TEST(VolumeView, Headings) {
  // The override reaches keys by whole parts, not by leading letters: volume_source.settings.alias
  // is headed SOURCE, but volume_source_string, which begins with the same letters, has the
  // heading SOURCE_STRING.
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      // The override of `volume_source` heads its one-of column and every key below it.
      {heading<UserVolumeDescribe>("volume_source.settings"), "SOURCE"},
      {heading<UserVolumeDescribe>("volume_source.settings.alias"), "SOURCE"},
      {heading<UserVolumeDescribe>("volume_source_string"), "SOURCE_STRING"},
      {heading<UserVolumeDescribe>("updated_at"), "UPDATED_AT"},
      // The messages keep the printer's headings.
      {heading<UserVolume>("volume_source.settings"), "VOLUME_SOURCE.SETTINGS"},
      {heading<Volume>("target_data_store.alias"), "TARGET_DATA_STORE.ALIAS"},
      {heading<VolumeDescribe>("mount.permission"), "MOUNT.PERMISSION"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Holds finished texts instead of a record and a key, so cells of different record types can share
// one table.
struct Cell {
  std::string where;
  std::string got;
  std::string want;
};

// Does the lookup at once, while the table is being built, so later changes to the record would
// not show in the result.
template <class T>
Cell cell(const char* record, const T& value, const std::string& key, std::string want) {
  // The label joins record and key, as in "data [cache]", because the same key is tried on several
  // records.
  return {std::string(record) + " [" + key + "]", descriptor::to_field(value, key), std::move(want)};
}

TEST(VolumeView, Cells) {
  const Volume data = data_volume();
  const Volume git = source_volume(vs::PublicGit{{"https://git.example/repo.git"}}, Permission::RO);
  // This member is set but its name is not. The one-of cell reads Standalone, while the name below
  // it reads ~.
  const Volume standalone = source_volume(vs::Standalone{}, Permission::RWD);
  const Volume bare;
  UserVolume dated = user_volume();
  UserVolume undated = user_volume();
  // Two ways for a date to be unreadable, an empty text and one that is no date. Both cells come
  // out as 01-01-70 00:00:00 rather than as an error or an empty cell.
  undated.created_at = "";
  undated.updated_at = "yesterday";
  // The push time is left unset to set it against the pull time: one cell is ~, the other repeats
  // its text unchanged.
  const VolumeStatus status{.id = "s", .last_pulled_created_at = "2024-03-05T14:07:09Z", .mount_path = "/m"};
  // Two items show how a column runs over a list: items.id gives "a,b". The metadata is left
  // unset, so a key below it gives ~.
  const VolumeList page{.items = {UserVolume{.id = "a"}, UserVolume{.id = "b"}}};
  // Held in a message, this operation shows its number, 2; the same enumeration by itself shows a
  // name.
  const UserVolumeOpLock lock{.until = "later", .operation = OpLock::TestUserVolumeOpLockX};
  // The display records are built by from() and then read with the same lookup as the messages,
  // which lets their cells stand in the table below.
  const VolumeDescribe described = VolumeDescribe::from(data);
  // Neither source nor target is set here, and the permission is the default, so the record must
  // still answer with ~ and UNKNOWN.
  const VolumeDescribe sourceless = VolumeDescribe::from(bare);
  const UserVolumeDescribe listed = UserVolumeDescribe::from(dated);
  // Without a source, the three values that come from it, the kind, the settings and the source
  // text, each show ~.
  const UserVolumeDescribe unsourced = UserVolumeDescribe::from(UserVolume{.id = "x"});

  // A key is resolved part by part. In volume_source.settings.container the last part goes to the
  // member that is set, here the data store, and gives data; url belongs to another member and is
  // not found. An absent message answers ~ for itself and for keys below it, while a present one
  // needs a further part: data_store gives field not found on data but ~ on bare. Dates are
  // written day-month-year with a two-digit year, so 2024-03-05 becomes 05-03-24.
  const Cell cases[] = {
      cell("data", data, "", "field not found"),
      cell("data", data, "nope", "field not found"),
      cell("data", data, "cache", "true"),
      cell("data", data, "cache.anything", "true"),
      // Permissions held in a volume show their number.
      cell("git", git, "permission", "1"),
      cell("data", data, "permission", "2"),
      cell("standalone", standalone, "permission", "3"),
      cell("data", data, "volume_source", "field not found"),
      cell("data", data, "volume_source.settings", "DataStore"),
      cell("data", data, "volume_source.settings.container", "data"),
      cell("data", data, "volume_source.settings.url", "field not found"),
      cell("git", git, "volume_source.settings", "PublicGit"),
      cell("git", git, "volume_source.settings.url", "https://git.example/repo.git"),
      cell("git", git, "volume_source.settings.alias", "field not found"),
      cell("standalone", standalone, "volume_source.settings.name", "~"),
      cell("standalone", standalone, "standalone.name", "~"),
      cell("data", data, "volume_target.settings", "TargetDataStore"),
      cell("data", data, "volume_target.settings.container", "results"),
      cell("bare", bare, "volume_target.settings", "~"),
      cell("bare", bare, "volume_source.settings", "~"),
      cell("data", data, "data_store", "field not found"),
      cell("data", data, "data_store.alias", "plain"),
      cell("data", data, "target_data_store.alias", "plain-target"),
      cell("bare", bare, "data_store", "~"),
      cell("bare", bare, "data_store.alias", "~"),
      cell("data", data, "region", "r"),
      // Dates of a user volume show as dates; unreadable ones as the epoch.
      cell("dated", dated, "created_at", "05-03-24 14:07:09"),
      cell("dated", dated, "updated_at", "06-03-24 07:00:00"),
      cell("undated", undated, "created_at", "01-01-70 00:00:00"),
      cell("undated", undated, "updated_at", "01-01-70 00:00:00"),
      cell("dated", dated, "volume_source.settings.prefix", "in/"),
      // The platform's pull and push times are texts, not dates.
      cell("status", status, "last_pulled_created_at", "2024-03-05T14:07:09Z"),
      cell("status", status, "last_pushed_created_at", "~"),
      cell("create", UserVolumeCreate{}, "cache", "~"),
      cell("create", UserVolumeCreate{.cache = false}, "cache", "false"),
      cell("empty page", VolumeList{}, "items", ""),
      cell("page", page, "items.id", "a,b"),
      cell("page", page, "metadata.total", "~"),
      cell("lock", lock, "operation", "2"),
      // The display records.
      cell("described", described, "source", "DataStore"),
      cell("described", described, "source.alias", "store1"),
      cell("described", described, "target", "TargetDataStore"),
      cell("described", described, "target.alias", "out"),
      cell("described", described, "mount", "field not found"),
      cell("described", described, "mount.mount_path", "/workspace/data"),
      cell("described", described, "mount.permission", reset_styled("Read & Write")),
      cell("described", described, "cache", "true"),
      cell("sourceless", sourceless, "source", "~"),
      cell("sourceless", sourceless, "target", "~"),
      cell("sourceless", sourceless, "mount.permission", reset_styled("UNKNOWN")),
      cell("listed", listed, "kind", "DataStore"),
      cell("listed", listed, "volume_source.settings", "DataStore"),
      cell("listed", listed, "volume_source_string", "bucket@ST/in/"),
      cell("listed", listed, "created_at", "05-03-24 14:07:09"),
      cell("unsourced", unsourced, "kind", "~"),
      cell("unsourced", unsourced, "volume_source.settings", "~"),
      cell("unsourced", unsourced, "volume_source_string", "~"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.where;
}

TEST(VolumeView, PermissionTexts) {
  const struct {
    // A plain number rather than the enumeration, so the table can also hold 7 and -1, which have
    // no name.
    std::int32_t number;
    std::string mount_cell;  // the permission as the mount record shows it
    std::string name;        // the enumeration's own cell and text form
  } cases[] = {
      {0, reset_styled("UNKNOWN"), "Unknown"},
      {1, reset_styled("Read Only"), "Ro"},
      {2, reset_styled("Read & Write"), "Rw"},
      {3, reset_styled("Read & Write & Delete"), "Rwd"},
      // A permission a newer platform added shows its number, never an empty cell.
      {7, reset_styled("7"), "Unknown"},
      {-1, reset_styled("-1"), "Unknown"},
  };
  for (const auto& c : cases) {
    auto permission = static_cast<Permission>(c.number);
    // Goes through from() with nothing but the permission set, then reads the stored text, which
    // already contains the reset codes.
    EXPECT_EQ(VolumeDescribe::from(Volume{.permission = permission}).mount.permission.text, c.mount_cell)
        << c.number;
    // By itself the enumeration turns a number without a name into Unknown, so 7 and 0 look the
    // same here; the mount record above keeps them apart as 7 and UNKNOWN.
    EXPECT_EQ(descriptor::to_field(permission, "any"), c.name) << c.number;
    // The text form has the same spelling as the cell, for example Rw. The text of a whole volume
    // writes it in lower case, as rw.
    EXPECT_EQ(text_form(permission), c.name) << c.number;
  }
  using D = descriptor::Describe<OpLock>;
  // The operation keeps its camel-case spelling when shown by itself, and the empty key has no
  // influence.
  EXPECT_EQ(D::to_field(OpLock::MoveToTrash, ""), "MoveToTrash");
  EXPECT_EQ(D::to_field(OpLock::TestUserVolumeOpLockY, ""), "TestUserVolumeOpLockY");
  // Below and above the named operations the result is the same word, not the number.
  EXPECT_EQ(D::to_field(static_cast<OpLock>(0), ""), "Unknown");
  EXPECT_EQ(D::to_field(static_cast<OpLock>(4), ""), "Unknown");
}

TEST(VolumeView, TextForms) {
  // The base for the variants that follow. They are copies, so the mount path and cache must be
  // set before the first one is taken.
  Volume cached = source_volume(vs::DataStore{store("data", "store1", "")}, Permission::RW);
  cached.mount_path = "/workspace/data";
  cached.cache = true;
  Volume uncached = cached;
  uncached.cache = false;
  // An empty mount path drops the permission along with the path: the text goes from the source
  // straight to the cache mark, data@STORE1/:cache, although the permission is still RW.
  Volume unmounted = cached;
  unmounted.mount_path = "";
  Volume unmounted_uncached = unmounted;
  unmounted_uncached.cache = false;
  // Copied from the uncached volume, so the permission is the last part of the text and no cache
  // mark follows it.
  Volume unknown = uncached;
  unknown.permission = Permission::UNKNOWN;
  Volume newer = uncached;
  // A number without a name is written as it is, giving :9 at the end, unlike the enumeration's
  // own text form, which would say Unknown.
  newer.permission = static_cast<Permission>(9);
  // The source message is present but its one-of is unset. The next volume has no source message
  // at all; both must end in the same sentence, even with a mount path and cache set.
  Volume no_settings = cached;
  no_settings.volume_source = VolumeSource{};
  Volume no_source = cached;
  no_source.volume_source.reset();

  // A volume's text is its source, mount path, permission and cache mark joined by colons. For the
  // first whole volume: data@STORE1/ from container, upper-cased alias and empty prefix, then
  // /workspace/data, rw and cache. The slash after the alias stays when the prefix is empty. A
  // standalone source is the bare word, or name@standalone once it has a name. The text form of a
  // one-of itself is just the member's name.
  const struct {
    const char* what;
    std::string got;
    std::string want;
  } cases[] = {
      {"data store, empty prefix", text_form(store("data", "store1", "")), "data@STORE1/"},
      {"data store", text_form(store("bucket", "St-2", "a/b")), "bucket@ST-2/a/b"},
      {"public git", text_form(PublicGitVolumeSource{"https://g"}), "https://g"},
      {"public swift", text_form(PublicSwiftVolumeSource{"https://s"}), "https://s"},
      {"standalone", text_form(StandaloneVolumeSource{}), "standalone"},
      {"named standalone", text_form(StandaloneVolumeSource{"vol1"}), "vol1@standalone"},
      {"source one-of", text_form(vs::Settings{vs::PublicSwift{}}), "PublicSwift"},
      {"standalone one-of", text_form(vs::Settings{vs::Standalone{}}), "Standalone"},
      {"target one-of", text_form(volume_target::Settings{}), "TargetDataStore"},
      // The target, the plain source fields and the region take no part in a volume's text.
      {"whole data volume", text_form(data_volume()), "data@STORE1/:/workspace/data:rw:cache"},
      {"cached", text_form(cached), "data@STORE1/:/workspace/data:rw:cache"},
      {"uncached", text_form(uncached), "data@STORE1/:/workspace/data:rw"},
      {"unmounted", text_form(unmounted), "data@STORE1/:cache"},
      {"unmounted, uncached", text_form(unmounted_uncached), "data@STORE1/"},
      {"unknown permission", text_form(unknown), "data@STORE1/:/workspace/data:unknown"},
      {"permission without a name", text_form(newer), "data@STORE1/:/workspace/data:9"},
      {"read only", text_form(source_volume(vs::PublicGit{{"https://g"}}, Permission::RO)),
       "https://g:/m:ro"},
      {"rwd", text_form(source_volume(vs::Standalone{{"v"}}, Permission::RWD)), "v@standalone:/m:rwd"},
      {"source without settings", text_form(no_settings), "Cannot get volume_source"},
      {"no source", text_form(no_source), "Cannot get volume_source"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

/// The volumes of a workload specification as its description shows them, under a title of width
/// 10 (the list items stand two columns in).
std::string volumes_item_list(const std::vector<Volume>& volumes) {
  // Title and list go to the same writer, so the result also checks the line break between them.
  descriptor::StringWriter out;
  descriptor::Context ctx;
  EXPECT_TRUE(ctx.write_title(out, "Volumes", true));
  // The list is described one level below the title. Its text ends without a line break, unlike
  // the results of description(), so the expected text stops right after the last cache value.
  EXPECT_TRUE(descriptor::describe(volumes, out, ctx.indent(10, 7)));
  return out.text();
}

TEST(VolumeView, Descriptions) {
  // Source and target are both cleared, and 5 is a permission without a name. The mount part must
  // still be printed in full, with 5 between the reset codes.
  Volume sourceless = data_volume();
  sourceless.volume_source.reset();
  sourceless.volume_target.reset();
  sourceless.permission = static_cast<Permission>(5);
  // Clearing the source of an otherwise complete user volume shows that the missing values become
  // ~ while the dates and the id stay.
  UserVolume unsourced = user_volume();
  unsourced.volume_source.reset();

  // A volume is described through its display record, so it has Source, Target and Mount parts
  // instead of its own field names, and its plain fields such as region do not appear. The
  // internal flag is set on the target yet gets no line. Values line up one space after the type's
  // width: a user volume has width 21, so they start after 22 characters, and a status with width
  // 23 after 24. A source described by itself keeps its Settings line, which the volume's
  // description leaves out.
  const struct {
    const char* what;
    std::string got;
    std::string want;
  } cases[] = {
      {"volume", description(data_volume()),
       "\n"
       "Source:\n"
       "  Alias:     store1\n"
       "  Archive:   \n"
       "  Container: data\n"
       "  Prefix:    \n"
       "Target:\n"
       "  Alias:     out\n"
       "  Archive:   \n"
       "  Container: results\n"
       "  Prefix:    \n"
       "Mount:\n"
       "  Mount Path: /workspace/data\n"
       "  Permission: \x1b[0mRead & Write\x1b[0m\n"
       "Cache:  true\n"},
      // A volume without source settings still describes; a permission without a name its number.
      {"volume without a source", description(sourceless),
       "\n"
       "Source: ~\n"
       "Target: ~\n"
       "Mount:\n"
       "  Mount Path: /workspace/data\n"
       "  Permission: \x1b[0m5\x1b[0m\n"
       "Cache:  true\n"},
      {"volumes of a workload",
       volumes_item_list({source_volume(vs::PublicGit{{"https://g"}}, Permission::RO),
                          source_volume(vs::Standalone{}, Permission::RWD)}),
       "\n"
       "Volumes:\n"
       "- Source:\n"
       "    Url: https://g\n"
       "  Target: ~\n"
       "  Mount:\n"
       "    Mount Path: /m\n"
       "    Permission: \x1b[0mRead Only\x1b[0m\n"
       "  Cache:  false\n"
       "- Source:\n"
       "    Name: ~\n"
       "  Target: ~\n"
       "  Mount:\n"
       "    Mount Path: /m\n"
       "    Permission: \x1b[0mRead & Write & Delete\x1b[0m\n"
       "  Cache:  false"},
      {"user volume", description(user_volume()),
       "\n"
       "Id:                   uv-1\n"
       "Kind:                 DataStore\n"
       "Volume Source:\n"
       "  Settings:\n"
       "    Alias:     st\n"
       "    Archive:   \n"
       "    Container: bucket\n"
       "    Prefix:    in/\n"
       "Volume Source String: bucket@ST/in/\n"
       "Cache:                true\n"
       "Created At:           05-03-24 14:07:09\n"
       "Updated At:           06-03-24 07:00:00\n"},
      {"user volume without a source", description(unsourced),
       "\n"
       "Id:                   uv-1\n"
       "Kind:                 ~\n"
       "Volume Source:        ~\n"
       "Volume Source String: ~\n"
       "Cache:                true\n"
       "Created At:           05-03-24 14:07:09\n"
       "Updated At:           06-03-24 07:00:00\n"},
      // The hidden pull and push times still set the width.
      {"status",
       description(VolumeStatus{
           .id = "s", .last_pulled_created_at = "t", .mount_path = "/m", .user_volume_id = "uv"}),
       "\n"
       "Id:                     s\n"
       "Mount Path:             /m\n"
       "User Volume Id:         uv\n"},
      {"data-store source", description(DataStoreVolumeSource{.alias = "a", .internal = true}),
       "\n"
       "Alias:     a\n"
       "Archive:   \n"
       "Container: \n"
       "Prefix:    \n"},
      {"source", description(VolumeSource{vs::PublicSwift{{"https://s"}}}),
       "\n"
       "Settings:\n"
       "  Url: https://s\n"},
      {"unset source", description(VolumeSource{}), "\nSettings: ~\n"},
      // Records no command describes keep the trait's one value.
      {"target", description(VolumeTarget{volume_target::TargetDataStore{}}), "field not found\n"},
      {"create", description(UserVolumeCreate{}), "field not found\n"},
      {"page", description(VolumeList{}), "field not found\n"},
      {"lock", description(UserVolumeOpLock{}), "field not found\n"},
  };
  // The label names the case, since the compared texts run over many lines and several begin
  // alike.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
