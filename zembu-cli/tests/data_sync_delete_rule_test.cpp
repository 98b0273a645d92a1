// The rule of --delete, checked over generated runs of whole transfers: the in-memory store on the
// remote side, a real tree on the local side. A deletion goes only when nothing the user keeps can
// be lost by it, and --delete only ever adds deletions to what the same run would do without it.
//
// Each download case draws a container of names in four spellings ("a/x", "/a/x", "./a/x",
// "//a/x"), each spelling with a body of its own, folder markers among them, a prefix or object
// names (typos and other spellings among them), a remove prefix and an output folder at some
// depth, over one local tree with ignore files of every kind (plain, with "!", through a link, a
// dangling link, a FIFO, a folder), files no object lands on, a file where a marker lands, a
// folder where a file object lands, a file below which more objects land than the run has
// workers, the user's links (to a file, to a folder, dangling) at objects' paths and on their way,
// and a name that is not UTF-8. After the run, and after a second one, the test checks what a
// simple model of the rule says: which files went, that the trash holds exactly them, that every
// object asked for is placed (through a link to a folder too) or the run names what stands in its
// way, that links and what they lead to stay, that the same files were downloaded as without
// --delete but for those whose way a deletion cleared, and that a second run changes nothing at
// all.
//
// Each upload case draws what became of each uploaded file (kept, removed, changed, excluded by an
// ignore file, turned into a folder, a link to a file, a dangling link or a FIFO) and of a folder
// on their way (kept, moved and linked back, replaced by a dangling link), or empties the whole
// root; the model says which objects go, and a second run changes nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <data_testing/memory_data_api.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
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
using zembu::testing::entries_below;
using zembu::testing::failure_lines;
using zembu::testing::files_below;
using zembu_common::data::testing::MemoryDataApi;
using Names = std::vector<std::string>;
/// Regular files by path below a folder, with their contents.
using Files = std::map<std::string, std::string>;

const Names kSpellings = {"", "/", "./", "//"};
/// The objects of every container, before their spelling: files, folder markers over a user's file
/// ("a/mk/"), over a folder that is there ("a/dir/") and over nothing ("a/new/"), a file object
/// over a user's folder ("a/res"), file objects at a user's link to a file ("a/lk.txt") and at a
/// dangling one ("a/dl.txt"), below a user's link to a folder ("a/ln/") and below a dangling one
/// ("a/dn/").
const Names kObjects = {"a/x.txt",  "a/sub/y.txt", "a/keepme.txt", "b/k.txt",    "d/z.txt",
                        "top.txt",  "a/mk/",       "a/dir/",       "a/new/",     "a/res",
                        "a/lk.txt", "a/dl.txt",    "a/ln/f.txt",   "a/ln/g.txt", "a/dn/f.txt"};
/// Objects below a user's file ("a/u.txt", on which no object lands), more than the run's workers:
/// a container holds all of them in a spelling or none.
const Names kBelowFile = {"a/u.txt/y1.txt", "a/u.txt/y2.txt", "a/u.txt/y3.txt", "a/u.txt/z1.txt",
                          "a/u.txt/z2.txt"};
/// The user's links, below "a/" and at the top of the output folder alike: to a file outside it, to
/// nothing, to a folder outside it (holding "f.txt" and "h.txt") and to no folder.
const Names kLinks = {"lk.txt", "dl.txt", "ln", "dn"};

/// The local tree below the output folder: the user's copy of every object where it lands with or
/// without the remove prefix "a/", files no object lands on, and files the ignore files protect.
const Names kLocal = {
    "a/x.txt",
    "a/sub/y.txt",
    "a/keepme.txt",
    "b/k.txt",
    "d/z.txt",
    "top.txt",
    "x.txt",
    "sub/y.txt",
    "keepme.txt",
    "a/stale.txt",
    "a/sub/stale.txt",
    "a/keepme2.txt",
    "a/keepnot.txt",
    "a/protected.txt",
    "b/stale.txt",
    "b/keepb.txt",
    "d/stale.txt",
    "e/stale.txt",
    "f/stale.txt",
    "stale.txt",
    "protected.txt",
    "sub/stale.txt",
    "a/mk",
    "mk",
    "a/dir/in.txt",
    "dir/in.txt",
    "a/res/notes.txt",
    "res/notes.txt",
    "a/bad\xff.txt",
    "a/u.txt",
    "u.txt",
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

/// Where the user's link `path` (below the output folder) leads: beside the output folder, in the
/// test's folder `scratch`.
fs::path link_target(const fs::path& scratch, std::string_view path) {
  std::string flat(path);
  std::ranges::replace(flat, '/', '-');
  return scratch / ("target-" + flat);
}

/// Writes the local tree below `out`; the link of "b/" leads to `shared`, outside it, and so do the
/// user's links, to what link_target names.
void write_local(const fs::path& out, const fs::path& shared) {
  for (const std::string& path : kLocal) {
    fs::create_directories((out / path).parent_path());
    std::ofstream(out / path) << "mine:" << path;
  }
  for (const std::string folder : {"", "a/"})
    for (const std::string& link : kLinks) {
      const std::string path = folder + link;
      const fs::path target = link_target(shared.parent_path(), path);
      if (link == "lk.txt") std::ofstream(target) << "outside:" << path;
      if (link == "ln") {
        fs::create_directories(target);
        std::ofstream(target / "f.txt") << "outside:" << path << "/f.txt";
        std::ofstream(target / "h.txt") << "outside:" << path << "/h.txt";
      }
      fs::create_symlink(target, out / path);
    }
  std::ofstream(out / ".zembuignore") << "protected.txt\n";
  std::ofstream(out / "a" / ".zembuignore") << "keep*\n!keepnot*\n";
  std::ofstream(shared) << "keep*\n";
  fs::create_symlink(shared, out / "b" / ".zembuignore");
  fs::create_symlink(out / "nowhere", out / "d" / ".zembuignore");
  ASSERT_EQ(::mkfifo((out / "e" / ".zembuignore").c_str(), 0644), 0);
  fs::create_directories(out / "f" / ".zembuignore");
}

/// Whether a line of `said` holds both `path` and `words`.
bool says(const std::string& said, const std::string& path, std::string_view words) {
  std::istringstream lines(said);
  for (std::string line; std::getline(lines, line);)
    if (line.contains(path) && line.contains(words)) return true;
  return false;
}

/// Where the object `name` lands below the output folder with the remove prefix `removed`: one
/// leading "./" dropped, then the remove prefix (itself without its "./"), then leading slashes.
std::string landing(std::string_view name, const std::optional<std::string>& removed) {
  return fs::path(zembu::testing::land(name, removed).path).lexically_normal().generic_string();
}

/// The rank of the spelling of `name` among the names landing on one file: the plain name first,
/// then with slashes in front, then with the remove prefix, then each again with "./".
std::tuple<bool, bool, std::size_t> rank(std::string_view name, const std::optional<std::string>& removed) {
  return zembu::testing::land(name, removed).rank;
}

bool is_marker(std::string_view name) {
  return name.ends_with('/');
}

/// One place that a run keeps in step, and the objects it asks for there.
struct Place {
  std::string below;  // below the output folder
  bool exact = false;
  bool asked = false;  // the container holds an object with data the run asks for there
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

  /// Whether the run asks for the object `name` (with --delete a name ending in "/" is a place).
  bool asks(std::string_view name) const {
    if (names.empty()) return name.starts_with(prefix.value_or(""));
    return std::ranges::any_of(names, [&](const std::string& given) {
      return given.ends_with('/') ? name.starts_with(given) : name == given;
    });
  }

  /// Whether the remove prefix begins a name the run asks for: every name of a place it begins,
  /// whatever the place holds. Where it begins none, the mirror is refused.
  bool strips_a_name() const {
    const auto begun = [&](std::string_view name) { return std::get<1>(rank(name, removed)); };
    if (names.empty() ? begun(prefix.value_or("")) : std::ranges::any_of(names, begun)) return true;
    return std::ranges::any_of(container, [&](const std::string& name) { return asks(name) && begun(name); });
  }

  /// The places of the run and whether it asks for an object in each, as the user reads them.
  std::vector<Place> places() const {
    std::vector<Place> found;
    // A folder marker holds no data: a place of markers only is found empty.
    const auto add = [&](const std::string& text, bool exact, auto asks) {
      found.push_back(
          {landing(text, removed), exact, std::ranges::any_of(container, [&](const std::string& name) {
             return !is_marker(name) && asks(name);
           })});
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

  /// What one run left: the regular files below the output folder, and everything in the test's
  /// folder (the output folder, the trash, where the user's links lead) by its path there.
  struct Snapshot {
    Files files;
    Files whole;
    std::string out;                    // what the run printed on standard output
    std::vector<std::string> failures;  // the lines of its failed items
  };

  /// The snapshots after one run of `c` from a fresh local tree, and after a second when `twice`;
  /// each run's standard error is added to `said`.
  std::pair<Snapshot, Snapshot> runs(const Case& c, bool delete_, bool twice, std::string& said) {
    const zembu::testing::ScratchDir scratch("zembu-rule");
    const fs::path out = scratch.path() / c.output;
    write_local(out, scratch.path() / "shared-ignore");
    Snapshot first, second;
    for (int run = 0; run < (twice ? 2 : 1); ++run) {
      const auto outcome = zembu::testing::outcome_of([&] {
        return task_of(c, scratch.path(), delete_).run({}, DynamicDataApi(store_), std::nullopt, true);
      });
      said += outcome.err;
      (run == 0 ? first : second) = {files_below(out), entries_below(scratch.path()), outcome.out,
                                     failure_lines(outcome.err)};
    }
    return {first, second};
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.text());
    store_ = std::make_shared<MemoryDataApi>();
    for (const std::string& name : c.container)
      store_->put("c", name, is_marker(name) ? "" : "remote:" + name);
    const zembu::testing::ScratchDir probe("zembu-rule");
    fs::create_directories(probe.path() / c.output);
    SyncTask judged = task_of(c, probe.path(), true);
    judged.remove_prefix_begins_a_name = c.strips_a_name();
    const bool refused = !judged.delete_roots();

    Files before;
    {
      const zembu::testing::ScratchDir scratch("zembu-rule");
      write_local(scratch.path() / c.output, scratch.path() / "shared-ignore");
      before = files_below(scratch.path() / c.output);
    }
    std::string said;
    auto [first, second] = runs(c, true, true, said);
    const Files& after = first.files;
    if (refused) {
      EXPECT_EQ(after, before);
      return;
    }
    // The same files downloaded as without --delete, but for those whose way the deletions
    // cleared, and nothing else written. With --delete a name ending in "/" is a place, whose
    // objects the same run without --delete takes by prefix.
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
      without.merge(downloaded(runs(run, false, false, ignored).first.files));
    }

    // Every file a file object lands on holds the first spelling the run asks for, unless the
    // user's folder stands there.
    std::map<std::string, std::string> chosen;
    for (const std::string& name : c.container) {
      if (is_marker(name) || !c.asks(name)) continue;
      auto [first, added] = chosen.try_emplace(landing(name, c.removed), name);
      if (!added && rank(name, c.removed) < rank(first->second, c.removed)) first->second = name;
    }
    const auto folder_in_local = [](const std::string& path) {
      return std::ranges::any_of(kLocal,
                                 [&](const std::string& local) { return local.starts_with(path + "/"); });
    };

    // Exactly the files of the model went: in a place where the run found an object it asks for,
    // no object of the run landing on them, no marker of the run needing their path for its
    // folder, no object of the run needing the path of the folder they are in, no ignore file
    // protecting them, and a name the walk can read. An object the run does not ask for lands
    // nowhere in it, and so protects nothing.
    std::set<std::string> lands, markers;
    for (const std::string& name : c.container) {
      if (!c.asks(name)) continue;
      const std::string path = landing(name, c.removed);
      if (is_marker(name))
        markers.insert(path.substr(0, path.size() - 1));
      else
        lands.insert(path);
    }
    const auto in_object_folder = [&](const std::string& path) {
      return std::ranges::any_of(lands,
                                 [&](const std::string& file) { return path.starts_with(file + "/"); });
    };
    const std::vector<Place> places = c.places();
    std::set<std::string> expected, gone;
    for (const auto& [path, content] : before) {
      if (!after.contains(path)) gone.insert(path);
      const bool in_asked_place =
          std::ranges::any_of(places, [&](const Place& place) { return place.asked && place.holds(path); });
      if (in_asked_place && !lands.contains(path) && !markers.contains(path) && !in_object_folder(path) &&
          !protected_file(path) && path.find('\xff') == std::string::npos)
        expected.insert(path);
    }
    EXPECT_EQ(gone, expected) << said;
    Files placed = downloaded(after);
    std::erase_if(placed, [&](const auto& file) {
      return std::ranges::any_of(gone,
                                 [&](const std::string& path) { return file.first.starts_with(path + "/"); });
    });
    EXPECT_EQ(placed, without);

    // Every object the run asks for is placed, through the user's link to a folder too, or the run
    // names what stands in its way: the user's folder at its path, or on the way to it a link that
    // leads nowhere or a file of the user's that stays.
    const auto content = [&](const std::string& path) {
      const std::string whole = c.output + path;
      for (const std::string folder : {"", "a/"})
        if (path.starts_with(folder + "ln/")) {
          const std::string target = link_target("", folder + "ln").string();
          return first.whole.contains(target + path.substr(folder.size() + 2))
                     ? first.whole.at(target + path.substr(folder.size() + 2))
                     : "";
        }
      return first.whole.contains(whole) ? first.whole.at(whole) : "";
    };
    for (const auto& [path, name] : chosen) {
      std::optional<std::string> blocker;
      if (folder_in_local(path)) blocker = path;
      for (std::size_t slash = path.find('/'); !blocker && slash != std::string::npos;
           slash = path.find('/', slash + 1)) {
        const std::string way = path.substr(0, slash);
        if (way == "dn" || way == "a/dn" || (before.contains(way) && after.contains(way))) blocker = way;
      }
      if (blocker) {
        EXPECT_TRUE(says(said, c.output + *blocker, "move it away")) << path << "\n" << said;
      } else {
        EXPECT_EQ(content(path), "remote:" + name) << path << "\n" << said;
      }
    }
    // A link no object lands on stays as it was, and what it leads to is never deleted.
    for (const std::string folder : {"", "a/"})
      for (const std::string& link : kLinks) {
        const std::string path = folder + link;
        if (!chosen.contains(path)) {
          EXPECT_TRUE(first.whole[c.output + path].starts_with("link to ")) << path;
        }
      }
    const Files outside = {{"target-lk.txt", "outside:lk.txt"},
                           {"target-a-lk.txt", "outside:a/lk.txt"},
                           {"target-ln/h.txt", "outside:ln/h.txt"},
                           {"target-a-ln/h.txt", "outside:a/ln/h.txt"}};
    for (const auto& [path, was] : outside) {
      EXPECT_EQ(first.whole.contains(path) ? first.whole.at(path) : "", was) << path;
    }

    // The trash holds exactly what went, byte for byte.
    if (c.trash) {
      std::vector<std::string> trashed, deleted;
      for (const auto& [path, text] : first.whole)
        if (path.starts_with("trash/")) trashed.push_back(text);
      for (const std::string& path : gone) deleted.push_back(before.at(path));
      std::ranges::sort(trashed);
      std::ranges::sort(deleted);
      EXPECT_EQ(trashed, deleted);
    }
    if (std::ranges::none_of(places, &Place::asked)) {
      EXPECT_NE(said.find("matches no object"), std::string::npos);
    }

    // A second run finds everything in step: nothing downloaded, nothing deleted, links and all,
    // and it fails only what names what the user must move away.
    EXPECT_EQ(second.whole, first.whole);
    EXPECT_NE(second.out.find("Transferred 0\n"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("Deleted"), std::string::npos) << second.out;
    for (const std::string& line : second.failures) {
      EXPECT_TRUE(line.contains("move it away")) << line;
    }
  }

  std::shared_ptr<MemoryDataApi> store_;
};

/// A container of some of the objects, each in some of the spellings, at least one name in all.
Names draw_container(std::mt19937& random) {
  Names names;
  while (names.empty())
    for (const std::string& spelling : kSpellings) {
      for (const std::string& object : kObjects)
        if (random() % 3 == 0) names.push_back(spelling + object);
      if (random() % 2 == 0)
        for (const std::string& object : kBelowFile) names.push_back(spelling + object);
    }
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

TEST_F(DeleteRule, APlaceOfFolderMarkersOnlyDeletesNothing) {
  std::mt19937 random(61);
  const Names markers = {"a/mk/", "a/dir/", "a/new/"};
  const Names elsewhere = {"b/k.txt", "top.txt", "d/z.txt"};
  for (const std::string& spelling : kSpellings)
    for (const bool named : {false, true})
      for (const std::optional<std::string>& removed :
           {std::optional<std::string>(), std::optional(spelling + "a/")})
        for (const std::string output : {"out/", "out/deep/"}) {
          // At least one marker in the place, and maybe objects with data beside it.
          Names container = {spelling + markers[random() % markers.size()]};
          for (const std::string& name : markers)
            if (random() % 2 == 0) container.push_back(kSpellings[random() % kSpellings.size()] + name);
          for (const std::string& name : elsewhere)
            if (random() % 2 == 0) container.push_back(spelling + name);
          std::ranges::sort(container);
          container.erase(std::ranges::unique(container).begin(), container.end());
          const std::string place = spelling + "a/";
          check({container, named ? std::nullopt : std::optional(place), named ? Names{place} : Names{},
                 removed, output, random() % 4 == 0});
        }
}

/// What became of an uploaded file before the next upload with --delete.
enum class Fate { Kept, Removed, Changed, Excluded, ExcludedAndRemoved, Folder, Link, Fifo, LinkToFile };
/// What became of a folder below the root before the next upload with --delete: still a folder,
/// moved elsewhere and linked back, or a link to where nothing is any more.
enum class Way { Folder, Link, DanglingLink };

TEST_F(DeleteRule, AnUploadDeletesAnObjectOnlyWhenNoFileStandsForIt) {
  std::mt19937 random(58);
  const Names files = {"f0.txt", "f1.txt", "d/f2.txt", "d/f3.txt", "d/e/f4.txt", "f5.txt", "g/f6.txt"};
  // A download's partial file, which carries the program's mark and which the walk passes over.
  const std::string partial = "d/.f7.txt.zembu-part-ABCDEF";
  for (int run = 0; run < 60; ++run) {
    const bool emptied = run % 6 == 0;
    std::map<std::string, Fate> fates;
    for (const std::string& file : files)
      fates[file] = emptied ? Fate::Removed : static_cast<Fate>(random() % 9);
    const Way way = emptied ? Way::Folder : static_cast<Way>(random() % 3);
    const std::string way_at = random() % 2 == 0 ? "d" : "d/e";
    // Whether the walk meets `file` no more: a link on its way is not followed.
    const auto behind_link = [&](const std::string& file) {
      return way != Way::Folder && file.starts_with(way_at + "/");
    };
    std::string trace = fmt::format("{} {}:", way_at, static_cast<int>(way));
    for (const auto& [file, fate] : fates) trace += fmt::format(" {}:{}", file, static_cast<int>(fate));
    SCOPED_TRACE(trace);

    const zembu::testing::ScratchDir scratch("zembu-rule");
    const fs::path root = scratch.path() / "u";
    store_ = std::make_shared<MemoryDataApi>();
    for (const std::string& file : files) {
      fs::create_directories((root / file).parent_path());
      std::ofstream(root / file) << "mine:" << file;
      store_->put("c", "u/" + file, "mine:" + file);
    }
    std::ofstream(root / partial) << "part";
    const std::string mark = fs::path(partial).filename().string();
    ASSERT_EQ(::setxattr((root / partial).c_str(), "user.zembu.partial", mark.data(), mark.size(), 0), 0);
    store_->put("c", "u/" + partial, "stored part");
    // The model: the objects after the run.
    std::map<std::string, std::string> original;
    for (const std::string& name : store_->names("c")) original[name] = *store_->bytes("c", name);
    std::map<std::string, std::string> expected = original;
    std::string ignored;
    bool uploads = false;
    for (const auto& [file, fate] : fates) {
      const fs::path path = root / file;
      const std::string name = "u/" + file;
      switch (fate) {
        case Fate::Kept:
          uploads = uploads || !behind_link(file);
          break;
        case Fate::Removed:
          fs::remove(path);
          expected.erase(name);
          break;
        case Fate::Changed:
          std::ofstream(path) << "changed:" << file;
          expected[name] = "changed:" + file;
          uploads = uploads || !behind_link(file);
          break;
        case Fate::Excluded:
          ignored += file + "\n";
          std::ofstream(path) << "changed:" << file;
          break;
        case Fate::ExcludedAndRemoved:
          ignored += file + "\n";
          fs::remove(path);
          break;
        case Fate::Folder:
          fs::remove(path);
          fs::create_directories(path);
          std::ofstream(path / "inner.txt") << "inner";
          expected.erase(name);
          expected[name + "/inner.txt"] = "inner";
          uploads = uploads || !behind_link(file);
          break;
        case Fate::Link:
          fs::remove(path);
          fs::create_symlink(scratch.path() / "elsewhere", path);
          break;
        case Fate::Fifo:
          fs::remove(path);
          ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
          break;
        case Fate::LinkToFile:
          fs::remove(path);
          std::ofstream(scratch.path() / "outside.txt") << "outside";
          fs::create_symlink(scratch.path() / "outside.txt", path);
          break;
      }
    }
    // Nothing behind a link on the way speaks for its objects, whatever stands there.
    if (way != Way::Folder) {
      const fs::path moved = scratch.path() / "moved";
      if (way == Way::Link)
        fs::rename(root / way_at, moved);
      else
        fs::remove_all(root / way_at);
      fs::create_directory_symlink(moved, root / way_at);
      const std::string below = "u/" + way_at + "/";
      std::erase_if(expected, [&](const auto& object) { return object.first.starts_with(below); });
      for (const auto& [name, body] : original)
        if (name.starts_with(below)) expected[name] = body;
    }
    if (emptied) {
      fs::remove(root / partial);
      if (run % 12 == 0) ignored = "*.tmp\n";
    }
    // A root that holds no file to upload deletes nothing; its ignore file, which a shell's "*"
    // leaves, is no file of the user's data, but goes up like any other.
    if (!uploads) expected = original;
    if (!ignored.empty()) {
      std::ofstream(root / ".zembuignore") << ignored;
      expected["u/.zembuignore"] = ignored;
    }

    SyncTask task;
    task.container = "c";
    task.paths = {root.string() + "/"};
    task.remove_prefix = root.string() + "/";
    task.add_prefix = "u/";
    task.direction = SyncDirection::upload();
    task.delete_ = true;
    task.workers = 2;
    std::string said;
    for (int pass = 0; pass < 2; ++pass) {
      const auto outcome = zembu::testing::outcome_of(
          [&] { return SyncTask(task).run({}, DynamicDataApi(store_), std::nullopt, true); });
      said += outcome.err;
      std::map<std::string, std::string> stored;
      for (const std::string& name : store_->names("c")) stored[name] = *store_->bytes("c", name);
      EXPECT_EQ(stored, expected) << "pass " << pass << "\n" << said;
    }
    if (!uploads) {
      EXPECT_NE(said.find("holds no file to upload"), std::string::npos) << said;
    }
    // Said of every link on the way to an object that no ignore file excludes.
    const bool said_of_link =
        way != Way::Folder &&
        (partial.starts_with(way_at + "/") || std::ranges::any_of(fates, [&](const auto& file) {
           return behind_link(file.first) && file.second != Fate::Excluded &&
                  file.second != Fate::ExcludedAndRemoved;
         }));
    if (said_of_link) {
      EXPECT_TRUE(says(said,
                       fmt::format(R"(--delete keeps the objects below "{}/{}")", root.string(), way_at),
                       "it is a link, which is not followed"))
          << said;
    }
  }
}

/// What stands at an upload root.
enum class Kind { File, Folder, EmptyFolder };

/// The files of a root of kind `kind` at `root`, written there, by path below the root's folder.
Files make_root(const fs::path& root, Kind kind, std::string_view tag) {
  fs::remove_all(root);
  if (kind == Kind::File) {
    std::ofstream(root) << tag;
    return {{"r", std::string(tag)}};
  }
  fs::create_directories(root / "s");
  if (kind == Kind::EmptyFolder) return {};
  std::ofstream(root / "a.txt") << tag;
  std::ofstream(root / "s" / "b.txt") << tag;
  return {{"r/a.txt", std::string(tag)}, {"r/s/b.txt", std::string(tag)}};
}

TEST_F(DeleteRule, AnUploadRootThatChangedKindLeavesNothingOfTheOtherKind) {
  for (const Kind before : {Kind::File, Kind::Folder})
    for (const Kind after : {Kind::File, Kind::Folder, Kind::EmptyFolder})
      for (const bool slash : {false, true})
        for (const std::optional<std::string>& add :
             {std::optional<std::string>(), std::optional<std::string>("up/")})
          for (const bool trash : {false, true}) {
            if (before == after || (slash && after == Kind::File)) continue;
            SCOPED_TRACE(fmt::format("{} to {}{}{}{}", static_cast<int>(before), static_cast<int>(after),
                                     slash ? ", given with /" : "", add ? ", --add-prefix " + *add : "",
                                     trash ? ", --trash" : ""));
            const zembu::testing::ScratchDir scratch("zembu-rule");
            const fs::path root = scratch.path() / "r";
            const std::string prefix = add.value_or("");
            store_ = std::make_shared<MemoryDataApi>();
            store_->put("bin", "keep", "");
            // Neighbours whose names sort between the file's and the folder's ("r" < "r.txt" < "r/").
            std::ofstream(scratch.path() / "r.txt") << "beside";
            store_->put("c", prefix + "r.txt", "beside");
            store_->put("c", prefix + "r!", "not synced");
            std::map<std::string, std::string> original = {{prefix + "r!", "not synced"},
                                                           {prefix + "r.txt", "beside"}};
            for (const auto& [path, content] : make_root(root, before, "old")) {
              store_->put("c", prefix + path, content);
              original[prefix + path] = content;
            }
            const Files now = make_root(root, after, "new");
            std::map<std::string, std::string> expected = {{prefix + "r!", "not synced"},
                                                           {prefix + "r.txt", "beside"}};
            std::map<std::string, std::string> binned;
            if (now.empty()) {
              expected = original;  // a root that holds no file deletes nothing
            } else {
              for (const auto& [path, content] : now) expected[prefix + path] = content;
              for (const auto& [name, content] : original)
                if (!expected.contains(name)) binned["old/" + name] = content;
            }

            SyncTask task;
            task.container = "c";
            task.paths = {root.string() + (slash ? "/" : ""), (scratch.path() / "r.txt").string()};
            task.remove_prefix = scratch.path().string() + "/";
            task.add_prefix = add;
            task.direction = SyncDirection::upload();
            task.delete_ = true;
            task.workers = 2;
            if (trash) task.trash = "bin/old/";
            std::string said;
            for (const bool dry_run : {true, false, false}) {
              task.dry_run = dry_run;
              const auto outcome = zembu::testing::outcome_of(
                  [&] { return SyncTask(task).run({}, DynamicDataApi(store_), std::nullopt, true); });
              said += outcome.err;
              std::map<std::string, std::string> stored, trashed;
              for (const std::string& name : store_->names("c")) stored[name] = *store_->bytes("c", name);
              for (const std::string& name : store_->names("bin"))
                if (name != "keep") trashed[name] = *store_->bytes("bin", name);
              EXPECT_EQ(stored, dry_run ? original : expected) << (dry_run ? "dry run\n" : "") << said;
              const std::map<std::string, std::string> none;
              EXPECT_EQ(trashed, trash && !dry_run ? binned : none);
            }
            if (now.empty()) {
              EXPECT_NE(said.find("holds no file to upload"), std::string::npos) << said;
            }
          }
}

}  // namespace
}  // namespace zembu::transfer::sync_task
