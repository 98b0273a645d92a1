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

#include <algorithm>
#include <data_testing/memory_data_api.hpp>
#include <filesystem>
#include <fstream>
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
enum class Lead { Itself, Parent, Sibling, Chain, Made, Outside, Nowhere };
constexpr Lead kLeads[] = {Lead::Itself, Lead::Parent,  Lead::Sibling, Lead::Chain,
                           Lead::Made,   Lead::Outside, Lead::Nowhere};

/// The places of the links below the output folder.
const std::vector<std::string> kLinkPlaces = {"a/l0", "a/l1", "l2"};
/// What lies below each link in the container: a name that meets the user's file through a link to
/// its own folder or to a parent, names that come back into the output folder from its parent, and
/// a folder marker.
const std::vector<std::string> kBelowLink = {"mine.txt", "a/mine.txt", "out/a/mine.txt", "deep/n2.txt",
                                             "sub/"};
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

  std::string text() const {
    std::string out;
    for (const Link& link : links) out += fmt::format("{} leads {}; ", link.at, static_cast<int>(link.lead));
    return out + fmt::format("container {}; prefix {}; output link {}; delete {}; trash {}",
                             fmt::join(container, " "), prefix.value_or("-"), output_link, delete_, trash);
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
      const fs::path lands = (fs::path(to) / name.substr(link->at.size() + 1)).lexically_normal();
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

    Entries first;
    std::vector<std::string> first_failures;
    for (int run = 0; run < 2; ++run) {
      SyncTask task;
      task.container = "c";
      task.direction = SyncDirection::download(c.prefix);
      task.add_prefix = out.string() + "/";
      task.delete_ = c.delete_;
      task.workers = 2;
      if (c.trash && c.delete_) task.trash = (root / "trash").string();
      const auto outcome = zembu::testing::outcome_of(
          [&] { return std::move(task).run({}, DynamicDataApi(store), std::nullopt, true); });
      Entries after = entries_below(root);
      std::vector<std::string> failures = failure_lines(outcome.err);
      std::ranges::sort(failures);
      if (run == 1) {
        // The mirror has settled: nothing changes, nothing is transferred or deleted, and the same
        // objects fail again.
        EXPECT_EQ(after, first);
        EXPECT_NE(outcome.out.find("Transferred 0\n"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.out.find("Deleted"), std::string::npos) << outcome.out;
        EXPECT_EQ(failures, first_failures);
        break;
      }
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
    check(c);
  }
}

}  // namespace
}  // namespace zembu::transfer::sync_task
