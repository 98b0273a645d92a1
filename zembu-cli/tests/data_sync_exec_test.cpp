// What the workers of a transfer do with each action, against the in-memory store and a local
// folder, failures injected: the large-object threshold, a download that breaks off, trash
// collisions; and whole runs: option checks, 0 workers, failed items, --delete kept to its roots.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <data_testing/memory_data_api.hpp>
#include <data_testing/stub_data_api.hpp>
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
using sync_action::UploadAction;
using sync_local_file::MaybeLocalFile;
using sync_remote_object::MaybeRemoteObject;
using zembu::testing::TempTree;
using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::data::testing::MemoryDataApi;
using zembu_common::utils::local_file::LocalFile;
using DataError = zembu_common::data::error::Error;
using Names = std::vector<std::string>;
using std::nullopt;

/// The action's result text ("" for success) and the events it sent.
std::pair<std::string, Names> exec(const Action& action,
                                   const std::shared_ptr<const zembu_common::data::api::DataApi>& store) {
  // The worker's events are gathered while the action runs, and the action's text comes back
  // beside them as the pair's first half. The container is fixed to "c", so a test must put its
  // objects there; a trash names its own container or folder.
  return zembu::testing::with_events([&](const auto& worker) {
    auto done = action.exec(worker, DynamicDataApi(store), "c");
    return done ? std::string() : done.error().text();
  });
}

// The remote side is given as missing, whatever the store holds. The action stands for a decision
// already made, so these tests reach exec without the comparison that a whole run makes first.
Action upload(std::string path, std::string name) {
  return Action{UploadAction{
      UploadAction::Upload{LocalFile(std::move(path)), MaybeRemoteObject::missing(std::move(name))}}};
}

TEST(UploadExec, AboveTheThresholdAFileGoesInSegments) {
  struct Case {
    std::size_t size;
    Names requests;
  };
  // The threshold itself still goes in one request: 10 bytes are not above 10. At 11 bytes and
  // segments of 4, the cuts fall at 4 and 8, giving segments of 4, 4 and 3 bytes, numbered from 0,
  // and the closing request carries their count, 3. An empty file needs its one request too, or no
  // object would appear.
  const std::vector<Case> cases = {
      {10, {"upload c/f Regular"}},
      {11,
       {"upload c/f StartMultipart", "upload c/f Segment 0", "upload c/f Segment 1", "upload c/f Segment 2",
        "upload c/f FinalizeMultipart 3"}},
      {0, {"upload c/f Regular"}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    std::string bytes;
    // Each byte is a different letter ("abcdefghijk" for 11), so segments joined in the wrong
    // order, or one lost or doubled, would show when the object's bytes are compared.
    for (std::size_t i = 0; i < c.size; ++i) bytes += static_cast<char>('a' + i);
    tree.write("f", bytes);
    auto store = std::make_shared<MemoryDataApi>(
        MemoryDataApi::Options{.large_object = {.threshold = 10, .segment_size = 4}});
    // This makes the container exist without a trace: put leaves no line in requests(), while
    // create_container does and would upset the exact comparison below.
    store->put("c", "other", "");
    const auto [error, events] = exec(upload(tree.path("f"), "f"), store);
    EXPECT_EQ(error, "") << c.size;
    EXPECT_EQ(store->requests(), c.requests) << c.size;
    EXPECT_EQ(store->bytes("c", "f"), bytes) << c.size;
    EXPECT_EQ(events.front(), fmt::format("Ready(\"{}\")", tree.path("f")));
    EXPECT_EQ(events.back(), "Done");
  }
}

TEST(UploadExec, ARemoteTrashMoveCopiesThenDeletesWithSegments) {
  auto store = std::make_shared<MemoryDataApi>();
  store->put("c", "a/b.txt", "b");
  (void)store->create_container("t");
  // The trash is split at its first slash into the container "t" and the folder "old"; the
  // object's whole name follows the folder, so "a/b.txt" becomes "old/a/b.txt" and equal file
  // names from different folders stay apart.
  const Action move{
      UploadAction{UploadAction::MoveRemoteToTrash{MaybeRemoteObject::missing("a/b.txt"), "t/old"}}};
  EXPECT_EQ(exec(move, store), (std::pair{std::string(), Names{"Ready(\"a/b.txt\")", "Deleted"}}));
  // The order matters: the copy must be there before the source is deleted, since a failure in
  // between may then leave two copies but never none. The requests are compared as a whole, so a
  // swapped order fails here.
  EXPECT_EQ(store->requests(), (Names{"create_container t", "copy_object c/a/b.txt -> t/old/a/b.txt",
                                      "delete_object c/a/b.txt segments"}));
  EXPECT_EQ(store->bytes("t", "old/a/b.txt"), "b");
  EXPECT_EQ(store->names("c"), Names{});

  // The first move took the object away, so it is put back for the failing one.
  store->put("c", "a/b.txt", "b");
  // A failure is keyed by the request's exact text, as requests() writes it. A changed request
  // format would leave this failure unused and the move would succeed.
  store->fail("copy_object c/a/b.txt -> t/old/a/b.txt", DataError::NetworkError{"reset"});
  EXPECT_EQ(exec(move, store),
            (std::pair{std::string("Data API error: Network error: reset"), Names{"Ready(\"a/b.txt\")"}}));
  // The failed copy ends the action before the delete, so the object is still in its place and no
  // "Deleted" was sent above.
  EXPECT_EQ(store->names("c"), Names{"a/b.txt"});
}

/// A store whose downloads give "abc" and then break off.
class BreakingDownload final : public zembu_common::data::testing::StubDataApi {
 public:
  // Container and name are ignored: whatever is asked for, the same broken body comes back.
  zembu_common::data::api::Result<zembu_common::data::api::DownloadResponse> download(
      std::string_view, std::string_view) const override {
    // The response itself is a success and the error comes only from the stream, after good bytes.
    // The worker has thus already written something when it fails, which a failure scripted on the
    // request cannot bring about.
    return zembu_common::data::api::DownloadResponse::new_bytes(
        nullopt, zembu_common::utils::paging::spawn_stream<std::string, DataError>([](auto& sender) {
          sender.send(std::string("abc"));
          sender.send(std::unexpected(DataError::ReadBodyError{"cut"}));
        }));
  }
};

TEST(DownloadExec, ABrokenDownloadLeavesTheOldFileAndNoPart) {
  TempTree tree;
  tree.write("out/x", "old content");
  // The object claims 9 bytes while 3 arrive before the break, and the local file is present with
  // other content, so both a short file and a lost old one could be seen.
  const Action download{DownloadAction{
      DownloadAction::Download{MaybeLocalFile::present(tree.path("out/x")),
                               DynamicObject{zembu_common::model::object::S3Object{.key = "x", .size = 9}}}}};
  const auto [error, events] = exec(download, std::make_shared<BreakingDownload>());
  EXPECT_EQ(error, "Unable to read body of http call: cut");
  // The 3 bytes that arrived are still counted, but no "Done" follows: the last event must not
  // tell of success when the error is returned.
  EXPECT_EQ(events, (Names{fmt::format("Ready(\"{}\")", tree.path("out/x")), "Download(0)", "Download(3)"}));
  // The listing covers the whole tree, so a partial file left beside the target would show up as
  // an extra entry.
  EXPECT_EQ(tree.entries(), (Names{"out/", "out/x"}));
  EXPECT_EQ(tree.read("out/x"), "old content");
}

TEST(DownloadExec, OutcomesByObjectAndStoreAnswer) {
  struct Case {
    std::string name;
    std::string stored;             // the object's bytes ("-": no such object)
    std::optional<DataError> fail;  // the download's scripted failure
    std::string error;
    Names events;   // after Ready
    Names entries;  // the output folder afterwards
  };
  // A name ending in a slash only makes its folders and sends no download progress. An empty
  // object still becomes a file, with no progress after "Download(0)". An object that is gone when
  // its download starts is skipped without an error, whereas a network or permission error is
  // returned. In the skipped and failed cases "out/x" must not appear, not even empty.
  const std::vector<Case> cases = {
      {"x", "new", nullopt, "", {"Download(0)", "Download(3)", "Done"}, {"out/", "out/x", "out/y"}},
      {"d/e/", "", nullopt, "", {"Done"}, {"out/", "out/d/", "out/d/e/", "out/y"}},
      {"x", "", nullopt, "", {"Download(0)", "Done"}, {"out/", "out/x", "out/y"}},
      {"x", "-", nullopt, "", {"Download(0)", "Skip"}, {"out/", "out/y"}},
      {"x",
       "new",
       DataError::NetworkError{"down"},
       "Data API error: Network error: down",
       {"Download(0)"},
       {"out/", "out/y"}},
      {"x",
       "new",
       DataError::PermissionDenied{},
       "Data API error: Permission denied",
       {"Download(0)"},
       {"out/", "out/y"}},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.write("out/y", "a longer file than the object");
    auto store = std::make_shared<MemoryDataApi>();
    (void)store->create_container("c");
    // With "-" nothing is stored, yet the object below still claims 3 bytes: it stands for one
    // that was listed and then deleted before its download.
    if (c.stored != "-") store->put("c", c.name, c.stored);
    if (c.fail) store->fail("download c/" + c.name, *c.fail);
    // The folder marker keeps its trailing slash in the local path, "out/d/e/"; the other cases
    // all aim at "out/x".
    const std::string target = tree.path("out/" + (c.name == "d/e/" ? c.name : std::string("x")));
    DynamicObject object{
        zembu_common::model::object::S3Object{.key = c.name, .size = c.stored == "-" ? 3 : c.stored.size()}};
    const auto [error, events] = exec(
        Action{DownloadAction{DownloadAction::Download{MaybeLocalFile::missing(target), object}}}, store);
    EXPECT_EQ(error, c.error) << c.name;
    // The first event is "Ready" with the scratch folder's path, which differs from run to run, so
    // it is cut off before the comparison with the table.
    Names after(events.begin() + 1, events.end());
    EXPECT_EQ(after, c.events) << c.name;
    EXPECT_EQ(tree.entries(), c.entries) << c.name;
    // Only these cases leave a file to read: a marker makes a folder, and a skipped or failed
    // download makes nothing.
    if (c.error.empty() && !c.name.ends_with('/') && c.stored != "-") {
      EXPECT_EQ(tree.read("out/x"), c.stored);
    }
  }
}

TEST(DownloadExec, TheLocalTrashReplacesNothingAndAFileGoneAlreadyIsDone) {
  TempTree tree;
  tree.write("a/x", "from a");
  tree.write("b/x", "from b");
  tree.write("bin/x", "already there");
  auto store = std::make_shared<MemoryDataApi>();
  // Both files are called "x" and the trash keeps only the file name, so each meets what is there
  // already. "a/x" finds "x" taken and becomes "x.1"; "b/x" finds both taken and becomes "x.2".
  for (const std::string from : {"a/x", "b/x"}) {
    const Action move{DownloadAction{
        DownloadAction::MoveLocalToTrash{MaybeLocalFile::present(tree.path(from)), tree.path("bin")}}};
    EXPECT_EQ(exec(move, store).first, "");
  }
  EXPECT_EQ(tree.entries(), (Names{"a/", "b/", "bin/", "bin/x", "bin/x.1", "bin/x.2"}));
  EXPECT_EQ(tree.read("bin/x"), "already there");
  EXPECT_EQ(tree.read("bin/x.1"), "from a");
  EXPECT_EQ(tree.read("bin/x.2"), "from b");

  // Another run took the files first: what was asked is done.
  const Action remove{DownloadAction{DownloadAction::DeleteLocal{MaybeLocalFile::present(tree.path("a/x"))}}};
  const Action move{DownloadAction{
      DownloadAction::MoveLocalToTrash{MaybeLocalFile::present(tree.path("b/x")), tree.path("bin")}}};
  // Both actions still describe their file as present, though the loop above moved it away.
  // Deleting and moving must each take a missing source as success, or two overlapping runs would
  // report failures for work that is done.
  for (const Action& gone : {remove, move}) EXPECT_EQ(exec(gone, store).first, "");
  // A trash that cannot be made is no such case.
  tree.write("c/x", "from c");
  // A plain file stands where the trash needs a parent folder, so "file/bin" cannot be created.
  // The source "c/x" is there this time, which sets this failure apart from the two successes
  // above.
  tree.write("file", "not a folder");
  const Action blocked{DownloadAction{
      DownloadAction::MoveLocalToTrash{MaybeLocalFile::present(tree.path("c/x")), tree.path("file/bin")}}};
  EXPECT_NE(exec(blocked, store).first, "");
  EXPECT_EQ(tree.read("c/x"), "from c");
}

TEST(UploadExec, AnObjectGoneAlreadyIsMovedToTheTrashAsAsked) {
  auto store = std::make_shared<MemoryDataApi>();
  (void)store->create_container("c");
  (void)store->create_container("t");
  const Action move{
      UploadAction{UploadAction::MoveRemoteToTrash{MaybeRemoteObject::missing("gone"), "t/bin/"}}};
  EXPECT_EQ(exec(move, store).first, "");
  // Nothing may be made in the trash in place of the object that was gone.
  EXPECT_EQ(store->names("t"), Names{});
  // A trash container that is missing fails the move while the object is there.
  store->put("c", "here", "x");
  const Action blocked{
      UploadAction{UploadAction::MoveRemoteToTrash{MaybeRemoteObject::missing("here"), "nowhere/bin/"}}};
  EXPECT_NE(exec(blocked, store).first, "");
  // The object stays when its copy has nowhere to go, as the delete comes only after a copy that
  // worked.
  EXPECT_EQ(store->names("c"), Names{"here"});
}

// The fixture for whole runs: a test fills tree and store, builds a task with one of the two
// helpers, changes the options it is about, and calls run. Then it looks at the error, at the
// requests, and at what is left on both sides.
class RunTest : public ::testing::Test {
 protected:
  // The colour setting is shared by the process, so it is switched off for plain message texts and
  // set back in TearDown for the tests that follow.
  void SetUp() override { utils::ui::printer::set_no_color(true); }
  void TearDown() override {
    utils::ui::printer::set_no_color(false);
    // A scripted failure that no request met means the test never reached the case it is about;
    // without this check it could pass for the wrong reason.
    EXPECT_EQ(store->unused_failures(), Names{});
  }
  SyncTask upload_task(Names paths) const {
    SyncTask task;
    task.container = "c";
    for (auto& path : paths) task.paths.push_back(tree.path(path));
    // The paths given are absolute, so the scratch folder's own path is stripped from the names:
    // the file "d/a" in the tree becomes the object "d/a". The slash at the end is required by the
    // option check.
    task.remove_prefix = tree.root() + "/";
    task.create = true;
    return task;
  }
  // An empty list of names asks for the whole container. The output folder is not created here, so
  // a test can tell whether a run made it.
  SyncTask download_task(Names names) const {
    SyncTask task;
    task.container = "c";
    task.paths = std::move(names);
    task.direction = SyncDirection::download(nullopt);
    task.add_prefix = tree.path("out/");
    return task;
  }
  /// The run's error text ("" for success); standard output and error are captured.
  std::string run(SyncTask task) {
    // The task is taken by value and moved into the run, which consumes it; the caller's copy
    // stays whole and can be run again. The full outcome is kept in last for tests that read the
    // messages.
    last = zembu::testing::outcome_of(
        [&] { return std::move(task).run({}, DynamicDataApi(store), nullopt, true); });
    return last.error;
  }
  /// The requests that change the store.
  Names changes() const {
    // Listings and lookups change nothing, and create_container is sent by uploads even when the
    // container exists, so these are left out and what remains is the uploads, copies and deletes.
    Names out;
    for (const auto& line : store->requests())
      if (!line.starts_with("list_") && !line.starts_with("get_object") &&
          !line.starts_with("create_container"))
        out.push_back(line);
    return out;
  }

  TempTree tree;
  std::shared_ptr<MemoryDataApi> store = std::make_shared<MemoryDataApi>();
  zembu::testing::Outcome last;
};

TEST_F(RunTest, OptionsAreCheckedBeforeAnythingRuns) {
  tree.write("d/a", "a");
  tree.write("e/b", "b");
  // A name the remove prefix "/" strips, so that it strips the container's names in part.
  store->put("c", "/x", "x");
  struct Case {
    std::string name;
    SyncTask task;
    std::string error;
    /// The store is asked nothing, but for whether a name begins with a remove prefix that would
    /// strip the place in part.
    Names requests = {};
  };
  // Each case starts from a copy of a task that is otherwise in order and changes only what it is
  // about, so the error can come from nothing else.
  const auto with = [](SyncTask task, auto change) {
    change(task);
    return task;
  };
  const std::vector<Case> cases = {
      {"add prefix", with(upload_task({"d"}), [](SyncTask& t) { t.add_prefix = "data"; }),
       "add_prefix should ends with a '/'"},
      {"empty add prefix", with(upload_task({"d"}), [](SyncTask& t) { t.add_prefix = ""; }),
       "add_prefix should ends with a '/'"},
      {"remove prefix", with(upload_task({"d"}), [](SyncTask& t) { t.remove_prefix = "x"; }),
       "remove_prefix should ends with a '/'"},
      {"output folder", with(download_task({}), [&](SyncTask& t) { t.add_prefix = tree.path("out"); }),
       "add_prefix should ends with a '/'"},
      {"several paths in one archive",
       with(upload_task({"d", "e"}), [](SyncTask& t) { t.tar = "t.tar", t.archive = true; }),
       "--tar takes one path: the archives of several would share one name"},
      {"overlapping roots", with(upload_task({"d", "d/a"}), [](SyncTask& t) { t.delete_ = true; }),
       "with --delete, \"d/\" and \"d/a\" overlap: each object must belong to one of the paths given"},
      {"a remove prefix inside the place synced",
       with(download_task({}), [](SyncTask& t) { t.remove_prefix = "/", t.delete_ = true; }),
       "--delete cannot sync the whole container with --remove-prefix \"/\", which only some of the names "
       "there begin with: sync \"/\" itself (as the path or the --prefix given), or leave out "
       "--remove-prefix",
       {"list_objects_from_marker c prefix=/ marker=- limit=1"}},
      {"no path that is there", upload_task({"real", "d/b"}), "no such file or folder: " + tree.path("real")},
      {"a missing folder with --delete", with(upload_task({"real/"}), [](SyncTask& t) { t.delete_ = true; }),
       "no such file or folder: " + tree.path("real/")},
      {"a path below a file", upload_task({"d/a/b"}), "no such file or folder: " + tree.path("d/a/b")},
      {"a trash that is no container name",
       with(upload_task({"d"}), [](SyncTask& t) { t.delete_ = true, t.trash = "Old Files/job1/"; }),
       "--trash \"Old Files/job1/\": \"Old Files\" is no container name (3 to 63 letters, digits, \"-\", "
       "\"_\" "
       "or \".\", beginning and ending with a letter or a digit): give a container and a folder, such as "
       "\"trash_container/job1/\""},
      {"a trash without a container",
       with(upload_task({"d"}), [](SyncTask& t) { t.delete_ = true, t.trash = "/job1/", t.dry_run = true; }),
       "--trash \"/job1/\": \"\" is no container name (3 to 63 letters, digits, \"-\", \"_\" or \".\", "
       "beginning and ending with a letter or a digit): give a container and a folder, such as "
       "\"trash_container/job1/\""},
  };
  for (const Case& c : cases) {
    // The store's log grows over all the cases, so only the lines added after this point belong to
    // the case at hand.
    const std::size_t before = store->requests().size();
    EXPECT_EQ(run(c.task), c.error) << c.name;
    const Names requests = store->requests();
    EXPECT_EQ(Names(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end()), c.requests)
        << c.name;
  }
  // The download cases aim at "out/", and a refused run must not leave even an empty output folder
  // behind.
  EXPECT_FALSE(std::filesystem::exists(tree.path("out")));
}

TEST_F(RunTest, ZeroWorkersRunAsOneAndASecondRunChangesNothing) {
  tree.write("d/a", "a");
  tree.write("d/sub/b", "bb");
  // A name with a space sorts between "d/a" and "d/sub/b", which tests that the local and the
  // remote side agree on the order when the second run compares them.
  tree.write("d/a b", "space");
  SyncTask task = upload_task({"d"});
  // With no worker at all nobody would take the actions, so 0 has to mean one worker.
  task.workers = 0;
  EXPECT_EQ(run(task), "");
  EXPECT_EQ(store->names("c"), (Names{"d/a", "d/a b", "d/sub/b"}));
  EXPECT_EQ(store->bytes("c", "d/sub/b"), "bb");
  const std::size_t before = store->requests().size();
  EXPECT_EQ(run(task), "");
  const Names requests = store->requests();
  // The second run asks for the container and for one listing, and sends no upload. The listing's
  // marker is built from "d/a", the first local name in order.
  EXPECT_EQ(Names(requests.begin() + static_cast<long>(before), requests.end()),
            (Names{"create_container c",
                   "list_objects_from_marker c prefix=d/ marker=" + *listing::file_to_marker("d/a")}));
}

TEST_F(RunTest, FailedItemsFailTheRunAndTheRestGoesOn) {
  tree.write("d/a", "a");
  tree.write("d/b", "b");
  store->fail("upload c/d/a Regular", DataError::NetworkError{"reset"});
  SyncTask task = upload_task({"d"});
  // There are more workers than files, so the two uploads may overlap; the checks below hold in
  // whichever order they end.
  task.workers = 3;
  EXPECT_EQ(run(task), "1 file(s) were not transferred successfully");
  EXPECT_EQ(store->names("c"), Names{"d/b"});
}

TEST_F(RunTest, UploadDeleteOfAFileTouchesOnlyItsObject) {
  // "new" and "old" are both 3 bytes long, so a comparison by size alone would take the object as
  // up to date and the expected upload would be absent.
  tree.write("a.txt", "new");
  store->put("c", "a.txt", "old");
  // This name begins with "a.txt", so a deletion by bare prefix would take it along with the
  // object asked for.
  store->put("c", "a.txt.bak", "keep");
  store->put("c", "other", "keep");
  SyncTask task = upload_task({"a.txt"});
  task.delete_ = true;
  EXPECT_EQ(run(task), "");
  EXPECT_EQ(changes(), Names{"upload c/a.txt Regular"});
  EXPECT_EQ(store->names("c"), (Names{"a.txt", "a.txt.bak", "other"}));
}

TEST_F(RunTest, UploadDeleteRemovesWhatTheFolderNoLongerHas) {
  tree.write("d/a", "a");
  store->put("c", "d/a", "a");
  store->put("c", "d/gone", "x");
  store->put("c", "d/old", "x");
  // This object has no local file either, but it lies outside the root "d/", where --delete may
  // not reach.
  store->put("c", "e/kept", "x");
  (void)store->create_container("trash");
  SyncTask task = upload_task({"d"});
  task.delete_ = true;
  task.trash = "trash/bin/";
  EXPECT_EQ(run(task), "");
  EXPECT_EQ(store->names("c"), (Names{"d/a", "e/kept"}));
  // The whole object name is kept below the trash folder, so "d/gone" lands at "bin/d/gone".
  EXPECT_EQ(store->names("trash"), (Names{"bin/d/gone", "bin/d/old"}));
}

TEST_F(RunTest, UploadDeleteTakesOnlyObjectsWhosePathHoldsNothingAnyMore) {
  tree.write("elsewhere", "the link's target");
  tree.write("d/a", "a file to upload, without which the folder would delete nothing");
  tree.write("d/.f.zembu-part-ABCDEF", "left by a download that was killed");
  const std::string mark = ".f.zembu-part-ABCDEF";
  // The attribute holds the file's own name, without a closing zero byte. Where the file system
  // takes no user attributes, the assertion stops the test here, since the file would lack the
  // mark it is meant to carry.
  ASSERT_EQ(::setxattr(tree.path("d/.f.zembu-part-ABCDEF").c_str(), "user.zembu.partial", mark.data(),
                       mark.size(), 0),
            0);
  std::filesystem::create_directories(tree.path("d/now a folder"));
  std::filesystem::create_symlink(tree.path("elsewhere"), tree.path("d/now a link"));
  // Opening a FIFO for reading waits until something writes to it, so a run that tried to read
  // this one as a file would hang.
  ASSERT_EQ(::mkfifo(tree.path("d/now a fifo").c_str(), 0644), 0);
  // Each of these objects lacks a local file that could be uploaded, for a different reason. The
  // two called "gone" have nothing at their path and are deleted; the link, the FIFO and the
  // partial file still hold something there, so their objects stay.
  for (const std::string name :
       {"d/.f.zembu-part-ABCDEF", "d/gone", "d/now a fifo", "d/now a folder", "d/now a link", "d/sub/gone"})
    store->put("c", name, "the only copy");
  SyncTask task = upload_task({"d"});
  task.delete_ = true;
  EXPECT_EQ(run(task), "");
  // A folder gives its files instead (none here): the object of the file it replaced goes.
  EXPECT_EQ(store->names("c"), (Names{"d/.f.zembu-part-ABCDEF", "d/a", "d/now a fifo", "d/now a link"}));
  // An object that is kept must be explained on standard error, with the object's name, the local
  // path and the reason.
  for (const std::string& said :
       {std::string("--delete keeps \"d/.f.zembu-part-ABCDEF\": \"") + tree.path("d/.f.zembu-part-ABCDEF") +
            "\" is a download's partial file, which is not uploaded",
        "--delete keeps \"d/now a fifo\": \"" + tree.path("d/now a fifo") +
            "\" is a FIFO, which is not uploaded",
        "--delete keeps \"d/now a link\": \"" + tree.path("d/now a link") +
            "\" is a link, which is not uploaded"})
    EXPECT_NE(last.err.find(said), std::string::npos) << last.err;
}

TEST_F(RunTest, DownloadDeleteWithNamesLooksOnlyAtThoseNames) {
  for (const std::string name : {"out/a", "out/b", "out/c", "out/d/x", "out/d/y"}) tree.write(name, "local");
  store->put("c", "a", "remote");
  store->put("c", "d/x", "remote");
  store->put("c", "z", "remote");
  // Of the five local files, only "out/d/y" may go: it lies below "d/", which still holds an
  // object, but has none of its own. "out/c" has no object either, yet nobody named it. The object
  // "z" is not asked for and must not be downloaded.
  SyncTask task = download_task({"a", "b", "d/"});
  task.delete_ = true;
  EXPECT_EQ(run(task), "");
  // "b" names no object: its file stays, as the run says.
  EXPECT_EQ(tree.entries(), (Names{"out/", "out/a", "out/b", "out/c", "out/d/", "out/d/x"}));
  EXPECT_EQ(tree.read("out/a"), "remote");
  // The whole error output is compared, so the run may say nothing beyond this one message.
  EXPECT_EQ(last.err,
            "\"b\" matches no object, so --delete deletes nothing at \"" + tree.path("out/b") +
                "\": delete the files yourself if the place was emptied on purpose, or sync a wider "
                "place\n");
}

TEST_F(RunTest, ANameLeavingTheOutputFolderIsAFailedItem) {
  // Joined to the output folder this name would land beside "out/", at the top of the scratch
  // tree. The listing below covers that place too and shows that no file came of it.
  store->put("c", "../escape", "bad");
  store->put("c", "fine", "good");
  EXPECT_EQ(run(download_task({})), "1 file(s) were not transferred successfully");
  EXPECT_EQ(tree.entries(), (Names{"out/", "out/fine"}));
}

TEST_F(RunTest, AnArchiveReplacesItsObjectWithoutDeletingFirst) {
  tree.write("d/a", "a");
  store->put("c", "x/t.tar", "old archive");
  SyncTask task = upload_task({"d"});
  task.tar = "t.tar";
  task.archive = true;
  task.add_prefix = "x/";
  EXPECT_EQ(run(task), "");
  // The one changing request is the upload over the old object. A delete sent first would leave
  // neither archive if the upload then failed.
  EXPECT_EQ(changes(), Names{"upload c/x/t.tar Regular"});
  EXPECT_NE(store->bytes("c", "x/t.tar"), "old archive");
}

}  // namespace
}  // namespace zembu::transfer::sync_task
