// Downloads over the user's links below the output folder, checked over generated runs of whole
// transfers: the in-memory store on the remote side, a real tree on the local side. Each case draws
// links at the top of the output folder and below "a/" that lead back into it (to their own
// folder, to a parent, to a sibling, through a chain of links, to a folder an object of the run
// makes) or out of it (to a folder, to nothing), an output folder that is itself a link or not, a
// prefix, and whether --delete and --trash are given. Objects lie below each link and beside them.
// After the run and a second one, the test checks what must hold for the user: no file that no
// object names is overwritten, every object is placed (through a link that leads out of the output
// folder too) or its failure names the link in its way, nothing is deleted but the files no object
// lands on, the trash holds exactly what was deleted, and the second run changes nothing and fails
// the same objects again.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <data_testing/memory_data_api.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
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
using zembu_common::data::testing::MemoryDataApi;
using Entries = std::map<std::string, std::string>;

/// Where a link leads, as the user made it.
/// OutsideBack: to a folder outside that holds "back", a link back to the output folder's "a".
enum class Lead { Itself, Parent, Sibling, Chain, Made, Outside, Nowhere, OutsideBack };
constexpr Lead kLeads[] = {Lead::Itself, Lead::Parent,  Lead::Sibling, Lead::Chain,
                           Lead::Made,   Lead::Outside, Lead::Nowhere, Lead::OutsideBack};

/// The places of the links below the output folder.
const std::vector<std::string> kLinkPlaces = {"a/l0", "a/l1", "l2"};
/// What lies below each link in the container: a name that meets the user's file through a link to
/// its own folder or to a parent, names that come back into the output folder from its parent, and
/// a folder marker.
const std::vector<std::string> kBelowLink = {"mine.txt",    "a/mine.txt", "out/a/mine.txt",
                                             "deep/n2.txt", "sub/",       "back/mine.txt"};
/// Objects beside the links; "a/knew/n.txt" makes the folder a link of Lead::Made leads to.
const std::vector<std::string> kBeside = {"a/k.txt", "a/knew/n.txt", "b/x.txt"};
/// The user's files, by path below the output folder: none of them is an object's name but
/// "a/k.txt".
const std::vector<std::string> kUsers = {"a/mine.txt", "b/mine.txt", "mine.txt", "a/k.txt"};

struct Link {
  std::string at;  // below the output folder
  Lead lead = Lead::Itself;
};

struct Case {
  std::vector<Link> links;
  std::vector<std::string> container;
  std::optional<std::string> prefix;
  bool output_link = false;  // the output folder is a link to "real/"
  bool delete_ = false;
  bool trash = false;
  /// "b/x.txt" is the user's link to a file: outside the output folder, or to "b/mine.txt".
  std::optional<bool> file_link_outside;
  /// Another process swaps "a" for a link to "swap-ext/", which holds files of the user's names in
  /// "a", between the first run's decision and its changes; and swaps it back after the run.
  bool swap = false;

  std::string text() const {
    std::string out;
    for (const Link& link : links) out += fmt::format("{} leads {}; ", link.at, static_cast<int>(link.lead));
    return out +
           fmt::format("container {}; prefix {}; output link {}; delete {}; trash {}; file link {}; swap {}",
                       fmt::join(container, " "), prefix.value_or("-"), output_link, delete_, trash,
                       file_link_outside ? (*file_link_outside ? "outside" : "inside") : "-", swap);
  }
  bool asks(std::string_view name) const { return name.starts_with(prefix.value_or("")); }

  /// The folder the test works in's path of `below`, a path below the output folder.
  std::string real(std::string_view below) const {
    return (output_link ? "real/" : "out/") + std::string(below);
  }

  /// Where the link at `at` leads, as a path in the test's folder ("" is the test's folder itself),
  /// and whether a folder is there before the run (or made by the run's own objects).
  std::pair<std::string, bool> destination(const Link& link) const {
    const std::string folder = fs::path(link.at).parent_path().generic_string();
    const auto inside = [&](const std::string& below) {
      return real(below).substr(0, real(below).size() - (below.empty() ? 1 : 0));
    };
    const std::string flat = std::string(fs::path(link.at).filename().native());
    switch (link.lead) {
      case Lead::Itself:
      case Lead::Chain:
        return {inside(folder), true};
      case Lead::Parent:
        return {folder.empty() ? "" : inside(""), true};
      case Lead::Sibling:
        return {inside("b"), true};
      case Lead::Made:
        return {inside("a/knew"), true};
      case Lead::Outside:
        return {"outside-" + flat, true};
      case Lead::OutsideBack:
        return {"outside-back-" + flat, true};
      case Lead::Nowhere:
        break;
    }
    return {"nowhere-" + flat, false};
  }
};

/// The target text of the link at `link.at` below the output folder `out` (in the test's folder
/// `scratch`), making a chain's middle link and an outside folder as its lead needs.
std::string make_link(const fs::path& scratch, const fs::path& out, const Link& link) {
  const bool top = fs::path(link.at).parent_path().empty();
  const std::string name = fs::path(link.at).filename().native();
  switch (link.lead) {
    case Lead::Itself:
      return ".";
    case Lead::Parent:
      return "..";
    case Lead::Sibling:
      return top ? "b" : "../b";
    case Lead::Chain:
      fs::create_symlink(".", out / (link.at + "-c"));
      return name + "-c";
    case Lead::Made:
      return top ? "a/knew" : "knew";
    case Lead::Outside:
      fs::create_directories(scratch / ("outside-" + name));
      return (scratch / ("outside-" + name)).string();
    case Lead::OutsideBack:
      fs::create_directories(scratch / ("outside-back-" + name));
      fs::create_symlink(out / "a", scratch / ("outside-back-" + name) / "back");
      return (scratch / ("outside-back-" + name)).string();
    case Lead::Nowhere:
      break;
  }
  return (scratch / ("nowhere-" + name)).string();
}

class DownloadLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    utils::ui::printer::set_no_color(true);
    zembu::testing::test_home();
  }
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  void check(const Case& c) {
    SCOPED_TRACE(c.text());
    auto store = std::make_shared<MemoryDataApi>();
    for (const std::string& name : c.container)
      store->put("c", name, name.ends_with('/') ? "" : "remote:" + name);

    const zembu::testing::ScratchDir scratch("zembu-links");
    const fs::path root = scratch.path();
    fs::create_directories(root / c.real(""));
    if (c.output_link) fs::create_symlink(root / "real", root / "out");
    const fs::path out = root / "out";
    for (const std::string& path : kUsers) {
      fs::create_directories((out / path).parent_path());
      std::ofstream(out / path) << "mine:" << path;
    }
    for (const Link& link : c.links) fs::create_symlink(make_link(root, out, link), out / link.at);
    if (c.file_link_outside) {
      std::ofstream(root / "elsewhere.txt") << "the user's elsewhere";
      fs::create_symlink(*c.file_link_outside ? (root / "elsewhere.txt").string() : "mine.txt",
                         out / "b/x.txt");
    }
    if (c.swap)
      for (const std::string name : {"mine.txt", "k.txt", "knew/n.txt"}) {
        fs::create_directories((root / "swap-ext" / name).parent_path());
        std::ofstream(root / "swap-ext" / name) << "the user's swap-ext/" << name;
      }
    const Entries before = entries_below(root);

    // The model: each object the run asks for lands at a path of the test's folder, through the
    // links, or is refused naming the link in its way (one that leads back into the output folder,
    // or to nothing).
    Entries expected = before;
    std::map<std::string, std::string> refused;  // object → the link on its way, or the way to one
    std::set<std::string> landed;                // below the output folder, by the object's name
    for (const std::string& name : c.container) {
      if (!c.asks(name)) continue;
      landed.insert(name);
      const auto link =
          std::ranges::find_if(c.links, [&](const Link& l) { return name.starts_with(l.at + "/"); });
      if (link == c.links.end()) {
        expected[c.real(name)] = "remote:" + name;
        continue;
      }
      const auto [to, there] = c.destination(*link);
      const std::string rest = name.substr(link->at.size() + 1);
      // Out of the output folder, then back into it.
      if (link->lead == Lead::OutsideBack && rest.starts_with("back/")) {
        refused[name] = link->at;
        continue;
      }
      const fs::path lands = (fs::path(to) / rest).lexically_normal();
      const std::string folder = lands.parent_path().generic_string();
      // Inside the output folder by either of its names, when it is a link.
      const auto inside = [&](const std::string& top) {
        return folder == top || folder.starts_with(top + "/");
      };
      if (!there || inside("out") || inside("real")) {
        refused[name] = link->at;
      } else if (!name.ends_with('/')) {
        expected[lands.generic_string()] = "remote:" + name;
      }
    }
    // With --delete, the user's files in the place of the run that no object lands on by its name go
    // (when the place holds an object the run asks for), into the trash when there is one.
    std::vector<std::string> gone;
    if (c.delete_ && !landed.empty())
      for (const std::string& path : kUsers)
        if (c.asks(path) && !landed.contains(path)) {
          gone.push_back(before.at(c.real(path)));
          expected.erase(c.real(path));
        }

    const auto task_of = [&] {
      SyncTask task;
      task.container = "c";
      task.direction = SyncDirection::download(c.prefix);
      task.add_prefix = out.string() + "/";
      task.delete_ = c.delete_;
      task.workers = 2;
      if (c.trash && c.delete_) task.trash = (root / "trash").string();
      return task;
    };
    if (c.swap) {
      // Whatever the run decided, none of its changes reaches "swap-ext/": each lands in the folder
      // the decision saw, or fails naming the folder swapped.
      const Entries ext = entries_below(root / "swap-ext");
      const fs::path swapped = root / c.real("a");
      zembu::testing::with_events([&](const auto& worker) {
        ActionStream actions = task_of().action_receiver(DynamicDataApi(store), worker);
        std::vector<ActionStream::Item> decided;
        while (auto item = actions.recv()) decided.push_back(std::move(*item));
        fs::rename(swapped, root / "was-a");
        fs::create_directory_symlink(root / "swap-ext", swapped);
        for (ActionStream::Item& item : decided) {
          // Dropped once carried out: the downloads that wait for the deletions go on.
          const ActionStream::Item taken = std::move(item);
          if (!taken) continue;
          if (auto done = taken->exec(worker, DynamicDataApi(store), "c"); !done) {
            EXPECT_TRUE(done.error().text().contains("\"" + (out / "a").string() + "\""))
                << done.error().text();
          }
        }
        return 0;
      });
      EXPECT_EQ(entries_below(root / "swap-ext"), ext);
      fs::remove(swapped);
      fs::rename(root / "was-a", swapped);
    }

    // Once the world is as the user left it, a dry run tells what the run does, and the run does
    // it; a second run finds the mirror settled.
    Entries first;
    std::vector<std::string> first_failures;
    zembu::testing::Outcome dry;
    for (int run = -1; run < 2; ++run) {
      SyncTask task = task_of();
      task.dry_run = run < 0;
      const Entries before_run = entries_below(root);
      const auto outcome = zembu::testing::outcome_of(
          [&] { return std::move(task).run({}, DynamicDataApi(store), std::nullopt, true); });
      Entries after = entries_below(root);
      std::vector<std::string> failures = failure_lines(outcome.err);
      std::ranges::sort(failures);
      if (run < 0) {
        EXPECT_EQ(after, before_run);
        dry = outcome;
        continue;
      }
      if (run == 1) {
        // The mirror has settled: nothing changes, nothing is transferred or deleted, and the same
        // objects fail again.
        EXPECT_EQ(after, first);
        EXPECT_NE(outcome.out.find("Transferred 0\n"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("Deleted"), std::string::npos) << outcome.out;
        EXPECT_EQ(failures, first_failures);
        break;
      }
      std::vector<std::string> dry_failures = failure_lines(dry.err);
      std::ranges::sort(dry_failures);
      EXPECT_EQ(dry_failures, failures) << dry.err;
      EXPECT_EQ(dry.error, outcome.error);
      first = after;
      first_failures = failures;
      std::vector<std::string> trashed;
      std::erase_if(after, [&](const auto& entry) {
        if (!entry.first.starts_with("trash/")) return false;
        trashed.push_back(entry.second);
        return true;
      });
      std::ranges::sort(trashed);
      std::ranges::sort(gone);
      if (c.trash) {
        EXPECT_EQ(trashed, gone);
      }
      EXPECT_EQ(after, expected) << outcome.err;
      EXPECT_EQ(failures.size(), refused.size()) << outcome.err;
      for (const auto& [name, link] : refused) {
        const std::string named = (out / link).string();
        EXPECT_TRUE(std::ranges::any_of(failures,
                                        [&](const std::string& line) {
                                          return line.contains("Custom(\"\\\"" + named) &&
                                                 line.contains("is a link") && line.contains(name) &&
                                                 line.contains("move it away");
                                        }))
            << name << "\n"
            << outcome.err;
      }
    }
  }
};

TEST_F(DownloadLinks, ALinkBackIntoTheOutputFolderIsNeverWrittenThrough) {
  std::mt19937 random(66);
  for (int n = 0; n < 60; ++n) {
    Case c;
    for (const std::string& at : kLinkPlaces)
      if (random() % 4 != 0) c.links.push_back({at, kLeads[random() % std::size(kLeads)]});
    for (const std::string& name : kBeside)
      if (random() % 4 != 0) c.container.push_back(name);
    for (const Link& link : c.links)
      for (const std::string& below : kBelowLink)
        if (random() % 3 != 0) c.container.push_back(link.at + "/" + below);
    std::ranges::sort(c.container);
    if (random() % 3 == 0) c.prefix = "a/";
    c.output_link = random() % 3 == 0;
    c.delete_ = random() % 2 == 0;
    c.trash = random() % 2 == 0;
    if (random() % 4 == 0) c.file_link_outside = random() % 2 == 0;
    c.swap = random() % 4 == 0;
    check(c);
  }
}

TEST_F(DownloadLinks, AFolderSwappedBetweenTheDecisionAndAChangeNeverLeadsItElsewhere) {
  // The run decides; then, before its workers change anything, another process swaps "out/a" for
  // a link to the user's folder "ext/" (or for "ext/" itself) holding files of the same names.
  // Each change lands in the folder the decision saw or fails naming "out/a": "ext/" keeps all.
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    bool delete_ = false;
    bool trash = false;
    std::string changed;  // what the change asked for is, below the folder it lands in
  };
  const std::vector<Case> cases = {
      {"placing over a file", {"a/k.txt"}, false, false, "k.txt"},
      {"making a folder", {"a/new/n.txt"}, false, false, "new/n.txt"},
      {"deleting", {"a/k.txt"}, true, false, "s.txt"},
      {"moving to the trash", {"a/k.txt"}, true, true, "s.txt"},
  };
  for (const Case& c : cases)
    for (const bool link : {true, false}) {
      SCOPED_TRACE(c.name + (link ? ", swapped for a link" : ", swapped for another folder"));
      auto store = std::make_shared<MemoryDataApi>();
      for (const std::string& name : c.objects) store->put("c", name, "remote:" + name);
      const zembu::testing::ScratchDir scratch("zembu-swap");
      const fs::path root = scratch.path();
      const fs::path out = root / "out";
      for (const fs::path& folder : {out / "a", root / "ext"})
        for (const std::string file : {"k.txt", "s.txt", "new/n.txt"}) {
          fs::create_directories((folder / file).parent_path());
          std::ofstream(folder / file) << (folder.filename() == "ext" ? "ext:" : "mine:") << file;
        }
      // The object's folder is made by the run: it is not there before.
      if (c.changed == "new/n.txt") fs::remove_all(out / "a" / "new");

      SyncTask task;
      task.container = "c";
      task.direction = SyncDirection::download(std::string("a/"));
      task.add_prefix = out.string() + "/";
      task.delete_ = c.delete_;
      if (c.trash) task.trash = (root / "bin").string();
      std::vector<std::string> failures;
      zembu::testing::with_events([&](const auto& worker) {
        ActionStream actions = task.action_receiver(DynamicDataApi(store), worker);
        std::vector<Action> decided;
        while (auto item = actions.recv()) {
          EXPECT_TRUE(item->has_value()) << item->error().text();
          if (*item) decided.push_back(std::move(**item));
        }
        const Entries ext = entries_below(root / "ext");
        fs::rename(out / "a", root / "was-a");
        if (link)
          fs::create_directory_symlink(root / "ext", out / "a");
        else
          fs::rename(root / "ext", out / "a");
        for (const Action& action : decided)
          if (auto done = action.exec(worker, DynamicDataApi(store), "c"); !done)
            failures.push_back(done.error().text());
        if (!link) fs::rename(out / "a", root / "ext");
        EXPECT_EQ(entries_below(root / "ext"), ext);
        return 0;
      });
      // The change landed in the folder the decision saw, or failed naming the folder.
      const Entries seen = entries_below(root / "was-a");
      const bool landed = c.delete_ ? !seen.contains(c.changed)
                                    : seen.contains(c.changed) && seen.at(c.changed).starts_with("remote:");
      EXPECT_TRUE(landed || !failures.empty());
      for (const std::string& failure : failures)
        EXPECT_TRUE(failure.contains("\"" + (out / "a").string() + "\"")) << failure;
      if (c.trash) {
        EXPECT_EQ(zembu::testing::files_below(root / "bin").size(), landed ? 1u : 0u);
      }
    }
}

TEST_F(DownloadLinks, ADryRunFailsWhatTheRunFailsWithTheSameLinesAndEnds) {
  // Each refusal of a download, first as a dry run, then as the run: the dry run changes nothing,
  // lists the same failure lines and ends with the same error; the run refuses the same.
  struct Case {
    std::string name;
    std::vector<std::string> objects;
    std::function<void(const fs::path& out)> make;
    std::vector<std::string> options;  // "delete", "trash"
  };
  const auto file = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "mine";
  };
  const std::vector<Case> cases = {
      {"below a link back into the output folder",
       {"a/back/x.txt", "a/k.txt"},
       [&](const fs::path& out) {
         file(out / "a" / "mine.txt");
         fs::create_directory_symlink(".", out / "a" / "back");
       },
       {}},
      {"below a link back in, with --delete",
       {"a/back/x.txt", "a/k.txt"},
       [&](const fs::path& out) {
         file(out / "a" / "mine.txt");
         fs::create_directory_symlink("..", out / "a" / "back");
       },
       {"delete"}},
      {"below a link to nothing",
       {"a/gone/x.txt"},
       [&](const fs::path& out) { fs::create_directory_symlink("nowhere", out / "a" / "gone"); },
       {}},
      {"below the user's file, without --delete",
       {"a/x.txt/y.txt", "a/k.txt"},
       [&](const fs::path& out) { file(out / "a" / "x.txt"); },
       {}},
      {"below the user's FIFO, with --delete",
       {"a/p/y.txt", "a/k.txt"},
       [&](const fs::path& out) { ASSERT_EQ(::mkfifo((out / "a" / "p").c_str(), 0600), 0); },
       {"delete"}},
      {"the user's folder at an object's path",
       {"a/d", "a/k.txt"},
       [&](const fs::path& out) { file(out / "a" / "d" / "inner.txt"); },
       {"delete", "trash"}},
      {"the user's file at a folder marker's path",
       {"a/m/", "a/k.txt"},
       [&](const fs::path& out) { file(out / "a" / "m"); },
       {"delete"}},
      {"a name that leaves the output folder", {"a/../../up.txt", "a/k.txt"}, [](const fs::path&) {}, {}},
      {"a file link at an object's own path is replaced, no refusal",
       {"a/l.txt"},
       [&](const fs::path& out) {
         file(out.parent_path() / "elsewhere.txt");
         fs::create_symlink(out.parent_path() / "elsewhere.txt", out / "a" / "l.txt");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = std::make_shared<MemoryDataApi>();
    for (const std::string& name : c.objects)
      store->put("c", name, name.ends_with('/') ? "" : "remote:" + name);
    const zembu::testing::ScratchDir scratch("zembu-dry");
    const fs::path out = scratch.path() / "out";
    fs::create_directories(out / "a");
    c.make(out);
    std::vector<zembu::testing::Outcome> outcomes;
    for (const bool dry : {true, false}) {
      const Entries before = entries_below(scratch.path());
      SyncTask task;
      task.container = "c";
      task.direction = SyncDirection::download(std::string("a/"));
      task.add_prefix = out.string() + "/";
      task.dry_run = dry;
      task.workers = 2;
      task.delete_ = std::ranges::find(c.options, "delete") != c.options.end();
      if (std::ranges::find(c.options, "trash") != c.options.end())
        task.trash = (scratch.path() / "bin").string();
      outcomes.push_back(zembu::testing::outcome_of(
          [&] { return std::move(task).run({}, DynamicDataApi(store), std::nullopt, true); }));
      if (dry) {
        EXPECT_EQ(entries_below(scratch.path()), before);
      }
    }
    std::vector<std::string> dry = failure_lines(outcomes[0].err);
    std::vector<std::string> run = failure_lines(outcomes[1].err);
    std::ranges::sort(dry);
    std::ranges::sort(run);
    EXPECT_EQ(dry, run) << outcomes[0].err << "\n----\n" << outcomes[1].err;
    EXPECT_EQ(outcomes[0].error, outcomes[1].error);
    EXPECT_EQ(run.empty(), c.name.ends_with("no refusal")) << outcomes[1].err;
  }
}

}  // namespace
}  // namespace zembu::transfer::sync_task
