// Transfers whose paths or objects are not of the kind the user last left them: a path that is not
// there, an upload root that turned from a file into a folder or back, a place that holds only
// folder markers, an object named like a folder that holds bytes, files named like the program's
// own partial files. The built program against both sides of the object store (S3 and Swift), each
// row run twice: the second run must find everything in step and say the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// The variants of the actions of a JSON dry run, in order.
std::vector<std::string> planned(const Output& dry_run) {
  const nlohmann::json actions = nlohmann::json::parse(dry_run.out, nullptr, false);
  if (!actions.is_array()) return {"not a JSON array: " + dry_run.out + dry_run.err};
  std::vector<std::string> variants;
  for (const nlohmann::json& action : actions) variants.push_back(action.begin().value().begin().key());
  return variants;
}

/// Gives the file at `path` the mark of the program's own partial files: it names the file.
void mark_as_partial(const fs::path& path) {
  const std::string name = path.filename().string();
  ASSERT_EQ(::setxattr(path.c_str(), "user.zembu.partial", name.data(), name.size(), 0), 0);
}

class SyncKinds : public DataCliTest {
 protected:
  /// An object whose name ends with "/", which put() cannot make, through the S3 side; the
  /// container is there already.
  void put_folder_named(const std::string& container, const std::string& name, std::string_view body) {
    std::vector<std::string> args = {"s3api", "put-object", "--bucket", container, "--key", name};
    const fs::path file = work() / "body";
    if (!body.empty()) {
      write_file(file, body);
      args.insert(args.end(), {"--body", file.string()});
    }
    const Output sent = aws(args);
    ASSERT_EQ(sent.code, 0) << sent.err;
    fs::remove(file);
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, SyncKinds, ::testing::Values("s3", "swift"),
                         [](const auto& info) { return info.param; });

TEST_P(SyncKinds, AMissingUploadPathFailsAloneAndTheOtherPathsGoUp) {
  write_file(work() / "fdir" / "f.txt", "f");
  put(bucket_, "fdir/stale.txt", "gone from fdir");
  put(bucket_, "missing/old.txt", "the only copy");
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::vector<std::string> objects;  // after the run
  };
  const std::vector<Case> cases = {
      {"plain", {}, {"fdir/f.txt", "fdir/stale.txt", "missing/old.txt"}},
      {"with --json", {"--json"}, {"fdir/f.txt", "fdir/stale.txt", "missing/old.txt"}},
      // The missing path's place deletes nothing; the other's is kept in step.
      {"with --delete", {"--delete"}, {"fdir/f.txt", "missing/old.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"fdir", "missing"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Output up = transfer("upload", bucket_, args);
    EXPECT_EQ(up.code, 1) << up.out << up.err;
    EXPECT_THAT(up.out + up.err, HasSubstr("no such file or folder: missing"));
    EXPECT_THAT(up.err, HasSubstr("1 file(s) were not transferred successfully"));
    EXPECT_EQ(objects(bucket_), c.objects);
    if (c.more == std::vector<std::string>{"--delete"}) {
      // Said once, by what the walk found there: nothing, not an emptied folder.
      EXPECT_THAT(up.err,
                  HasSubstr(R"("missing" could not be read (No such file or directory): --delete deletes )"
                            R"(nothing at or below it)"));
      EXPECT_THAT(up.err, Not(HasSubstr("holds no file to upload")));
    }
    if (c.more == std::vector<std::string>{"--json"}) {
      EXPECT_TRUE(nlohmann::json::parse(up.out.substr(0, up.out.find('\n')), nullptr, false).is_object())
          << up.out;
    }
  }
  // Nothing to upload at all: refused before the container is made.
  const std::string none = fresh_bucket();
  const Output refused = transfer("upload", none, {"missing", "gone/"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("no such file or folder: missing\n"));
  EXPECT_EQ(zembu_in(work(), {"data", "list", store_.alias, none}).code, 1);
}

TEST_P(SyncKinds, AnUploadRootThatChangedKindTakesItsStaleSideAway) {
  struct Case {
    std::string name;
    Tree before, after;  // below work(): what was uploaded, and what is there now
    bool trash;
  };
  const std::vector<Case> cases = {
      {"a file that became a folder", {{"r", "file"}}, {{"r/in.txt", "in"}}, false},
      {"a folder that became a file", {{"r/x.txt", "x"}, {"r/s/y.txt", "y"}}, {{"r", "file now"}}, false},
      {"a file that became a folder, to the trash", {{"r", "file"}}, {{"r/in.txt", "in"}}, true},
      {"a folder that became a file, to the trash", {{"r/x.txt", "x"}}, {{"r", "file now"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string container = fresh_bucket();
    const std::string trash = fresh_bucket();
    fs::remove_all(work() / "r");
    for (const auto& [path, content] : c.before) write_file(work() / path, content);
    ASSERT_EQ(transfer("upload", container, {"r"}).code, 0);
    fs::remove_all(work() / "r");
    for (const auto& [path, content] : c.after) write_file(work() / path, content);

    std::vector<std::string> args = {"r", "--delete"};
    if (c.trash) {
      put(trash, "keep", "made the container");
      args.insert(args.end(), {"--trash", trash + "/old/"});
    }
    std::vector<std::string> dry = args;
    dry.insert(dry.end(), {"--dry-run", "--json"});
    std::vector<std::string> plan = planned(transfer("upload", container, dry));
    std::ranges::sort(plan);
    std::vector<std::string> expected_plan(c.before.size(), c.trash ? "MoveRemoteToTrash" : "DeleteRemote");
    expected_plan.insert(expected_plan.begin(), "Upload");
    std::ranges::sort(expected_plan);
    EXPECT_EQ(plan, expected_plan);

    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output up = transfer("upload", container, args);
      EXPECT_EQ(up.code, 0) << up.out << up.err;
      if (run == 1) {
        EXPECT_THAT(up.out, HasSubstr("Transferred 1\n"));
        EXPECT_THAT(up.out, HasSubstr("Deleted     " + std::to_string(c.before.size()) + "\n"));
      } else {
        EXPECT_THAT(up.out, HasSubstr("Transferred 0\n"));
        EXPECT_THAT(up.out, Not(HasSubstr("Deleted")));
      }
      std::vector<std::string> now;
      for (const auto& entry : c.after) now.push_back(entry.first);
      EXPECT_EQ(objects(container), now);
    }
    if (c.trash) {
      std::vector<std::string> binned = {"keep"};
      for (const auto& [path, content] : c.before) {
        binned.push_back("old/" + path);
        EXPECT_EQ(object(trash, "old/" + path), content);
      }
      std::ranges::sort(binned);
      EXPECT_EQ(objects(trash), binned);
    }
    // The container holds one kind at the path again: a download places it whole.
    fs::remove_all(work() / "down");
    const Output down = transfer("download", container, {"--output", "down/"});
    EXPECT_EQ(down.code, 0) << down.out << down.err;
    EXPECT_EQ(files_below(work() / "down"), c.after);
  }
}

TEST_P(SyncKinds, APlaceOfFolderMarkersOnlyDeletesNothingAndSaysItMatchesNoObject) {
  put(bucket_, "b/k.txt", "k");
  put_folder_named(bucket_, "a/", "");
  put_folder_named(bucket_, "a/sub/", "");
  struct Case {
    std::vector<std::string> args;
    std::string asked;  // as the run names the place
  };
  const std::vector<Case> cases = {
      {{"--prefix", "a/"}, "--prefix \"a/\""},
      {{"a/"}, "\"a/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    fs::remove_all(work() / "out");
    write_file(work() / "out" / "a" / "mine.txt", "mine");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", "out/", "--delete"});
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output down = transfer("download", bucket_, args);
      EXPECT_EQ(down.code, 0) << down.out << down.err;
      EXPECT_THAT(down.out, Not(HasSubstr("Deleted")));
      EXPECT_THAT(down.err,
                  HasSubstr(c.asked + " matches no object, so --delete deletes nothing at \"out/a/\": "
                                      "delete the files yourself if the place was emptied on purpose"));
      EXPECT_EQ(files_below(work() / "out"), (Tree{{"a/mine.txt", "mine"}}));
      EXPECT_TRUE(fs::is_directory(work() / "out" / "a" / "sub"));
    }
  }
}

TEST_P(SyncKinds, AnObjectNamedLikeAFolderThatHoldsBytesIsPlacedNowhereAndSaidSoEachRun) {
  put(bucket_, "a/k.txt", "k");
  put_folder_named(bucket_, "a/d/", "bytes");
  std::optional<std::string> said;
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    const Output down = transfer("download", bucket_, {"--output", "out/"});
    EXPECT_EQ(down.code, 1) << down.out << down.err;
    EXPECT_THAT(down.err, HasSubstr("1 file(s) were not transferred successfully"));
    const std::size_t at = down.err.find("a/d/");
    ASSERT_NE(at, std::string::npos) << down.err;
    const std::string line = down.err.substr(at, down.err.find('\n', at) - at);
    EXPECT_THAT(line, HasSubstr("holds 5 byte(s) under a name ending with"));
    if (said) {
      EXPECT_EQ(line, *said);
    }
    said = line;
    EXPECT_EQ(files_below(work() / "out"), (Tree{{"a/k.txt", "k"}}));
    EXPECT_FALSE(fs::exists(work() / "out" / "a" / "d"));
  }

  // Nothing lands anywhere: --delete takes neither the file at the object's path nor, in a place
  // where it is the only object, the files below that path.
  struct Case {
    std::string prefix;
    Tree mine;  // below out/
    std::string said;
  };
  const std::vector<Case> cases = {
      {"a/", {{"a/d", "mine"}}, ""},
      {"a/d/",
       {{"a/d/mine.txt", "mine"}},
       "--prefix \"a/d/\" matches no object, so --delete deletes nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    fs::remove_all(work() / "out");
    for (const auto& [path, content] : c.mine) write_file(work() / "out" / path, content);
    const Output down = transfer("download", bucket_, {"--prefix", c.prefix, "--output", "out/", "--delete"});
    EXPECT_EQ(down.code, 1) << down.out << down.err;
    EXPECT_THAT(down.out, Not(HasSubstr("Deleted")));
    EXPECT_THAT(down.err, HasSubstr(c.said));
    Tree expected = c.mine;
    if (c.prefix == "a/") expected["a/k.txt"] = "k";
    EXPECT_EQ(files_below(work() / "out"), expected);
  }
}

TEST_P(SyncKinds, AUserFileNamedLikeAPartialFileGoesUpAndTheProgramsOwnDoesNot) {
  write_file(work() / "u" / "k.txt", "k");
  write_file(work() / "u" / ".notes.txt.zembu-part-Q1W2E3", "the user's notes");
  // The program's own, left by a download that was killed.
  const fs::path left = work() / "u" / ".k.txt.zembu-part-ABCDEF";
  write_file(left, "half of k");
  mark_as_partial(left);
  // Stored by another client: kept while the program's partial file stands at its path.
  put(bucket_, "u/.k.txt.zembu-part-ABCDEF", "another client's");
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    const Output up = transfer("upload", bucket_, {"u", "--delete"});
    EXPECT_EQ(up.code, 0) << up.out << up.err;
    EXPECT_THAT(up.out, HasSubstr(run == 1 ? "Transferred 2\n" : "Transferred 0\n"));
    EXPECT_THAT(up.out, Not(HasSubstr("Deleted")));
    EXPECT_EQ(objects(bucket_), (std::vector<std::string>{"u/.k.txt.zembu-part-ABCDEF",
                                                          "u/.notes.txt.zembu-part-Q1W2E3", "u/k.txt"}));
    EXPECT_EQ(object(bucket_, "u/.notes.txt.zembu-part-Q1W2E3"), "the user's notes");
    EXPECT_EQ(object(bucket_, "u/.k.txt.zembu-part-ABCDEF"), "another client's");
    EXPECT_THAT(up.err, HasSubstr("is a download's partial file, which is not uploaded"));
    EXPECT_THAT(up.err, Not(HasSubstr("notes")));
  }
}

TEST_P(SyncKinds, ADryRunOfADownloadIntoAMissingFolderMakesNothingAndSaysWhatTheRunWouldDo) {
  const Tree objects_tree = {{"x.txt", "x"}, {"d/y.txt", "y"}};
  for (const auto& [name, content] : objects_tree) put(bucket_, name, content);
  const Tree archived = {{"a.txt", "a"}, {"s/b.txt", "b"}};
  for (const auto& [path, content] : archived) write_file(work() / "tree" / path, content);
  const std::string archives = fresh_bucket();
  ASSERT_EQ(transfer("upload", archives, {"tree/", "--remove-prefix", "tree/", "--tar", "t.tar"}).code, 0);

  struct Case {
    std::string name;
    std::string container;
    std::vector<std::string> args;  // beside --output
    std::string output;             // below work(), its first folder missing
    Tree expected;                  // below the output folder once the run is over
  };
  const std::vector<Case> cases = {
      {"a missing output folder", bucket_, {}, "out/", objects_tree},
      {"a missing output folder, with --delete", bucket_, {"--delete"}, "out/", objects_tree},
      {"a missing parent of the output folder", bucket_, {}, "a/b/out/", objects_tree},
      {"a missing parent, with --delete", bucket_, {"--delete"}, "a/b/out/", objects_tree},
      {"an archive into a missing folder", archives, {"t.tar", "--untar"}, "a/b/out/", archived},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = work() / fs::path(c.output).begin()->string();
    fs::remove_all(top);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", c.output});
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");

    const Output table = transfer("download", c.container, dry);
    EXPECT_EQ(table.code, 0) << table.out << table.err;
    const bool archive = c.container == archives;
    std::size_t said = 0;
    for (std::size_t at = table.out.find("(will be downloaded)"); at != std::string::npos;
         at = table.out.find("(will be downloaded)", at + 1))
      ++said;
    EXPECT_EQ(said, archive ? 1u : c.expected.size()) << table.out;
    // Nothing stands in the way of what the run would do, nor is anything there to delete: no
    // line but the command's own notice.
    EXPECT_EQ(table.err, "`zembu data` is deprecated (run `zembu data --help` for more)\n");
    dry.push_back("--json");
    const Output json = transfer("download", c.container, dry);
    EXPECT_EQ(json.code, 0) << json.out << json.err;
    EXPECT_EQ(planned(json), std::vector<std::string>(archive ? 1 : c.expected.size(),
                                                      archive ? "DownloadArchive" : "Download"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(top))) << top;

    const Output run = transfer("download", c.container, args);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(files_below(work() / c.output), c.expected);
    if (archive) continue;  // an archive is unpacked over what is there at every run
    const Output again = transfer("download", c.container, args);
    EXPECT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_THAT(again.out, HasSubstr("Transferred 0\n"));
  }
}

TEST_P(SyncKinds, AnOutputFolderThatCannotBeMadeFailsTheDryRunAsItFailsTheRun) {
  put(bucket_, "x.txt", "x");
  struct Case {
    std::string name;
    std::function<void()> make;  // what stands in the way, below work()
    std::string output;
  };
  const std::vector<Case> cases = {
      {"a file in its place", [&] { write_file(work() / "out", "a file"); }, "out/"},
      {"a file on the way", [&] { write_file(work() / "out", "a file"); }, "out/sub/"},
      {"a link to nothing in its place", [&] { fs::create_symlink("gone", work() / "out"); }, "out/"},
      {"a link to nothing on the way", [&] { fs::create_symlink("gone", work() / "out"); }, "out/sub/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work() / "out");
    c.make();
    for (const bool deleting : {false, true}) {
      std::vector<std::string> args = {"--output", c.output};
      if (deleting) args.push_back("--delete");
      std::vector<std::string> dry = args;
      dry.push_back("--dry-run");
      const Output dry_run = transfer("download", bucket_, dry);
      const Output run = transfer("download", bucket_, args);
      EXPECT_EQ(run.code, 1) << run.out << run.err;
      EXPECT_EQ(dry_run.code, run.code);
      // The same failure, each with its own log.
      const auto said = [](const std::string& err) {
        return err.substr(0, err.find("To print the full logs"));
      };
      EXPECT_EQ(said(dry_run.err), said(run.err));
      EXPECT_THAT(dry_run.out, Not(HasSubstr("(will be")));
      EXPECT_FALSE(fs::exists(fs::symlink_status(work() / "gone")));
    }
  }
}

TEST_P(SyncKinds, AnArchiveUnpacksIntoFilesItsOwnerMayNotWriteOrNotReadWithoutRootsRights) {
  // One folder: the umask would leave a folder made below it closed to its owner.
  const Tree tree = {{"a.txt", "a"}, {"b.bin", std::string(70000, 'b')}};
  for (const auto& [path, content] : tree) write_file(work() / "tree" / path, content);
  ASSERT_EQ(transfer("upload", bucket_, {"tree/", "--remove-prefix", "tree/", "--tar", "t.tar"}).code, 0);
  // Root may open every file for reading and writing: the program runs without that power, so
  // that each unpacked file is held through the access its mode leaves its owner.
  if (!drop_file_privileges()) GTEST_SKIP() << "root's power over every file cannot be dropped here";
  const std::vector<std::string> unprivileged = launcher_;
  std::vector<std::string> writable = unprivileged;
  writable.insert(writable.end(), {"/bin/sh", "-c", R"(umask 0222 && : > "$0" && test -w "$0")",
                                   (work() / "probe").string()});
  if (run_program(writable, home_.env()).code == 0) GTEST_SKIP() << "the program may write a read-only file";

  struct Case {
    std::string umask;
    fs::perms mode;  // of the files made: the archive's 0644 less the umask
  };
  const std::vector<Case> cases = {
      {"0222", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read},
      {"0444", fs::perms::owner_write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + c.umask);
    launcher_ = {"/bin/sh", "-c", R"(umask "$0" && exec "$@")", c.umask};
    launcher_.insert(launcher_.end(), unprivileged.begin(), unprivileged.end());
    const fs::path out = work() / ("untar" + c.umask);
    fs::create_directories(out);
    const Output down =
        transfer("download", bucket_, {"t.tar", "--untar", "--output", out.filename().string() + "/"});
    EXPECT_EQ(down.code, 0) << down.out << down.err;
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(out))
      if (!entry.is_directory()) found.push_back(fs::relative(entry.path(), out).string());
    std::ranges::sort(found);
    EXPECT_EQ(found, (std::vector<std::string>{"a.txt", "b.bin"}));
    for (const auto& [path, content] : tree) {
      EXPECT_EQ(read_file(out / path), content) << path;
      EXPECT_EQ(fs::status(out / path).permissions(), c.mode) << path;
    }
  }
}

}  // namespace
}  // namespace zembu::e2e
