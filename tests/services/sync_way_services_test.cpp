// What stands on the way to an item's path, through the built program against both sides of the
// object store: a file of the user's where a download's objects need their folder gives way to
// them in the first run, whatever order the workers take them in; a download never writes through
// a link below its output folder that leads back into it, and its mirror settles; a link on the way below an
// upload's root keeps the objects behind it, alive or dangling; and a trash that leads into the
// place a download keeps in step is refused before the run, whether its target is there or not.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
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

TEST_P(WayCli, AFolderSwappedForALinkTheMomentTheRunOpensItLeadsNoChangeOutside) {
  // Another process watches "out/a" and, the moment the run first opens it, puts it aside and
  // puts a link to the user's "ext/" in its place, for good. "ext/" holds files of the names the
  // mirror deletes in "out/a": nothing the run does reaches them, nor writes into "ext/".
  const std::string container = fresh_bucket();
  for (int i = 0; i < 40; ++i) put(container, fmt::format("a/f{:04}", i), fmt::format("f{}", i));
  const fs::path out = work() / "out";
  const fs::path ext = work() / "ext";
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--trash", "bin/"}}) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(options, " ")));
    for (const fs::path& folder : {out, ext, work() / "was-a", work() / "bin"}) fs::remove_all(folder);
    for (int i = 0; i < 200; ++i) {
      write_file(out / "a" / fmt::format("s{:04}", i), "stale");
      write_file(ext / fmt::format("s{:04}", i), fmt::format("the user's s{}", i));
    }
    const Tree users = files_below(ext);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (out / "a").c_str(), IN_OPEN), 0);
    bool swapped = false;
    std::thread watcher([&] {
      pollfd ready{watch, POLLIN, 0};
      if (::poll(&ready, 1, 120'000) != 1) return;
      fs::rename(out / "a", work() / "was-a");
      fs::create_directory_symlink(ext, out / "a");
      swapped = true;
    });
    std::vector<std::string> args = {"--prefix", "a/", "--output", "out/", "--delete", "--workers", "16"};
    args.insert(args.end(), options.begin(), options.end());
    const Output down = transfer("download", container, args);
    watcher.join();
    ::close(watch);

    ASSERT_TRUE(swapped) << down.out << down.err;
    EXPECT_EQ(files_below(ext), users) << down.out << down.err;
    EXPECT_EQ(files_below(work() / "bin"), Tree{});
    EXPECT_NE(down.code, 0) << down.out << down.err;
    EXPECT_THAT(down.err, HasSubstr(R"(\"out/a\" is not the folder the run found there (a link now))"));
  }
}

}  // namespace
}  // namespace zembu::e2e
