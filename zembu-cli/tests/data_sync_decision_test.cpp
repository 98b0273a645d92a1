// The decisions of transfers: (local side, remote side, options) -> action, the roots of a
// transfer with --delete, the deletions held back behind a listing that failed, and the dry-run
// forms of every kind of action (table and JSON) as the user reads them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <data_testing/memory_data_api.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/utils/ui/printer.hpp>

#include "capture.hpp"
#include "sync_fixture.hpp"

namespace zembu::transfer::sync_task {
namespace {

using sync_action::DownloadAction;
using sync_action::SkipReason;
using sync_action::UploadAction;
using sync_local_file::MaybeLocalFile;
using sync_remote_object::MaybeRemoteObject;
using zembu::testing::TempTree;
using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::data::testing::MemoryDataApi;
using zembu_common::utils::local_file::LocalFile;
using Names = std::vector<std::string>;
using std::nullopt;

/// The variant's name, with the reason of a skip: "SkipUpload(NoOverride)", "Upload".
std::string kind_of(const Action& action) {
  // An action is a variant within a variant: the outer visit picks the upload or download side,
  // and the inner one picks the kind held by that side.
  return std::visit(
      [](const auto& side) {
        return std::visit(
            [](const auto& a) {
              // The type's own static name is used, so the tables below tell an upload's kind from
              // a download's by text alone, as in "SkipUpload" against "SkipDownload".
              std::string name(std::remove_cvref_t<decltype(a)>::name);
              // Only kinds that have a reason member get a suffix. The check depends on the
              // lambda's type parameter, so for the other kinds the branch is dropped instead of
              // failing to compile. Any reason but NoOverride reads as "(UpToDate)".
              if constexpr (requires { a.reason; })
                name += a.reason == SkipReason::NoOverride ? "(NoOverride)" : "(UpToDate)";
              return name;
            },
            side.kind);
      },
      action.kind);
}

// Both sides hold two names: "same" has equal bytes on each, and "diff" has 5 bytes locally
// against 7 in the container, so that pair differs in size as well as in content.
class DecisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("same", "x");
    tree.write("diff", "local");
    store->put("c", "same", "x");
    store->put("c", "diff", "remote!");
  }
  // The two dereferences strip two layers of the lookup's result without a check of their own, so
  // a test must put the name into container "c" before it asks for it.
  DynamicObject object(const std::string& name) const { return **store->get_object("c", name); }

  TempTree tree;
  std::shared_ptr<MemoryDataApi> store = std::make_shared<MemoryDataApi>();
};

TEST_F(DecisionTest, EachPairBecomesOneAction) {
  // None means that side is missing. Same and Diff choose which of the fixture's two names stands
  // there.
  enum Side { None, Same, Diff };
  struct Case {
    bool upload;
    Side local, remote;
    bool no_overwrite;
    std::optional<std::string> trash;
    std::string expected;
  };
  // With no_overwrite, a transfer to a side that has nothing still goes, but a pair with both
  // sides differing is skipped, and so is a deletion: (None, Diff) on upload gives SkipUpload
  // instead of DeleteRemote. A trash value changes deletions into moves.
  const std::vector<Case> cases = {
      {true, Same, Same, false, nullopt, "SkipUpload(UpToDate)"},
      {true, Diff, Diff, false, nullopt, "Upload"},
      {true, Diff, Diff, true, nullopt, "SkipUpload(NoOverride)"},
      {true, Diff, None, true, nullopt, "Upload"},
      {true, None, Diff, false, nullopt, "DeleteRemote"},
      {true, None, Diff, false, "t/old/", "MoveRemoteToTrash"},
      {true, None, Diff, true, nullopt, "SkipUpload(NoOverride)"},
      {false, Same, Same, false, nullopt, "SkipDownload(UpToDate)"},
      {false, Diff, Diff, false, nullopt, "Download"},
      {false, Diff, Diff, true, nullopt, "SkipDownload(NoOverride)"},
      {false, None, Diff, true, nullopt, "Download"},
      {false, Diff, None, false, nullopt, "DeleteLocal"},
      {false, Diff, None, false, "bin/", "MoveLocalToTrash"},
      {false, Diff, None, true, nullopt, "SkipDownload(NoOverride)"},
  };
  for (const Case& c : cases) {
    SyncTask task;
    task.container = "c";
    task.direction = c.upload ? SyncDirection::upload() : SyncDirection::download(nullopt);
    task.no_overwrite = c.no_overwrite;
    task.trash = c.trash;
    // One name serves both sides of the pair. A row with a missing side takes "diff": (Diff, None)
    // is the local file "diff" with no object of that name.
    const std::string name = c.local == Same || c.remote == Same ? "same" : "diff";
    // A missing side still carries its path or name, which is all that tells where the absent file
    // or object would be.
    SyncState pair{
        c.local == None ? MaybeLocalFile::missing(tree.path(name)) : MaybeLocalFile::present(tree.path(name)),
        c.remote == None ? MaybeRemoteObject::missing(name) : MaybeRemoteObject::present(object(name))};
    // Downloads map an object's name to a local path through this prefix. With it "diff" maps to
    // the very file in the tree that the pair's local side names.
    if (!c.upload) task.add_prefix = tree.root() + "/";
    // The helper runs the decision with a worker and returns its result together with the events
    // recorded meanwhile, which show whether the file was read.
    auto [action, events] =
        zembu::testing::with_events([&](const auto& worker) { return task.sync_action(pair, worker); });
    // This must stop the test on an error, because the next check dereferences the action.
    ASSERT_TRUE(action) << c.expected << ": " << action.error().text();
    EXPECT_EQ(kind_of(*action), c.expected);
    // A skip for no overwrite never reads the file.
    if (c.expected.ends_with("(NoOverride)")) {
      EXPECT_EQ(events, Names{}) << c.expected;
    }
  }
}

// The error says what is wrong with the path: it climbs out of the folder, or else a segment of it
// can be no file's name, though the path stays inside.
TEST_F(DecisionTest, ADownloadNameThatLeavesTheOutputFolderIsAnErrorThatSaysHowToGetIt) {
  SyncTask task;
  task.direction = SyncDirection::download(nullopt);
  // The local side is missing in every case below, so only the mapping of the object's name under
  // "out/" can turn the pair into an error.
  task.add_prefix = "out/";
  struct Case {
    // The mapped path is "out/" plus the name without its leading slashes or one leading "./". So
    // "/../x" gives "out/../x", and "./././x" keeps its second "./" as "out/././x".
    std::string name, mapped;
    std::string reason;  // why it has no file there
    std::string hint;    // what the error's text ends with
  };
  const std::string outside = "outside the output folder";
  const std::string empty = "whose empty segment cannot be a file's name";
  // These names end in "..", so whatever prefix is removed, what is left still ends in ".." or is
  // empty. The argument is "it" where the reason has already named the output folder, and the full
  // words where it has not.
  const auto nothing_helps = [](std::string_view below) {
    return fmt::format(
        ", and no --remove-prefix gives it a name below {}: copy it to another name to download it", below);
  };
  // The path as a whole decides the reason: "a/../../x" climbs above "out/", while "a/../b" comes
  // back to "out/b" and is refused only for its ".." segment. The hint removes just enough to
  // leave a usable name. For "a//b" that is "a/", since the slash left in front of "b" is dropped
  // by the mapping.
  const std::vector<Case> cases = {
      {"../x", "out/../x", outside, ": download it with --remove-prefix \"../\", which maps it to \"out/x\""},
      {"a/../../x", "out/a/../../x", outside,
       ": download it with --remove-prefix \"a/../../\", which maps it to \"out/x\""},
      {"a//b", "out/a//b", empty, ": download it with --remove-prefix \"a/\", which maps it to \"out/b\""},
      {"/../x", "out/../x", outside,
       ": download it with --remove-prefix \"/../\", which maps it to \"out/x\""},
      {"./././x", "out/././x", "whose segment \".\" cannot be a file's name",
       ": download it with --remove-prefix \"./././\", which maps it to \"out/x\""},
      {"a/../b", "out/a/../b", "whose segment \"..\" cannot be a file's name",
       ": download it with --remove-prefix \"a/../\", which maps it to \"out/b\""},
      {"./..", "out/..", outside, nothing_helps("it")},
      {"sub/..", "out/sub/..", "whose segment \"..\" cannot be a file's name",
       nothing_helps("the output folder")},
  };
  for (const Case& c : cases) {
    // The object must exist first, since the pair below is built from what the store returns.
    store->put("c", c.name, "bad");
    const SyncState pair{MaybeLocalFile::missing("out/" + c.name),
                         MaybeRemoteObject::present(object(c.name))};
    auto [action, events] =
        zembu::testing::with_events([&](const auto& worker) { return task.sync_action(pair, worker); });
    ASSERT_FALSE(action) << c.name;
    EXPECT_EQ(action.error().text(),
              fmt::format("the object \"{}\" maps to \"{}\", {}{}", c.name, c.mapped, c.reason, c.hint));
  }
  // A leading "/" (an upload of an absolute path) stays below the folder, as a directory marker may.
  for (const std::string name : {"a/b", "dir/", "..x", "/etc/x", "//etc/x", "/"}) {
    // The name "..x" passes because only a segment that is exactly ".." climbs; dots at the start
    // of a longer name are ordinary characters.
    store->put("c", name, "");
    const SyncState pair{MaybeLocalFile::missing("out/" + name), MaybeRemoteObject::present(object(name))};
    EXPECT_TRUE(
        zembu::testing::with_events([&](const auto& worker) { return task.sync_action(pair, worker); }).first)
        << name;
  }
}

TEST_F(DecisionTest, DeletionsWaitForTheEndAndAFailedListingDropsThem) {
  SyncTask task;
  task.delete_ = true;
  // The tree's files go up under their names below it.
  task.paths = {tree.path("")};
  task.remove_prefix = tree.path("");
  // Runs the pairs through the task as one listing and gives the resulting kinds in order, with a
  // failed item shown as "error: " and its text. The pairs are taken by value because the stream
  // consumes them.
  const auto actions = [&](std::vector<std::expected<SyncState, utils::error::Error>> pairs) {
    return zembu::testing::with_events([&](const auto& worker) {
             auto stream = task.actions_of(zembu::testing::stream_of(std::move(pairs)), worker);
             return zembu::testing::drain(stream, kind_of);
           })
        .first;
  };
  store->put("c", "gone", "x");
  const SyncState gone{MaybeLocalFile::missing("gone"), MaybeRemoteObject::present(object("gone"))};
  const SyncState added{MaybeLocalFile::present(tree.path("diff")), MaybeRemoteObject::missing("diff")};
  // The pair to delete is listed first, yet its action comes out last.
  EXPECT_EQ(actions({gone, added}), (Names{"Upload", "DeleteRemote"}));
  // The upload has already been passed on when the listing fails, so it stays. The held deletion
  // is left out, because an incomplete listing does not prove that the file is gone.
  EXPECT_EQ(actions({gone, added, std::unexpected(utils::error::Error::custom("out of order"))}),
            (Names{"Upload", "error: out of order"}));
}

TEST(DeleteRoots, OverlapsAndPartlyStrippedRootsAreRefused) {
  TempTree tree;
  tree.write("d/sub/x", "");
  tree.write("a.txt", "");
  // An upload root counts as a folder by what stands on disk, not by how it is spelled: "a"
  // becomes "a/" only because this folder exists, just as "d" becomes "d/".
  std::filesystem::create_directories(tree.path("a"));
  const std::string base = tree.root() + "/";
  struct Case {
    std::string name;
    bool upload;
    Names paths;
    // Used by the upload cases only; the download cases set an add prefix instead.
    std::optional<std::string> remove;
    std::string expected;  // the mapped roots in order, or the error
  };
  // Roots come out in byte order of their mapped names, so "a.txt" precedes "a/" because "." sorts
  // before "/". A remove prefix of "d/sub/" inside root "d/" is refused, as it would strip some
  // names of that root and not others. For downloads nothing on disk is asked: a trailing "/"
  // alone makes a name a folder.
  const std::vector<Case> cases = {
      {"folder within folder",
       true,
       {base + "d", base + "d/sub/"},
       base,
       "with --delete, \"d/\" and \"d/sub/\" overlap"},
      {"file within folder",
       true,
       {base + "d/sub/x", base + "d"},
       base,
       "with --delete, \"d/\" and \"d/sub/x\" overlap"},
      {"the same folder twice",
       true,
       {base + "d", base + "d/"},
       base,
       "with --delete, \"d/\" and \"d/\" overlap"},
      {"a file beside a folder of its stem", true, {base + "a", base + "a.txt"}, base, "a.txt a/"},
      {"a remove prefix inside a root",
       true,
       {base + "d"},
       base + "d/sub/",
       "--delete cannot sync \"" + base + "d/\" with --remove-prefix \"" + base + "d/sub/\""},
      {"names sorted", false, {"b", "a/"}, nullopt, "out/a/ out/b"},
      {"a prefix within a prefix",
       false,
       {"a/", "a/b/"},
       nullopt,
       "with --delete, \"a/\" and \"a/b/\" overlap"},
      {"a name leaving the folder", false, {"../x"}, nullopt, "the object \"../x\" maps to \"out/../x\""},
  };
  for (const Case& c : cases) {
    SyncTask task;
    task.direction = c.upload ? SyncDirection::upload() : SyncDirection::download(nullopt);
    task.paths = c.paths;
    if (c.upload) {
      task.remove_prefix = c.remove;
    } else {
      task.add_prefix = "out/";
    }
    const auto roots = task.delete_roots();
    std::string shown;
    if (!roots) {
      shown = roots.error().text();
      // Only the start is compared, since the message may go on with advice. A case that should
      // fail but succeeds is caught further down, where its joined roots differ from the expected
      // error.
      EXPECT_TRUE(shown.starts_with(c.expected)) << c.name << ": " << shown;
      continue;
    }
    for (const auto& root : *roots) shown += (shown.empty() ? "" : " ") + root.mapped;
    EXPECT_EQ(shown, c.expected) << c.name;
  }
}

/// One action of every kind, as a dry run lists them.
std::vector<Action> every_kind(const MemoryDataApi& store) {
  const DynamicObject x = **store.get_object("c", "x");
  using U = UploadAction;
  using D = DownloadAction;
  // The order matters: six uploads come first, then five downloads. The table test splits the list
  // at index 6, and the JSON test compares it line by line.
  return {
      Action{U{
          U::SkipUpload{MaybeLocalFile::present("x"), MaybeRemoteObject::present(x), SkipReason::UpToDate}}},
      Action{U{U::SkipUpload{MaybeLocalFile::present("x"), MaybeRemoteObject::present(x),
                             SkipReason::NoOverride}}},
      Action{U{U::Upload{LocalFile("new.txt"), MaybeRemoteObject::missing("p/new.txt")}}},
      Action{U{U::UploadArchive{LocalFile("dir"), MaybeRemoteObject::missing("p/t.tar")}}},
      Action{U{U::DeleteRemote{MaybeRemoteObject::present(x)}}},
      Action{U{U::MoveRemoteToTrash{MaybeRemoteObject::present(x), "t/old/"}}},
      Action{D{D::SkipDownload{MaybeLocalFile::present("out/x"), MaybeRemoteObject::present(x),
                               SkipReason::UpToDate}}},
      Action{D{D::Download{MaybeLocalFile::missing("out/x"), x}}},
      Action{D{D::DownloadArchive{MaybeLocalFile::present("."), "p/t.tar"}}},
      Action{D{D::DeleteLocal{MaybeLocalFile::present("out/y")}}},
      Action{D{D::MoveLocalToTrash{MaybeLocalFile::present("out/y"), "bin"}}},
  };
}

class DryRunTest : public ::testing::Test {
 protected:
  // The colour setting belongs to the printer as a whole, not to this fixture, so TearDown puts it
  // back for later tests. The expected texts hold no colour codes.
  void SetUp() override {
    utils::ui::printer::set_no_color(true);
    store.put("c", "x", "x");
  }
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  // Feeds a fixed list to the printer, which pulls one action at a time until it gets nullopt, and
  // returns what was written. The index lives outside the inner lambda so that it survives from
  // one pull to the next.
  zembu::testing::Outcome print(std::vector<Action> actions, const utils::ui::printer::Output& output) {
    return zembu::testing::outcome_of([&] {
      std::size_t next = 0;
      return utils::ui::printer::Printer::print_stream(
          [&]() -> std::optional<std::expected<Action, utils::error::Error>> {
            if (next == actions.size()) return std::nullopt;
            return actions[next++];
          },
          output);
    });
  }

  MemoryDataApi store;
};

TEST_F(DryRunTest, TablesShowWhatWillHappen) {
  auto actions = every_kind(store);
  // The two directions need a table each, because their headers put the columns in opposite order:
  // the source comes first and the side that changes comes last.
  const auto uploads = std::vector<Action>(actions.begin(), actions.begin() + 6);
  const auto downloads = std::vector<Action>(actions.begin() + 6, actions.end());
  // A skip has no note after its last cell, while every other kind says there what will happen. A
  // deletion has no source, so its first name column shows "-".
  EXPECT_EQ(print(uploads, utils::ui::printer::Output::table(UploadAction::headers())).out,
            "STATE         LOCAL_FILE REMOTE_OBJECT\n"
            "(up to date)  x          x\n"
            "(no override) x          x\n"
            "(not in sync) new.txt    p/new.txt (will be uploaded)\n"
            "(archive)     dir        p/t.tar (will be uploaded)\n"
            "(missing)     -          x (will be deleted)\n"
            "(trash)       -          x (will be moved to the trash)\n");
  EXPECT_EQ(print(downloads, utils::ui::printer::Output::table(DownloadAction::headers())).out,
            "STATE         REMOTE_OBJECT LOCAL_FILE\n"
            "(up to date)  x             out/x\n"
            "(not in sync) x             out/x (will be downloaded)\n"
            "(archive)     p/t.tar       . (will be downloaded)\n"
            "(missing)     -             out/y (will be deleted)\n"
            "(trash)       -             out/y (will be moved to the trash)\n");
}

TEST_F(DryRunTest, JsonTagsEveryKind) {
  // The object's size of 1 comes from the body "x" stored in SetUp; fields the store has no value
  // for are printed as null.
  const std::string x = R"({"key":"x","last_modified":null,"maybe_e_tag":"9dd4e461268c8034f5c8564e155c67a6",)"
                        R"("size":1,"storage_class":null})";
  // Each entry is tagged by direction, then by kind. A kind with one value holds it directly, as
  // DeleteRemote does, and a kind with several holds them as an array in the order of its members.
  const Names lines = {
      R"({"Upload":{"SkipUpload":[{"Present":"x"},{"Present":)" + x + R"(},"UpToDate"]}})",
      R"({"Upload":{"SkipUpload":[{"Present":"x"},{"Present":)" + x + R"(},"NoOverride"]}})",
      R"({"Upload":{"Upload":["new.txt",{"Missing":"p/new.txt"}]}})",
      R"({"Upload":{"UploadArchive":["dir",{"Missing":"p/t.tar"}]}})",
      R"({"Upload":{"DeleteRemote":{"Present":)" + x + R"(}}})",
      R"({"Upload":{"MoveRemoteToTrash":[{"Present":)" + x + R"(},"t/old/"]}})",
      R"({"Download":{"SkipDownload":[{"Present":"out/x"},{"Present":)" + x + R"(},"UpToDate"]}})",
      R"({"Download":{"Download":[{"Missing":"out/x"},)" + x + R"(]}})",
      R"({"Download":{"DownloadArchive":[{"Present":"."},"p/t.tar"]}})",
      R"({"Download":{"DeleteLocal":{"Present":"out/y"}}})",
      R"({"Download":{"MoveLocalToTrash":[{"Present":"out/y"},"bin"]}})",
  };
  std::string expected = "[";
  // The text starts as "[", so a length above 1 means an entry is already there and a comma is
  // due.
  for (const auto& line : lines) expected += (expected.size() > 1 ? "," : "") + line;
  EXPECT_EQ(print(every_kind(store), utils::ui::printer::Output::json()).out, expected + "]\n");
}

}  // namespace
}  // namespace zembu::transfer::sync_task
