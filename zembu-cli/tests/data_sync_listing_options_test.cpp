// Downloads under every listing option, judged by what they leave on disk: every combination of
// --prefix, --remove-prefix and object names, each with and without --delete, over containers
// whose objects land on one file in several spellings ("a/x", "./a/x", "/a/x", "//a/x" and each
// with the remove prefix "zz/" in front), and a store that keeps its own working copy under every
// option. After the first run every object asked for is placed or the run names why not, and a
// local file is gone only when no object the run asks for lands on it; a second run downloads,
// deletes and fails nothing. A case --delete refuses is judged without it. The listing requests of
// a prefixed download, of its mirror and of a remove prefix alone are checked apart: each lists
// what it asks for, each name once.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <data_testing/memory_data_api.hpp>
#include <data_testing/stub_data_api.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "capture.hpp"
#include "home.hpp"
#include "sync_fixture.hpp"

namespace zembu::transfer::sync_task {
namespace {

namespace fs = std::filesystem;
using zembu::testing::files_below;
using zembu_common::data::testing::MemoryDataApi;
using Names = std::vector<std::string>;
/// Regular files by path below a folder, with their contents.
using Files = std::map<std::string, std::string>;
using Option = std::optional<std::string>;
using std::nullopt;
using zembu::testing::land;
using zembu::testing::Landing;

const Names kSpellings = {"", "./", "/", "//", "zz/", "./zz/"};
const Names kObjects = {"a/x.txt", "a/s/y.txt", "b.txt", "c/one.txt"};
/// The user's files below the output folder: where objects land with and without a remove prefix,
/// and where none does.
const Names kLocal = {"a/x.txt",     "x.txt",     "c/one.txt",   "zz/b.txt",
                      "a/stale.txt", "stale.txt", "zz/stale.txt"};

struct Case {
  Names container;
  Option prefix, removed;
  Names names;
  bool delete_ = false;

  std::string text() const {
    std::string out = fmt::format("container {}", fmt::join(container, " "));
    if (prefix) out += "; --prefix " + *prefix;
    if (removed) out += "; --remove-prefix " + *removed;
    if (!names.empty()) out += fmt::format("; names {}", fmt::join(names, " "));
    if (delete_) out += "; --delete";
    return out;
  }
  bool asks(const std::string& name) const {
    if (names.empty()) return name.starts_with(prefix.value_or(""));
    return std::ranges::find(names, name) != names.end();
  }
  /// Whether the remove prefix begins a name the run asks for: every name of a place it begins,
  /// whatever the place holds.
  bool strips_a_name() const {
    const auto begun = [&](const std::string& name) { return std::get<1>(land(name, removed).rank); };
    if (names.empty() ? begun(prefix.value_or("")) : std::ranges::any_of(names, begun)) return true;
    return std::ranges::any_of(container, [&](const std::string& name) { return asks(name) && begun(name); });
  }
  SyncTask task(const fs::path& out) const {
    SyncTask task;
    task.container = "c";
    task.paths = names;
    task.direction = SyncDirection::download(prefix);
    task.add_prefix = out.string() + "/";
    task.remove_prefix = removed;
    task.delete_ = delete_;
    task.workers = 3;
    return task;
  }
};

/// What one run did: the files after it, what it said and its error, and the store's downloads and
/// deletions during it.
struct RunOutcome {
  Files files;
  std::string said;
  std::string error;
  long transfers = 0;
};

class ListingOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::ui::printer::set_no_color(true);
    zembu::testing::test_home();  // no global ignore file of the user's
  }
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  RunOutcome run(const Case& c, const fs::path& out) {
    const std::size_t before = store_->requests().size();
    const auto outcome = zembu::testing::outcome_of(
        [&] { return c.task(out).run({}, DynamicDataApi(store_), std::nullopt, true); });
    const Names requests = store_->requests();
    return {files_below(out), outcome.err, outcome.error,
            std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                          [](const std::string& line) { return line.starts_with("download "); })};
  }

  void check(Case c) {
    store_ = std::make_shared<MemoryDataApi>();
    for (const std::string& name : c.container) store_->put("c", name, "remote:" + name);
    const zembu::testing::ScratchDir scratch("zembu-options");
    const fs::path out = scratch.path() / "out";
    for (const std::string& path : kLocal) {
      fs::create_directories((out / path).parent_path());
      std::ofstream(out / path) << "mine:" << path;
    }
    // A case --delete refuses is judged as the same run without it.
    SyncTask judged = c.task(out);
    judged.remove_prefix_begins_a_name = c.strips_a_name();
    if (c.delete_ && !judged.delete_roots()) c.delete_ = false;
    SCOPED_TRACE(c.text());
    const Files before = files_below(out);
    const RunOutcome first = run(c, out);
    EXPECT_EQ(first.error, "") << first.said;

    // Of the objects asked for that land on one file, the first spelling is placed there; each
    // other is named with the one taken.
    std::map<std::string, std::string> taken;
    for (const std::string& name : c.container) {
      if (!c.asks(name)) continue;
      const Landing at = land(name, c.removed);
      auto [first_taken, added] = taken.try_emplace(at.path, name);
      if (!added && at.rank < land(first_taken->second, c.removed).rank) first_taken->second = name;
    }
    for (const std::string& name : c.container) {
      if (!c.asks(name)) continue;
      const std::string& chosen = taken.at(land(name, c.removed).path);
      if (chosen == name) {
        EXPECT_EQ(first.files.contains(land(name, c.removed).path)
                      ? first.files.at(land(name, c.removed).path)
                      : "<missing>",
                  "remote:" + name);
      } else {
        EXPECT_NE(first.said.find(fmt::format("\"{}\" lands on", name)), std::string::npos)
            << name << " beside " << chosen << "\n"
            << first.said;
      }
    }
    // Every other file of the user's stays as it was, unless --delete removed it: then no object the
    // run asks for, in any spelling, lands on it.
    for (const auto& [path, content] : before) {
      if (taken.contains(path)) continue;
      if (!first.files.contains(path)) {
        EXPECT_TRUE(c.delete_) << path << " is gone";
        EXPECT_TRUE(std::ranges::none_of(
            c.container,
            [&](const std::string& name) { return c.asks(name) && land(name, c.removed).path == path; }))
            << path << " is gone, and an object lands on it";
      } else {
        EXPECT_EQ(first.files.at(path), content) << path;
      }
    }
    for (const auto& [path, content] : first.files)
      EXPECT_TRUE(before.contains(path) || taken.contains(path)) << path << " was written";
    // A remove prefix is said to begin no name exactly when it begins none of those asked for, the
    // ones dropped as another spelling included.
    if (c.removed && !taken.empty()) {
      const bool used = std::ranges::any_of(c.container, [&](const std::string& name) {
        return c.asks(name) && std::get<1>(land(name, c.removed).rank);
      });
      EXPECT_EQ(first.said.find("begins no object name") == std::string::npos, used) << first.said;
    }

    // The second run finds everything in step.
    const RunOutcome second = run(c, out);
    EXPECT_EQ(second.error, "") << second.said;
    EXPECT_EQ(second.transfers, 0) << second.said;
    EXPECT_EQ(second.files, first.files);
  }

  std::shared_ptr<MemoryDataApi> store_;
};

TEST_F(ListingOptions, EveryCombinationPlacesWhatItAsksForOnceAndSettles) {
  std::mt19937 random(61);
  const std::vector<Option> prefixes = {nullopt, "a/", "zz/", "zz/a/", "./", "/", "z", "./zz/"};
  const std::vector<Option> removes = {nullopt, "zz/", "./zz/", "a/"};
  for (const Option& prefix : prefixes)
    for (const Option& removed : removes)
      for (const bool named : {false, true})
        for (const bool delete_ : {false, true})
          for (int draw = 0; draw < 2; ++draw) {
            Case c{zembu::testing::draw_spelt(random, kSpellings, kObjects), prefix, removed, {}, delete_};
            if (named) {
              // Two of the container's names, often two spellings of one object.
              c.names.push_back(c.container[random() % c.container.size()]);
              const std::string other = c.container[random() % c.container.size()];
              if (other != c.names.front()) c.names.push_back(other);
            }
            check(std::move(c));
          }
}

/// A store that keeps its own working copy, as a git store does: its listing is that copy alone,
/// named by its path, and its download writes the copy's files itself.
class WorkingCopyStore final : public zembu_common::data::testing::StubDataApi {
 public:
  explicit WorkingCopyStore(fs::path copy) : copy_(std::move(copy)) {}
  zembu_common::data::api::Result<zembu_common::data::api::ListResult<zembu_common::data::api::DynamicObject>>
  list_objects_from_marker(std::string_view, std::optional<std::string>,
                           std::optional<std::string>) const override {
    zembu_common::data::api::ListResult<zembu_common::data::api::DynamicObject> page;
    page.entries.push_back({zembu_common::data::dynamic_object::GitObject{copy_.string(), 0, nullopt}});
    page.entry_count = 1;
    return page;
  }
  zembu_common::data::api::Result<zembu_common::data::api::DownloadResponse> download(
      std::string_view, std::string_view) const override {
    fs::create_directories(copy_);
    std::ofstream(copy_ / "README.md") << "the working copy";
    return zembu_common::data::api::DownloadResponse::new_nb_bytes(
        zembu_common::utils::paging::spawn_stream<std::uint64_t, zembu_common::data::error::Error>(
            [](auto& sender) { sender.send(std::uint64_t{16}); }));
  }
  const fs::path* get_working_directory() const override { return &copy_; }
  bool is_managing_files() const override { return true; }

 private:
  fs::path copy_;
};

TEST_F(ListingOptions, AStoreWithItsOwnWorkingCopyPlacesItUnderEveryOption) {
  const std::vector<Option> prefixes = {nullopt, "data/", "zz/", "./"};
  const std::vector<Option> removes = {nullopt, "data/", "zz/"};
  for (const Option& prefix : prefixes)
    for (const Option& removed : removes)
      for (const Names& names : {Names{}, Names{"copy"}, Names{"data/x.txt", "./data/x.txt"}})
        for (const bool delete_ : {false, true}) {
          const Case c{{}, prefix, removed, names, delete_};
          SCOPED_TRACE(c.text());
          const zembu::testing::ScratchDir scratch("zembu-options");
          const fs::path copy = scratch.path() / "copy";
          for (int pass = 0; pass < 2; ++pass) {
            fs::remove_all(copy);
            const auto outcome = zembu::testing::outcome_of([&] {
              return c.task(scratch.path() / "out")
                  .run({}, DynamicDataApi(std::make_shared<WorkingCopyStore>(copy)), std::nullopt, true);
            });
            EXPECT_EQ(outcome.error, "") << outcome.err;
            EXPECT_TRUE(fs::exists(copy / "README.md")) << "pass " << pass << "\n" << outcome.err;
          }
        }
}

TEST_F(ListingOptions, AMirrorIsRefusedWhereItsRemovePrefixStripsNoNameOfTheRunOrOnlySome) {
  struct Row {
    const char* name;
    Names container;
    Case run;           // its container is the row's
    std::string error;  // "" when the run goes
    Files files;        // below the output folder after the run
  };
  const Files mine = {{"a.txt", "mine"}, {"stale.txt", "mine"}};
  const auto some = [](std::string_view place) {
    return fmt::format(
        "--delete cannot sync {} with --remove-prefix \"zz/\", which only some of the names there begin "
        "with: sync \"zz/\" itself (as the path or the --prefix given), or leave out --remove-prefix",
        place);
  };
  const auto none = [](std::string_view removed) {
    return fmt::format(
        "--remove-prefix \"{}\" begins no object name: every object would land below the output folder "
        "under its whole name, and --delete would delete there what none of them lands on; correct the "
        "remove prefix, or leave out --delete",
        removed);
  };
  const std::vector<Row> rows = {
      {"no name begins with it",
       {"a.txt", "b/c.txt", "zz"},
       {{}, nullopt, "zz/", {}, true},
       none("zz/"),
       mine},
      {"a remove prefix of one slash in front, on names without",
       {"a/x.txt", "b.txt"},
       {{}, nullopt, "/a/", {}, true},
       none("/a/"),
       mine},
      {"an empty container", {}, {{}, nullopt, "zz/", {}, true}, none("zz/"), mine},
      {"a name of the container begins with it, none of the prefix's",
       {"a.txt", "zz/c.txt"},
       {{}, "a", "zz/", {}, true},
       none("zz/"),
       mine},
      {"a prefix it lies deeper in, holding no name it begins",
       {"zz/c.txt"},
       {{}, "zz/", "zz/b/", {}, true},
       none("zz/b/"),
       mine},
      {"an object named that it does not begin",
       {"a.txt", "zz/c.txt"},
       {{}, nullopt, "zz/", {"a.txt"}, true},
       none("zz/"),
       mine},
      {"without --delete: a note, and the user's other files stay",
       {"a.txt", "b/c.txt"},
       {{}, nullopt, "zz/", {}, false},
       "",
       {{"a.txt", "remote:a.txt"}, {"b/c.txt", "remote:b/c.txt"}, {"stale.txt", "mine"}}},
      {"a name begins with it",
       {"a.txt", "zz/c.txt"},
       {{}, nullopt, "zz/", {}, true},
       some("the whole container"),
       mine},
      {"a name begins with it after a leading ./",
       {"a.txt", "./zz/c.txt"},
       {{}, nullopt, "zz/", {}, true},
       some("the whole container"),
       mine},
      {"a prefix it begins",
       {"a.txt", "zz/c.txt"},
       {{}, "zz/", "zz/", {}, true},
       "",
       {{"c.txt", "remote:zz/c.txt"}}},
      {"a prefix it begins, holding nothing: it goes, and a place found empty loses nothing",
       {"a.txt"},
       {{}, "zz/", "zz/", {}, true},
       "",
       mine},
      {"an object named that it begins",
       {"a.txt", "zz/c.txt"},
       {{}, nullopt, "zz/", {"zz/c.txt"}, true},
       "",
       {{"a.txt", "mine"}, {"c.txt", "remote:zz/c.txt"}, {"stale.txt", "mine"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    store_ = std::make_shared<MemoryDataApi>();
    ASSERT_TRUE(store_->create_container("c"));
    for (const std::string& name : row.container) store_->put("c", name, "remote:" + name);
    const zembu::testing::ScratchDir scratch("zembu-options");
    const fs::path out = scratch.path() / "out";
    fs::create_directories(out);
    for (const auto& [path, content] : mine) std::ofstream(out / path) << content;
    const RunOutcome run = this->run(row.run, out);
    EXPECT_EQ(run.error, row.error) << run.said;
    EXPECT_EQ(run.files, row.files);
    if (row.error.empty() && !row.run.delete_) {
      EXPECT_NE(run.said.find("--remove-prefix \"zz/\" begins no object name"), std::string::npos)
          << run.said;
    }
    if (row.error.empty()) continue;
    // The dry run refuses what the run refuses.
    SyncTask dry = row.run.task(out);
    dry.dry_run = true;
    EXPECT_EQ(zembu::testing::outcome_of([&] {
                return std::move(dry).run({}, DynamicDataApi(store_), std::nullopt, true);
              }).error,
              row.error);
  }
}

TEST_F(ListingOptions, APrefixedDownloadListsWhatItAsksForAndProbesOneNameAtATime) {
  store_ = std::make_shared<MemoryDataApi>();
  for (int i = 0; i < 2500; ++i) store_->put("c", fmt::format("archive/f{:04}", i), "x");
  store_->put("c", "data/a.txt", "a");
  store_->put("c", "data//b.txt", "b");
  store_->put("c", "./data/a.txt", "dot a");
  // More than a page of names below "./data/", so that pages end inside the range of another listing.
  for (int i = 0; i < 1000; ++i) store_->put("c", fmt::format("./data/d{:04}", i), "dot");
  // The marker past every name of at most 1024 bytes that begins with `start` and is UTF-8: U+10FFFF
  // `greatest` times, then `fill`, the greatest character of the bytes left.
  const auto past = [](std::string start, int greatest, std::string_view fill) {
    for (int i = 0; i < greatest; ++i) start += "\xf4\x8f\xbf\xbf";
    return start + std::string(fill);
  };
  struct Row {
    const char* name;
    Option prefix, removed;
    Names requests;
    bool delete_ = false;
  };
  const std::vector<Row> rows = {
      {"a prefix: its names alone", "data/", nullopt, {"list_objects_from_marker c prefix=data/ marker=-"}},
      {"a prefix and its remove prefix: the names of each spelling, and one probe for names of one slash "
       "more",
       "data/",
       "data/",
       {"list_objects_from_marker c prefix=data// marker=- limit=1",
        "list_objects_from_marker c prefix=data/// marker=- limit=1",
        "list_objects_from_marker c prefix=data/ marker=-",
        "list_objects_from_marker c prefix=data// marker=-"}},
      {"a mirror of a prefix with its remove prefix: the same, whatever lies outside the prefix",
       "data/",
       "data/",
       {"list_objects_from_marker c prefix=data// marker=- limit=1",
        "list_objects_from_marker c prefix=data/// marker=- limit=1",
        "list_objects_from_marker c prefix=data/ marker=-",
        "list_objects_from_marker c prefix=data// marker=-"},
       true},
      {"a remove prefix alone: each spelling from its own start, one probe for names of one slash "
       "more in each, and a listing whose page ends inside the names of another goes on past them",
       nullopt,
       "data/",
       {"list_objects_from_marker c prefix=/ marker=- limit=1",
        "list_objects_from_marker c prefix=data// marker=- limit=1",
        "list_objects_from_marker c prefix=data/// marker=- limit=1",
        "list_objects_from_marker c prefix=.// marker=- limit=1",
        "list_objects_from_marker c prefix=./data// marker=- limit=1",
        "list_objects_from_marker c prefix= marker=-",
        "list_objects_from_marker c prefix= marker=" + past("./", 255, "\xdf\xbf"),
        "list_objects_from_marker c prefix= marker=archive/f0999",
        "list_objects_from_marker c prefix= marker=archive/f1999",
        "list_objects_from_marker c prefix=./ marker=-",
        "list_objects_from_marker c prefix=./ marker=" + past("./data/", 254, "\x7f"),
        "list_objects_from_marker c prefix=./data/ marker=-",
        "list_objects_from_marker c prefix=./data/ marker=./data/d0998",
        "list_objects_from_marker c prefix=data/ marker=-",
        "list_objects_from_marker c prefix=data// marker=-"}},
      {"a remove prefix beside a prefix it does not begin",
       "data/",
       "zz/",
       {"list_objects_from_marker c prefix=data/ marker=-"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zembu::testing::ScratchDir scratch("zembu-options");
    const Case c{{}, row.prefix, row.removed, {}, row.delete_};
    const std::size_t before = store_->requests().size();
    zembu::testing::outcome_of(
        [&] { return c.task(scratch.path() / "out").run({}, DynamicDataApi(store_), std::nullopt, true); });
    Names listed;
    const Names requests = store_->requests();
    for (auto it = requests.begin() + static_cast<std::ptrdiff_t>(before); it != requests.end(); ++it)
      if (it->starts_with("list_objects_from_marker")) listed.push_back(*it);
    std::ranges::sort(listed);
    Names expected = row.requests;
    std::ranges::sort(expected);
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
}  // namespace zembu::transfer::sync_task
