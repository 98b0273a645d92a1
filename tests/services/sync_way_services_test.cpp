// What stands on the way to an item's path, through the built program against both sides of the
// object store: a file of the user's where a download's objects need their folder gives way to
// them in the first run, whatever order the workers take them in; a download never writes through
// a link below its output folder that leads back into it, and its mirror settles; a link on the way below an
// upload's root keeps the objects behind it, alive or dangling; a trash that leads into the
// place a download keeps in step is refused before the run, whether its target is there or not,
// as is one no file can be moved into (no folder, another disk, not writable), dry run alike;
// and a folder of the output folder, the trash or an archive's folder swapped for a link while
// the run changes things in it leads no change outside.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// How many lines of `text` hold `part`.
std::size_t lines_with(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.contains(part)) ++found;
  return found;
}

using WayCli = DataCliTest;

INSTANTIATE_TEST_SUITE_P(Stores, WayCli, ::testing::Values("s3", "swift"),
                         [](const auto& info) { return info.param; });

TEST_P(WayCli, TheUsersFileWhereObjectsNeedTheirFolderGivesWayToThemInTheFirstRun) {
  // Far more objects below the file than workers, most sorting after the first of them: each one
  // waits for the deletion that clears its way, however many workers take them.
  Tree objects = {{"a/k.txt", "k"}};
  for (int i = 1; i <= 40; ++i) {
    objects[fmt::format("a/x.txt/y{}.txt", i)] = fmt::format("y{}", i);
    objects[fmt::format("a/x.txt/z{}.txt", i)] = fmt::format("z{}", i);
  }
  const std::string container = fresh_bucket();
  for (const auto& [name, body] : objects) put(container, name, body);
  struct Case {
    std::string name;
    std::vector<std::string> options;
    Tree trash;  // below work()/bin after the run
  };
  const std::vector<Case> cases = {
      {"one worker", {"--workers", "1"}, {}},
      {"two workers", {"--workers", "2"}, {}},
      {"the default workers", {}, {}},
      {"sixty-four workers, into the trash", {"--workers", "64", "--trash", "bin/"}, {{"x.txt", "mine"}}},
  };
  const fs::path out = work() / "out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::remove_all(work() / "bin");
    write_file(out / "a" / "x.txt", "mine");
    std::vector<std::string> args = {"--prefix", "a/", "--output", "out/", "--delete"};
    args.insert(args.end(), c.options.begin(), c.options.end());

    const Output first = transfer("download", container, args);
    EXPECT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_THAT(first.out, HasSubstr(fmt::format("Transferred {}\n", objects.size())));
    EXPECT_THAT(first.out, HasSubstr("Deleted     1\n"));
    EXPECT_THAT(first.out, Not(HasSubstr("Failed")));
    EXPECT_EQ(files_below(out), objects);
    if (!c.trash.empty()) {
      EXPECT_EQ(files_below(work() / "bin"), c.trash);
    }

    const Output second = transfer("download", container, args);
    EXPECT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("Transferred 0\n"));
    EXPECT_THAT(second.out, Not(HasSubstr("Deleted")));
    EXPECT_EQ(files_below(out), objects);
  }
}

TEST_P(WayCli, ALinkBackIntoTheOutputFolderIsNeverWrittenThroughAndTheMirrorSettles) {
  // The user's "out/a/back" leads back into the output folder, or out of it to another disk; the
  // object below it would meet the user's file of another name ("out/a/mine.txt", "out/b/mine.txt")
  // or a place of the run's own objects ("out/a/knew").
  struct Case {
    std::string name;
    std::string target;  // of out/a/back; "disk" is made as an absolute link outside
    std::string below;   // the object below the link, after "a/back/"
  };
  const std::vector<Case> cases = {
      {"to its own folder", ".", "mine.txt"},
      {"to a parent", "..", "a/mine.txt"},
      {"to a sibling", "../b", "mine.txt"},
      {"through a chain of links", "chain", "mine.txt"},
      {"to nothing yet, where an object makes its folder", "knew", "n2.txt"},
      {"to another disk", "disk", "mine.txt"},
  };
  const fs::path out = work() / "out";
  const Tree users = {{"a/mine.txt", "mine a"}, {"b/mine.txt", "mine b"}};
  for (const Case& c : cases) {
    const std::string container = fresh_bucket();
    const std::string behind = "a/back/" + c.below;
    const Tree objects = {{"a/k.txt", "k"}, {"a/knew/n.txt", "n"}, {behind, "through"}};
    for (const auto& [name, body] : objects) put(container, name, body);
    const bool outside = c.target == "disk";
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--delete"}, {"--delete", "--trash", "bin/"}}) {
      SCOPED_TRACE(fmt::format("{} {}", c.name, fmt::join(options, " ")));
      fs::remove_all(out);
      fs::remove_all(work() / "bin");
      fs::remove_all(work() / "disk");
      for (const auto& [path, body] : users) write_file(out / path, body);
      fs::create_directories(work() / "disk");
      fs::create_directory_symlink(outside ? (work() / "disk").string() : c.target, out / "a" / "back");
      if (c.target == "chain") fs::create_directory_symlink(".", out / "a" / "chain");
      std::vector<std::string> args = {"--prefix", "a/", "--output", "out/"};
      args.insert(args.end(), options.begin(), options.end());
      const bool deletes = !options.empty();

      // No file that no object names is overwritten: it stays, or --delete takes it (into the
      // trash when there is one); the object behind the link fails naming it, on every run.
      Tree expected = {{"a/k.txt", "k"}, {"a/knew/n.txt", "n"}, {"b/mine.txt", "mine b"}};
      if (!deletes) expected["a/mine.txt"] = "mine a";
      for (const int run : {1, 2}) {
        SCOPED_TRACE(run);
        const Output down = transfer("download", container, args);
        EXPECT_EQ(files_below(out), expected) << down.out << down.err;
        if (outside) {
          EXPECT_EQ(down.code, 0) << down.out << down.err;
          EXPECT_EQ(read_file(work() / "disk" / c.below), "through");
        } else {
          EXPECT_NE(down.code, 0) << down.out << down.err;
          EXPECT_EQ(lines_with(down.err, R"(\"out/a/back\" is a link, where the object \")" + behind +
                                             R"(\" needs a folder: move it away)"),
                    1u)
              << down.err;
        }
        EXPECT_THAT(down.out, HasSubstr(run == 1 ? (outside ? "Transferred 3\n" : "Transferred 2\n")
                                                 : "Transferred 0\n"));
        EXPECT_EQ(down.out.contains("Deleted"), deletes && run == 1) << down.out;
        const Tree trashed = options.size() == 3 ? Tree{{"mine.txt", "mine a"}} : Tree{};
        EXPECT_EQ(files_below(work() / "bin"), trashed);
      }
    }
  }
}

TEST_P(WayCli, AnUploadWithDeleteKeepsTheObjectsBehindALinkBelowItsRoot) {
  // The folder moved to another disk and linked back: the walk does not follow the link, so
  // nothing it lists speaks for the objects behind it, whether the other disk is there or not.
  struct Case {
    std::string name;
    std::function<void(const fs::path& ud)> make;
  };
  const std::vector<Case> cases = {
      {"a link to the moved folder",
       [](const fs::path& ud) {
         fs::rename(ud / "data", ud.parent_path() / "disk" / "data");
         fs::create_directory_symlink("../disk/data", ud / "data");
       }},
      {"a dangling link, the other disk not mounted",
       [](const fs::path& ud) {
         fs::remove_all(ud / "data");
         fs::create_directory_symlink("../disk/data", ud / "data");
       }},
      {"a link to the root itself",
       [](const fs::path& ud) {
         fs::remove_all(ud / "data");
         fs::create_directory_symlink(".", ud / "data");
       }},
  };
  const fs::path ud = work() / "ud";
  const std::vector<std::string> stored = {"ud/data/d1.txt", "ud/data/d2.txt", "ud/k.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string container = fresh_bucket();
    fs::remove_all(ud);
    fs::remove_all(work() / "disk");
    fs::create_directories(work() / "disk");
    write_file(ud / "k.txt", "k");
    write_file(ud / "data" / "d1.txt", "d1");
    write_file(ud / "data" / "d2.txt", "d2");
    ASSERT_EQ(transfer("upload", container, {"ud"}).code, 0);
    ASSERT_EQ(this->objects(container), stored);
    c.make(ud);

    const Output plan = transfer("upload", container, {"ud", "--delete", "--dry-run", "--json"});
    EXPECT_EQ(plan.code, 0) << plan.out << plan.err;
    EXPECT_THAT(plan.out, Not(HasSubstr("DeleteRemote")));
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output up = transfer("upload", container, {"ud", "--delete"});
      EXPECT_EQ(up.code, 0) << up.out << up.err;
      EXPECT_THAT(up.out, Not(HasSubstr("Deleted")));
      EXPECT_EQ(
          lines_with(up.err,
                     R"(--delete keeps the objects below "ud/data": it is a link, which is not followed)"),
          1u)
          << up.err;
      EXPECT_THAT(up.err, Not(HasSubstr("which is not uploaded")));
      EXPECT_EQ(this->objects(container), stored);
      EXPECT_EQ(this->object(container, "ud/data/d1.txt"), "d1");
    }
  }
}

TEST_P(WayCli, ATrashThatLeadsIntoThePlaceIsRefusedBeforeTheRunWhetherItsTargetIsThereOrNot) {
  const std::string container = fresh_bucket();
  put(container, "a/k.txt", "k");
  const fs::path out = work() / "out";
  struct Case {
    std::string name;
    bool target_there;
  };
  for (const Case& c : std::vector<Case>{{"the target there", true}, {"a dangling link", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::remove(work() / "bin");
    write_file(out / "a" / "stale.txt", "mine");
    if (c.target_there) fs::create_directories(out / "a" / "bin");
    fs::create_directory_symlink("out/a/bin", work() / "bin");
    const Tree before = files_below(out);

    for (const bool dry : {true, false}) {
      std::vector<std::string> args = {"--prefix", "a/", "--output", "out/", "--delete", "--trash", "bin/"};
      if (dry) args.insert(args.end(), {"--dry-run", "--json"});
      const Output down = transfer("download", container, args);
      EXPECT_NE(down.code, 0) << down.out << down.err;
      EXPECT_THAT(down.err, HasSubstr(R"(the trash "bin/" lies inside "out/a/")")) << down.err;
      EXPECT_EQ(files_below(out), before);
      EXPECT_EQ(fs::exists(out / "a" / "bin"), c.target_there);
    }
  }

  // A trash behind a link to nothing outside the place could take no file: refused alike.
  fs::remove(work() / "bin");
  fs::create_directory_symlink("gone/bin", work() / "bin");
  const Tree before = files_below(out);
  for (const bool dry : {true, false}) {
    std::vector<std::string> args = {"--prefix", "a/", "--output", "out/", "--delete", "--trash", "bin/sub/"};
    if (dry) args.push_back("--dry-run");
    const Output down = transfer("download", container, args);
    EXPECT_NE(down.code, 0) << down.out << down.err;
    EXPECT_THAT(down.err, HasSubstr(R"(the trash "bin/sub/" cannot be made: "bin" is a link to nothing)"));
    EXPECT_EQ(files_below(out), before);
  }
}

/// The download of `container`'s "a/" into "out/" with --delete, into the trash `trash`: a run.
using MirrorRun = std::function<Output(const std::string& trash, bool dry)>;

/// Checks that the run and the dry run of `mirror` into the trash `trash` are both refused with
/// the one sentence "the trash "<trash>"<why>", the same, and change nothing in `work`.
void expect_refused_alike(const MirrorRun& mirror, const fs::path& work, const std::string& trash,
                          const std::string& why) {
  const Tree before = files_below(work);
  std::optional<std::string> first;
  for (const bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    const Output got = mirror(trash, dry);
    EXPECT_EQ(got.code, 1) << got.out << got.err;
    // The one sentence, once, and no line of any file.
    EXPECT_EQ(lines_with(got.err, "the trash"), 1u) << got.err;
    EXPECT_THAT(got.err, HasSubstr("the trash \"" + trash + "\"" + why + "\n"));
    EXPECT_THAT(got.err, Not(HasSubstr("stale")));
    EXPECT_THAT(got.out, Not(HasSubstr("stale")));
    // The same text but for the number of the command's log.
    const std::string told = got.err.substr(0, got.err.find("To print the full logs"));
    if (first) {
      EXPECT_EQ(told, *first);
    }
    first = told;
    EXPECT_EQ(files_below(work), before);
  }
}

class TrashCli : public WayCli {
 protected:
  void SetUp() override {
    WayCli::SetUp();
    const std::string container = fresh_bucket();
    put(container, "a/k.txt", "k");
    for (int i = 0; i < 5; ++i) write_file(work() / "out" / "a" / fmt::format("stale{}.txt", i), "mine");
    mirror_ = [this, container](const std::string& trash, bool dry) {
      std::vector<std::string> args = {"--prefix", "a/", "--output", "out/", "--delete", "--trash", trash};
      if (dry) args.push_back("--dry-run");
      return transfer("download", container, args);
    };
  }
  MirrorRun mirror_;
};
INSTANTIATE_TEST_SUITE_P(Stores, TrashCli, ::testing::Values("s3", "swift"),
                         [](const auto& info) { return info.param; });

TEST_P(TrashCli, ThatIsNoFolderOrOnAnotherDiskRefusesTheRunAndItsDryRunAlikeWithOneSentence) {
  write_file(work() / "file", "a file of the user's");
  for (const std::string trash : {"file/", "file"}) {
    SCOPED_TRACE(trash);
    expect_refused_alike(mirror_, work(), trash,
                         " is not a folder, so no file can be moved into it: give --trash a folder");
  }
  expect_refused_alike(mirror_, work(), "file/bin/",
                       R"( cannot be made, as "file" is not a folder: give --trash a folder)");

  // /dev/shm is a memory file system on most Linux machines: a folder there stands for another disk.
  const fs::path shm = "/dev/shm";
  struct ::stat shm_status {};
  struct ::stat work_status {};
  if (::stat(shm.c_str(), &shm_status) != 0 || ::stat(work().c_str(), &work_status) != 0 ||
      shm_status.st_dev == work_status.st_dev)
    GTEST_SKIP() << "no trash on another disk tried: " << shm << " is missing or on the file system of "
                 << work();
  const fs::path elsewhere = shm / fmt::format("zembu-trash-{}-{}", ::getpid(), GetParam());
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere / "there");
  fs::create_directory_symlink(elsewhere / "there", work() / "bin");
  const std::string why = R"( is on another file system than the output folder "out/", so no file can be )"
                          R"(moved into it: give --trash a folder on the same file system)";
  // A folder there, one to be made there, and a link of the user's to one there.
  for (const std::string& trash : {(elsewhere / "there").string() + "/",
                                   (elsewhere / "to" / "make").string() + "/", std::string("bin/")}) {
    SCOPED_TRACE(trash);
    expect_refused_alike(mirror_, work(), trash, why);
    EXPECT_EQ(files_below(elsewhere), Tree{});
    EXPECT_FALSE(fs::exists(elsewhere / "to"));
  }
  fs::remove_all(elsewhere);
}

TEST_P(TrashCli, ThatItsUserCannotWriteInRefusesTheRunAndItsDryRunAlike) {
  if (::geteuid() == 0) {
    ASSERT_TRUE(fake_->reset());  // the store's answers set out for the runs go unasked
    GTEST_SKIP() << "the superuser writes in any folder";
  }
  fs::create_directories(work() / "shut");
  fs::permissions(work() / "shut", fs::perms::owner_read | fs::perms::owner_exec);
  expect_refused_alike(
      mirror_, work(), "shut/",
      " is not writable (Permission denied), so no file can be moved into it: give --trash a "
      "folder you can write in");
  expect_refused_alike(mirror_, work(), "shut/bin/",
                       R"( cannot be made, as "shut" is not writable (Permission denied): give --trash a )"
                       R"(folder you can write in)");
  EXPECT_FALSE(fs::exists(work() / "shut" / "bin"));
}

/// Whether `path` is a folder itself, not a link to one.
bool real_folder(const fs::path& path) {
  return fs::is_directory(fs::symlink_status(path));
}

TEST_P(WayCli, AFolderSwappedForALinkWhileTheRunChangesItLeadsNoChangeOutside) {
  // Another process swaps a folder the run changes things in for a link to the user's "ext/": either
  // once for good, the moment the run first touches it (the folder put aside), or back and forth
  // (renameat2 RENAME_EXCHANGE with a link) in a tight loop for the whole run. "ext/" holds files of
  // the names the run deletes, moves to the trash or unpacks: nothing the run does reaches them,
  // nor adds a file to "ext/", in any run.
  const std::string container = fresh_bucket();
  for (int i = 0; i < 40; ++i) put(container, fmt::format("a/f{:04}", i), fmt::format("f{}", i));
  // An archive of 2,000 entries "a/e0000"…, made by the program itself.
  for (int i = 0; i < 2000; ++i) write_file(work() / "src" / "a" / fmt::format("e{:04}", i), "entry");
  ASSERT_EQ(transfer("upload", container, {"src", "--tar", "big.tar"}).code, 0);
  const fs::path out = work() / "out";
  const fs::path ext = work() / "ext";
  const std::vector<std::string> mirror = {"--prefix", "a/",        "--output", "out/",
                                           "--delete", "--workers", "16"};
  const std::vector<std::string> untar = {"big.tar", "--untar", "--output", "out/"};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  struct Case {
    std::string name;
    std::string swapped;  // below work()
    std::uint32_t event;  // what the swap waits for on the folder; 0: the loop starts with the run
    bool loop;
    std::vector<std::string> args;
    std::string said;  // what the run fails with, when it must
    int runs;
  };
  const std::vector<Case> cases = {
      {"an output folder's folder at its first open", "out/a", IN_OPEN, false, mirror,
       R"(\"out/a\" is not the folder the run found there (a link now))", 1},
      {"an output folder's folder at its first open, with a trash", "out/a", IN_OPEN, false,
       with(mirror, {"--trash", "bin/"}), R"(\"out/a\" is not the folder the run found there (a link now))",
       1},
      {"the trash at its first move", "bin", IN_MOVED_TO, false, with(mirror, {"--trash", "bin/"}), "", 1},
      {"the trash from its first move on", "bin", IN_MOVED_TO, true, with(mirror, {"--trash", "bin/"}), "",
       6},
      {"an archive's folder at its first entry", "out/a", IN_CREATE, false, untar, "", 1},
      {"an archive's folder all along", "out/a", 0, true, untar, "", 6},
  };
  for (const Case& c : cases) {
    for (int run = 0; run < c.runs; ++run) {
      SCOPED_TRACE(fmt::format("{}, run {}", c.name, run));
      const fs::path swapped = work() / c.swapped;
      const fs::path aside = work() / "aside";
      for (const fs::path& folder : {out, ext, aside, work() / "bin"}) fs::remove_all(folder);
      for (int i = 0; i < 200; ++i) {
        write_file(out / "a" / fmt::format("s{:04}", i), "stale");
        write_file(ext / fmt::format("s{:04}", i), fmt::format("the user's s{}", i));
        write_file(ext / fmt::format("e{:04}", i), fmt::format("the user's e{}", i));
      }
      fs::create_directories(swapped);
      const Tree users = files_below(ext);

      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      if (c.event != 0) {
        ASSERT_GE(::inotify_add_watch(watch, swapped.c_str(), c.event), 0);
      }
      if (c.loop) fs::create_directory_symlink(ext, aside);
      std::atomic<bool> done = false;
      std::atomic<int> swaps = 0;
      std::thread swapper([&] {
        pollfd ready{watch, POLLIN, 0};
        if (c.event != 0 && ::poll(&ready, 1, 120'000) != 1) return;
        if (!c.loop) {
          fs::rename(swapped, aside);
          fs::create_directory_symlink(ext, swapped);
          swaps = 1;
          return;
        }
        while (!done)
          if (::renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, aside.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
      });
      const Output got = transfer("download", container, c.args);
      done = true;
      swapper.join();
      ::close(watch);

      ASSERT_GT(swaps, 0) << got.out << got.err;
      EXPECT_EQ(files_below(ext), users) << got.out << got.err;
      if (!c.said.empty()) {
        EXPECT_NE(got.code, 0) << got.out << got.err;
        EXPECT_THAT(got.err, HasSubstr(c.said));
      }
      if (c.swapped == "bin") {
        // Every file moved went into the trash the run opened, wherever it now stands.
        std::size_t trashed = 0;
        for (const fs::path& place : {swapped, aside})
          if (real_folder(place)) trashed += files_below(place).size();
        EXPECT_EQ(trashed, 200u) << got.out << got.err;
        EXPECT_EQ(got.code, 0) << got.out << got.err;
      }
      if (!c.said.empty()) {
        EXPECT_EQ(files_below(work() / "bin"), Tree{});
      }
    }
  }
}

}  // namespace
}  // namespace zembu::e2e
