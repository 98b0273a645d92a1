// What stands on the way to an item's path, through the built program against both sides of the
// object store: a file of the user's where a download's objects need their folder gives way to
// them in the first run, whatever order the workers take them in.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// Relative path → content.
using Tree = std::map<std::string, std::string>;

/// The regular files below `folder`, by path below it (links and what they lead to left out).
Tree files_below(const fs::path& folder) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink())
      tree[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return tree;
}

class WayCli : public StoreCliTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    store_ = GetParam() == "s3" ? s3() : swift();
    hand_out(store_);
  }

  /// `data <verb> <alias> <container> args…` run from work().
  Output transfer(const std::string& verb, const std::string& container,
                  const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"data", verb, store_.alias, container};
    argv.insert(argv.end(), args.begin(), args.end());
    return zembu_in(work(), argv);
  }

  Store store_;
};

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

}  // namespace
}  // namespace zembu::e2e
