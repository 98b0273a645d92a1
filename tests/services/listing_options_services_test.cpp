// Downloads under every listing option through the built program, against both sides of the object
// store (S3 and Swift) and a git repository: each option places the files it always placed, an
// object in two spellings settles on its plain one, a second run transfers nothing, a mirror deletes
// what no object of the run lands on, and one whose remove prefix begins none of its names is
// refused with the user's files untouched; and a prefixed download with its remove prefix, with and
// without --delete, asks the store for its own names only, and a remove prefix alone reads each
// name once, counted by fault_proxy.py.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "store_cli.hpp"
#include "store_proxy.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// Every object of the table's container, by its name as the store keeps it ("%2E" is the "." of a
/// leading "./", sent encoded so that no client folds it away), with its content.
const std::vector<std::pair<std::string, std::string>> kContainer = {
    {"data/a.txt", "data a"},   {"data/sub/b.txt", "data b"},    {"top.txt", "top"},
    {"c/one.txt", "plain one"}, {"%2E/c/one.txt", "dotted one"},
};

struct Row {
  const char* name;
  std::vector<std::string> args;  // after the container, besides --output out/
  Tree files;                     // what the first run leaves below out/
  std::string note = {};          // what the run says besides
  Tree mine = {};                 // the user's files below out/ before the first run
  bool refused = false;           // the note is the refusal, and nothing is touched
};

/// Every listing option, and the files each places from kContainer: those it always placed, and
/// of the two spellings landing on c/one.txt the plain one. A mirror (--delete) deletes every file
/// of the user's on which no object of the run lands, though objects outside the run land there.
const std::vector<Row> kRows = {
    {"the whole container",
     {},
     {{"data/a.txt", "data a"},
      {"data/sub/b.txt", "data b"},
      {"top.txt", "top"},
      {"c/one.txt", "plain one"}}},
    {"a prefix", {"--prefix", "data/"}, {{"data/a.txt", "data a"}, {"data/sub/b.txt", "data b"}}},
    {"a remove prefix alone, which strips some of the names",
     {"--remove-prefix", "data/"},
     {{"a.txt", "data a"}, {"sub/b.txt", "data b"}, {"top.txt", "top"}, {"c/one.txt", "plain one"}}},
    {"a remove prefix alone that begins no name",
     {"--remove-prefix", "zz/"},
     {{"data/a.txt", "data a"}, {"data/sub/b.txt", "data b"}, {"top.txt", "top"}, {"c/one.txt", "plain one"}},
     "--remove-prefix \"zz/\" begins no object name"},
    {"a prefix and its remove prefix",
     {"--prefix", "data/", "--remove-prefix", "data/"},
     {{"a.txt", "data a"}, {"sub/b.txt", "data b"}}},
    {"a prefix and a remove prefix that begins none of its names",
     {"--prefix", "c/", "--remove-prefix", "zz/"},
     {{"c/one.txt", "plain one"}},
     "--remove-prefix \"zz/\" begins no object name"},
    {"names", {"data/a.txt", "c/one.txt"}, {{"data/a.txt", "data a"}, {"c/one.txt", "plain one"}}},
    {"names and a remove prefix", {"data/a.txt", "--remove-prefix", "data/"}, {{"a.txt", "data a"}}},
    {"a mirror of a prefix with its remove prefix",
     {"--prefix", "data/", "--remove-prefix", "data/", "--delete"},
     {{"a.txt", "data a"}, {"sub/b.txt", "data b"}},
     {},
     {{"top.txt", "mine"}, {"c/one.txt", "mine"}, {"a.txt", "mine"}}},
    {"a mirror of the whole container with a remove prefix that begins no name",
     {"--remove-prefix", "/data/", "--delete"},
     {{"stale.txt", "mine"}, {"a.txt", "mine"}},
     "--remove-prefix \"/data/\" begins no object name",
     {{"stale.txt", "mine"}, {"a.txt", "mine"}},
     true},
    {"a mirror of a prefix with a remove prefix that begins none of its names",
     {"--prefix", "c/", "--remove-prefix", "data/", "--delete"},
     {{"one.txt", "mine"}, {"c/stale.txt", "mine"}},
     "--remove-prefix \"data/\" begins no object name",
     {{"one.txt", "mine"}, {"c/stale.txt", "mine"}},
     true},
};

class ListingOptionsOnStores : public StoreCliTest, public ::testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(Stores, ListingOptionsOnStores, ::testing::Values("s3", "swift", "git"),
                         [](const auto& info) { return info.param; });

TEST_P(ListingOptionsOnStores, EveryOptionPlacesWhatItAlwaysDidAndSettles) {
  const bool git_store = GetParam() == "git";
  const Store store = git_store ? StoreCliTest::git_store("file") : GetParam() == "s3" ? s3() : swift();
  hand_out(store);  // the `data` family never looks the store up first
  const std::string container = git_store ? "main" : fresh_bucket();
  if (!git_store)
    for (const auto& [name, content] : kContainer) put(container, name, content);
  fs::create_directories(work());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(work() / "out");
    // A store's working copy is cloned into an empty folder.
    if (!git_store)
      for (const auto& [path, content] : row.mine) {
        fs::create_directories((work() / "out" / path).parent_path());
        std::ofstream(work() / "out" / path) << content;
      }
    std::vector<std::string> argv = {"data", "download", store.alias, container, "--output", "out/"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const Output first = zembu_in(work(), argv);
    if (row.refused && !git_store) {
      EXPECT_EQ(first.code, 1) << first.out << first.err;
      EXPECT_THAT(first.err, HasSubstr(row.note));
      EXPECT_EQ(files_below(work() / "out"), row.files);
      continue;
    }
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const Tree placed = files_below(work() / "out");
    if (git_store) {
      // The working copy is placed whole, whatever the options name inside it.
      EXPECT_TRUE(
          std::ranges::any_of(placed, [](const auto& file) { return file.first.ends_with("README.md"); }))
          << first.out << first.err;
      continue;
    }
    EXPECT_EQ(placed, row.files) << first.out << first.err;
    if (!row.note.empty()) {
      EXPECT_THAT(first.err, HasSubstr(row.note));
    } else {
      EXPECT_THAT(first.err, Not(HasSubstr("begins no object name")));
    }
    const Output second = zembu_in(work(), argv);
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_THAT(second.out, HasSubstr("Transferred 0\n"));
    EXPECT_EQ(files_below(work() / "out"), row.files);
  }
}

class ListingRequests : public BehindAProxy, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    BehindAProxy::SetUp();
    ASSERT_NO_FATAL_FAILURE(front(GetParam() == "s3" ? s3() : swift()));
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, ListingRequests, ::testing::Values("s3", "swift"),
                         [](const auto& info) { return info.param; });

TEST_P(ListingRequests, APrefixedDownloadAsksForItsOwnNamesAndProbesOneNameAtATime) {
  const std::string bucket = fresh_bucket();
  for (const auto& [name, content] : kContainer) put(bucket, name, content);
  for (int i = 0; i < 5; ++i) put(bucket, "archive/" + std::to_string(i) + ".bin", "outside the prefix");
  fs::create_directories(work());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t listings;  // listing requests: pages and one-entry probes
    std::size_t probes;    // of which one-entry probes
  };
  const Case cases[] = {
      {"a prefix: one page of its names", {"--prefix", "data/"}, 1, 0},
      {"a prefix and its remove prefix: one page, and one probe for names of one slash more",
       {"--prefix", "data/", "--remove-prefix", "data/"},
       2,
       1},
      {"its mirror: the same, whatever lies outside the prefix",
       {"--prefix", "data/", "--remove-prefix", "data/", "--delete"},
       2,
       1},
      {"a remove prefix alone: one page from each spelling's start, and one probe for names of one slash "
       "more in each spelling",
       {"--remove-prefix", "data/"},
       8,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faults(json::array());  // no rule: every request relayed, and the log emptied
    std::vector<std::string> argv = {"bucket",   "object", "download", bucket + "@" + store_.alias,
                                     "--output", "out/"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Output run = zembu_in(work(), argv);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const auto listings = requests(path_of(bucket));
    EXPECT_EQ(listings.size(), c.listings);
    const std::size_t probes = std::ranges::count_if(listings, [](const auto& request) {
      return request.second.find("limit=1&") != std::string::npos || request.second.ends_with("limit=1") ||
             request.second.find("max-keys=1&") != std::string::npos ||
             request.second.ends_with("max-keys=1");
    });
    EXPECT_EQ(probes, c.probes);
  }
}

}  // namespace
}  // namespace zembu::e2e
