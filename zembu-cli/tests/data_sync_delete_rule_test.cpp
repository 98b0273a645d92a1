// The rule of --delete, checked over generated runs of whole transfers: the in-memory store on the
// remote side, a real tree on the local side. A deletion goes only when nothing the user keeps can
// be lost by it, and --delete only ever adds deletions to what the same run would do without it.
//
// Each download case draws a container of names in four spellings ("a/x", "/a/x", "./a/x",
// "//a/x"), a prefix or object names (typos and other spellings among them), a remove prefix and
// an output folder at some depth, over one local tree with ignore files of every kind (plain, with
// "!", through a link, a dangling link, a FIFO, a folder) and files no object lands on. After the
// run, and after a second one, the test checks what a simple model of the rule says: which files
// went, that the same files were downloaded as without --delete, and that a second run does nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <data_testing/memory_data_api.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "capture.hpp"
#include "home.hpp"

namespace zembu::transfer::sync_task {
namespace {

namespace fs = std::filesystem;
using zembu_common::data::testing::MemoryDataApi;
using Names = std::vector<std::string>;
/// Regular files by path below a folder, with their contents.
using Files = std::map<std::string, std::string>;

const Names kSpellings = {"", "/", "./", "//"};
/// The objects of every container, before their spelling.
const Names kObjects = {"a/x.txt", "a/sub/y.txt", "a/keepme.txt", "b/k.txt", "d/z.txt", "top.txt"};

/// The local tree below the output folder: the user's copy of every object where it lands with or
/// without the remove prefix "a/", files no object lands on, and files the ignore files protect.
const Names kLocal = {
    "a/x.txt",       "a/sub/y.txt",     "a/keepme.txt",  "b/k.txt",       "d/z.txt",         "top.txt",
    "x.txt",         "sub/y.txt",       "keepme.txt",    "a/stale.txt",   "a/sub/stale.txt", "a/keepme2.txt",
    "a/keepnot.txt", "a/protected.txt", "b/stale.txt",   "b/keepb.txt",   "d/stale.txt",     "e/stale.txt",
    "f/stale.txt",   "stale.txt",       "protected.txt", "sub/stale.txt",
};

/// Whether an ignore file of the local tree protects `path`: the ignore files themselves, every
/// "protected.txt" (the output folder's own file), "keep*" but "keepnot*" below "a/" (in the file itself) and
/// "keep*" below "b/" (through a link), and everything below the folders whose ignore file cannot be read.
bool protected_file(std::string_view path) {
  const std::string_view name =
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name == "protected.txt" || name == ".zembuignore") return true;
  if (path.starts_with("a/")) return name.starts_with("keep") && !name.starts_with("keepnot");
  if (path.starts_with("b/")) return name.starts_with("keep");
  return path.starts_with("d/") || path.starts_with("e/") || path.starts_with("f/");
}

/// Writes the local tree below `out`; the link of "b/" leads to `shared`, outside it.
void write_local(const fs::path& out, const fs::path& shared) {
  for (const std::string& path : kLocal) {
    fs::create_directories((out / path).parent_path());
    std::ofstream(out / path) << "mine:" << path;
  }
  std::ofstream(out / ".zembuignore") << "protected.txt\n";
  std::ofstream(out / "a" / ".zembuignore") << "keep*\n!keepnot*\n";
  std::ofstream(shared) << "keep*\n";
  fs::create_symlink(shared, out / "b" / ".zembuignore");
  fs::create_symlink(out / "nowhere", out / "d" / ".zembuignore");
  ASSERT_EQ(::mkfifo((out / "e" / ".zembuignore").c_str(), 0644), 0);
  fs::create_directories(out / "f" / ".zembuignore");
}

/// The regular files below `folder` (links, FIFOs and folders left out).
Files files_below(const fs::path& folder) {
  Files files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.symlink_status().type() == fs::file_type::regular) {
      std::ifstream in(entry.path());
      files[entry.path().lexically_relative(folder).generic_string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
  return files;
}

/// Where the object `name` lands below the output folder with the remove prefix `removed`: one
/// leading "./" dropped, then the remove prefix (itself without its "./"), then leading slashes.
std::string landing(std::string_view name, const std::optional<std::string>& removed) {
  if (name.starts_with("./")) name.remove_prefix(2);
  if (removed) {
    std::string_view r = *removed;
    if (r.starts_with("./")) r.remove_prefix(2);
    if (name.starts_with(r)) name.remove_prefix(r.size());
  }
  name.remove_prefix(std::min(name.find_first_not_of('/'), name.size()));
  return fs::path(name).lexically_normal().generic_string();
}

/// One place that a run keeps in step, and the objects it asks for there.
struct Place {
  std::string below;  // below the output folder
  bool exact = false;
  bool asked = false;  // the container holds an object the run asks for there
  bool holds(std::string_view path) const { return exact ? path == below : path.starts_with(below); }
};

struct Case {
  Names container;
  std::optional<std::string> prefix;
  Names names;
  std::optional<std::string> removed;
  std::string output;  // below the test's folder, ending with "/"
  bool trash = false;

  std::string text() const {
    std::string out = fmt::format("container {}; output {}", fmt::join(container, " "), output);
    if (prefix) out += "; --prefix " + *prefix;
    if (!names.empty()) out += fmt::format("; names {}", fmt::join(names, " "));
    if (removed) out += "; --remove-prefix " + *removed;
    if (trash) out += "; --trash";
    return out;
  }

  /// The places of the run and whether it asks for an object in each, as the user reads them.
  std::vector<Place> places() const {
    std::vector<Place> found;
    const auto add = [&](const std::string& text, bool exact, auto asks) {
      found.push_back({landing(text, removed), exact, std::ranges::any_of(container, asks)});
    };
    if (names.empty()) {
      const std::string p = prefix.value_or("");
      add(p, false, [&](const std::string& name) { return name.starts_with(p); });
    }
    for (const std::string& name : names) {
      const bool folder = name.ends_with('/');
      add(name, !folder,
          [&](const std::string& object) { return folder ? object.starts_with(name) : object == name; });
    }
    return found;
  }
};

class DeleteRule : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::ui::printer::set_no_color(true);
    zembu::testing::test_home();  // no global ignore file of the user's
  }
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  SyncTask task_of(const Case& c, const fs::path& root, bool delete_) const {
    SyncTask task;
    task.container = "c";
    task.paths = c.names;
    task.direction = SyncDirection::download(c.prefix);
    task.add_prefix = (root / c.output).string();
    task.remove_prefix = c.removed;
    task.delete_ = delete_;
    task.workers = 2;
    if (c.trash && delete_) task.trash = (root / "trash").string();
    return task;
  }

  /// The files below the output folder after one run of `c` from a fresh local tree, and after a
  /// second when `twice`; each run's standard error is added to `said`.
  std::pair<Files, Files> runs(const Case& c, bool delete_, bool twice, std::string& said) {
    const zembu::testing::ScratchDir scratch("zembu-rule");
    const fs::path out = scratch.path() / c.output;
    write_local(out, scratch.path() / "shared-ignore");
    Files first, second;
    for (int run = 0; run < (twice ? 2 : 1); ++run) {
      const auto outcome = zembu::testing::outcome_of([&] {
        return task_of(c, scratch.path(), delete_).run({}, DynamicDataApi(store_), std::nullopt, true);
      });
      said += outcome.err;
      (run == 0 ? first : second) = files_below(out);
    }
    return {first, second};
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.text());
    store_ = std::make_shared<MemoryDataApi>();
    for (const std::string& name : c.container)
      store_->put("c", name, "remote:" + landing(name, std::nullopt));
    const zembu::testing::ScratchDir probe("zembu-rule");
    fs::create_directories(probe.path() / c.output);
    const bool refused = !task_of(c, probe.path(), true).delete_roots();

    Files before;
    {
      const zembu::testing::ScratchDir scratch("zembu-rule");
      write_local(scratch.path() / c.output, scratch.path() / "shared-ignore");
      before = files_below(scratch.path() / c.output);
    }
    std::string said;
    const auto [after, again] = runs(c, true, true, said);
    if (refused) {
      EXPECT_EQ(after, before);
      return;
    }
    // The same files downloaded as without --delete, and nothing else written. With --delete a
    // name ending in "/" is a place, whose objects the same run without --delete takes by prefix.
    const auto downloaded = [&](const Files& files) {
      Files changed;
      for (const auto& [path, content] : files)
        if (!before.contains(path) || before.at(path) != content) changed[path] = content;
      return changed;
    };
    std::vector<Case> plain = {c};
    if (!c.names.empty()) {
      std::erase_if(plain.front().names, [](const std::string& name) { return name.ends_with('/'); });
      if (plain.front().names.empty()) plain.clear();
      for (const std::string& name : c.names)
        if (name.ends_with('/')) plain.push_back({c.container, name, {}, c.removed, c.output, false});
    }
    Files without;
    for (const Case& run : plain) {
      std::string ignored;
      without.merge(downloaded(runs(run, false, false, ignored).first));
    }
    EXPECT_EQ(downloaded(after), without);

    // Exactly the files of the model went: in a place where the run found an object it asks for,
    // no object of the container landing on them, no ignore file protecting them.
    std::set<std::string> lands;
    for (const std::string& name : c.container) lands.insert(landing(name, c.removed));
    const std::vector<Place> places = c.places();
    std::set<std::string> expected, gone;
    for (const auto& [path, content] : before) {
      if (!after.contains(path)) gone.insert(path);
      const bool in_asked_place =
          std::ranges::any_of(places, [&](const Place& place) { return place.asked && place.holds(path); });
      if (in_asked_place && !lands.contains(path) && !protected_file(path)) expected.insert(path);
    }
    EXPECT_EQ(gone, expected) << said;
    if (std::ranges::none_of(places, &Place::asked)) {
      EXPECT_NE(said.find("matches no object"), std::string::npos);
    }

    // A second run finds everything in step: nothing downloaded, nothing deleted.
    EXPECT_EQ(again, after);
  }

  std::shared_ptr<MemoryDataApi> store_;
};

/// A container of some of the objects, each in some of the spellings, at least one name in all.
Names draw_container(std::mt19937& random) {
  Names names;
  while (names.empty())
    for (const std::string& spelling : kSpellings)
      for (const std::string& object : kObjects)
        if (random() % 3 == 0) names.push_back(spelling + object);
  std::ranges::sort(names);
  return names;
}

TEST_F(DeleteRule, APrefixDeletesOnlyWhatItCanProveIsGone) {
  std::mt19937 random(53);
  Names prefixes = {"b/", "c/", "dat/", "a/su", "a"};
  for (const std::string& spelling : kSpellings) {
    prefixes.push_back(spelling + "a/");
    prefixes.push_back(spelling + "a/sub/");
  }
  std::vector<std::optional<std::string>> removes = {std::nullopt};
  for (const std::string& spelling : kSpellings) removes.emplace_back(spelling + "a/");
  std::vector<std::optional<std::string>> all_prefixes(prefixes.begin(), prefixes.end());
  all_prefixes.emplace_back(std::nullopt);
  for (const auto& prefix : all_prefixes)
    for (const auto& removed : removes)
      for (const std::string output : {"out/", "out/deep/er/"})
        check({draw_container(random), prefix, {}, removed, output, random() % 4 == 0});
}

TEST_F(DeleteRule, NamedObjectsDeleteOnlyWhatTheyCanProveIsGone) {
  std::mt19937 random(54);
  Names candidates = {"b/", "c/", "nope.txt", "a/sub/"};
  for (const std::string& spelling : kSpellings) {
    candidates.push_back(spelling + "a/");
    candidates.push_back(spelling + "a/x.txt");
    candidates.push_back(spelling + "top.txt");
  }
  for (int i = 0; i < 80; ++i) {
    Names names;
    for (std::size_t n = 1 + random() % 3; names.size() < n;) {
      const std::string& name = candidates[random() % candidates.size()];
      if (std::ranges::find(names, name) == names.end()) names.push_back(name);
    }
    std::optional<std::string> removed;
    if (random() % 3 == 0) removed = kSpellings[random() % kSpellings.size()] + "a/";
    check({draw_container(random), std::nullopt, names, removed, random() % 2 ? "out/" : "out/deep/",
           random() % 4 == 0});
  }
}

}  // namespace
}  // namespace zembu::transfer::sync_task
