// The local walk of a transfer: which files of a tree take part, in which order, and what becomes
// of the parts it cannot read. Which files the ignore files leave out is checked against git's own
// reading of the same files (`git check-ignore --no-index` on a copy with each ignore file named
// .gitignore); the global file's anchoring, which git has no counterpart of, is checked by hand.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <zembu/transfer/ignore.hpp>
#include <zembu/transfer/walk.hpp>
#include <zembu_testing/log_capture.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu::transfer::listing {
namespace {

namespace fs = std::filesystem;
namespace task = zembu_common::utils::task;
using zembu::testing::ScopedEnv;

constexpr std::string_view kError = "error: ";

/// The files of a tree, by path below its root: a path ending in "/" is an empty folder.
using Tree = std::vector<std::pair<std::string, std::string>>;

/// The items of a walk: each path, or "error: " and the error's text.
std::vector<std::string> walk(const std::string& root, const std::string& global = "",
                              const std::optional<std::string>& within = std::nullopt, bool exact = false) {
  auto [sender, receiver] = task::unbounded_channel<LocalFileItem>();
  list_local_files(root, global, sender, within, exact);
  { auto done = std::move(sender); }
  std::vector<std::string> items;
  while (auto item = receiver.recv())
    items.push_back(*item ? **item : std::string(kError) + item->error().text());
  return items;
}

/// `items` with `prefix` taken off the front of each path.
std::vector<std::string> below(std::vector<std::string> items, std::string_view prefix) {
  for (std::string& item : items)
    if (item.starts_with(prefix)) item.erase(0, prefix.size());
  return items;
}

class WalkTest : public zembu::testing::TempFolderTest {
 protected:
  /// The folder `name` of the test folder, holding `tree`.
  fs::path make_tree(const std::string& name, const Tree& tree) {
    const fs::path top = root_ / name;
    fs::create_directories(top);
    for (const auto& [path, content] : tree) {
      if (path.ends_with('/')) {
        fs::create_directories(top / path);
        continue;
      }
      fs::create_directories((top / path).parent_path());
      std::ofstream(top / path, std::ios::binary) << content;
    }
    return top;
  }

  /// The files of `top` that git would not ignore, read from a copy whose ignore files are named
  /// .gitignore, as paths below `top` in byte order; `global` is git's excludes file.
  std::vector<std::string> kept_by_git(const fs::path& top, const std::string& global) {
    const fs::path copy = root_ / "git-copy";
    fs::copy(top, copy, fs::copy_options::recursive);
    std::vector<std::string> files, folders;
    for (auto it = fs::recursive_directory_iterator(copy); it != fs::recursive_directory_iterator(); ++it) {
      fs::path path = it->path();
      if (path.filename() == ".zembuignore") {
        fs::rename(path, path.parent_path() / ".gitignore");
        path = path.parent_path() / ".gitignore";
      }
      (it->is_directory() ? folders : files).push_back(fs::relative(path, copy).string());
    }
    const fs::path home = root_ / "git-home";
    fs::create_directories(home);
    ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1"), no_global("GIT_CONFIG_GLOBAL", "/dev/null"),
        no_home("HOME", home.string()), no_xdg("XDG_CONFIG_HOME", home.string());
    EXPECT_TRUE(run({"/usr/bin/git", "init", "-q", copy.string()}));
    const fs::path excludes = root_ / "git-excludes";
    std::ofstream(excludes) << global;
    std::vector<std::string> argv{
        "/usr/bin/git", "-C",         copy.string(), "-c", "core.excludesFile=" + excludes.string(),
        "check-ignore", "--no-index", "--"};
    argv.insert(argv.end(), files.begin(), files.end());
    argv.insert(argv.end(), folders.begin(), folders.end());
    const auto answer = run(argv, {0, 1});  // 1: nothing ignored
    EXPECT_TRUE(answer) << "git check-ignore failed";
    const std::string printed = answer.value_or("");
    std::set<std::string> ignored;
    // One path a line: none of the trees' names needs quoting.
    for (std::string_view rest = printed; !rest.empty();) {
      const auto end = rest.find('\n');
      ignored.emplace(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // A file is listed unless it, or a folder it is in, is ignored: an ignored folder is not entered.
    std::vector<std::string> kept;
    for (const std::string& file : files) {
      bool left_out = ignored.contains(file);
      for (auto slash = file.find('/'); !left_out && slash != std::string::npos;
           slash = file.find('/', slash + 1))
        left_out = ignored.contains(file.substr(0, slash));
      if (left_out) continue;
      std::string name = fs::path(file).filename() == ".gitignore"
                             ? (fs::path(file).parent_path() / ".zembuignore").string()
                             : file;
      kept.push_back(std::move(name));
    }
    std::ranges::sort(kept);
    fs::remove_all(copy);
    return kept;
  }
};

struct IgnoreCase {
  std::string_view name;
  Tree tree;
  std::string global = "";
};

// Each tree walked with its ignore files gives what git keeps of the same tree.
TEST_F(WalkTest, IgnoreFilesLeaveOutWhatGitLeavesOut) {
  const std::vector<IgnoreCase> cases{
      {"a pattern without a slash matches at any depth; a nearer file re-includes",
       {{".zembuignore", "*.log\n"},
        {"a.log", ""},
        {"x.txt", ""},
        {"sub/b.log", ""},
        {"sub/keep.log", ""},
        {"sub/.zembuignore", "!keep.log\n"},
        {"sub/deep/keep.log", ""}}},
      {"an excluded folder is not entered, whatever a later line says of its files",
       {{".zembuignore", "build/\n!build/keep.txt\n"},
        {"build/keep.txt", ""},
        {"build/x", ""},
        {"buildfile", ""},
        {"sub/build", "a file, not a folder"},
        {"sub/build2/x", ""}}},
      {"a slash at the start or in the middle anchors to the file's folder",
       {{".zembuignore", "/top.txt\nsub/*.c\n"},
        {"top.txt", ""},
        {"sub/top.txt", ""},
        {"sub/a.c", ""},
        {"sub/deeper/a.c", ""},
        {"x/sub/a.c", ""},
        {"x/.zembuignore", "/a.c\n"},
        {"x/a.c", ""},
        {"x/y/a.c", ""}}},
      {"double stars",
       {{".zembuignore", "**/cache\nlogs/**\na/**/z\nm**n\n"},
        {"cache/f", ""},
        {"x/cache/f", ""},
        {"logs/a/b", ""},
        {"logs.txt", ""},
        {"a/z", ""},
        {"a/b/z", ""},
        {"a/b/c/z", ""},
        {"ab/z", ""},
        {"mxn", ""},
        {"m/n", ""}}},
      {"classes, escapes, case and blanks",
       {{".zembuignore",
         "[abc].txt\n[!x]?.md\n\\#hash\n\\!bang\nsp\\ \ntrail   \n[[:digit:]]*.bin\n"
         "*.LOG\n[a-c-e]z\n[]]q\n"},
        {"a.txt", ""},
        {"d.txt", ""},
        {"xy.md", ""},
        {"zy.md", ""},
        {"#hash", ""},
        {"!bang", ""},
        {"sp ", ""},
        {"trail", ""},
        {"1.bin", ""},
        {"a.bin", ""},
        {"A.log", ""},
        {"a.LOG", ""},
        {"bz", ""},
        {"-z", ""},
        {"dz", ""},
        {"]q", ""}}},
      {"the nearest file with a matching line decides",
       {{".zembuignore", "*.tmp\n!b.tmp\n"},
        {"a.tmp", ""},
        {"b.tmp", ""},
        {"sub/.zembuignore", "!a.tmp\nb.tmp\n"},
        {"sub/a.tmp", ""},
        {"sub/b.tmp", ""},
        {"sub/c.tmp", ""},
        {"sub/deep/a.tmp", ""},
        {"sub/deep/c.tmp", ""}}},
      {"comments, carriage returns and lines that are not patterns",
       {{".zembuignore", "# a.txt\r\nb.txt\r\n\r\n[oops\nc\\\n[[:nope:]]\nd.txt\n"},
        {"a.txt", ""},
        {"b.txt", ""},
        {"[oops", ""},
        {"d.txt", ""},
        {"e.txt", ""}}},
      {"the global file's lines apply only where no ignore file of the tree matches",
       {{".zembuignore", "!a.tmp\n"},
        {"a.tmp", ""},
        {"b.tmp", ""},
        {"sub/c.tmp", ""},
        {"out/x", ""},
        {"y", ""}},
       "*.tmp\nout/\n"},
      {"ignore files and hidden entries are files like any other",
       {{".zembuignore", "/.*ignore\n"},
        {".env", ""},
        {".hidden/x", ""},
        {"sub/.zembuignore", "x\n"},
        {"sub/x", ""}}},
  };
  for (const IgnoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = make_tree("tree", c.tree);
    const fs::path global = root_ / "global-ignore";
    std::ofstream(global) << c.global;
    const std::string prefix = top.string() + "/";
    EXPECT_EQ(below(walk(top.string(), global.string()), prefix), kept_by_git(top, c.global));
    fs::remove_all(top);
  }
}

// The stream is in byte order of the whole paths: a file "model.pt" before the folder "model"
// (whose "/" sorts after "."), and "a b" < "a-b" < "a.txt" < "a/x".
TEST_F(WalkTest, PathsComeInByteOrderOfTheWholePath) {
  const fs::path top = make_tree("data", {{"model/x", ""},
                                          {"model.pt", ""},
                                          {"a/x", ""},
                                          {"a.txt", ""},
                                          {"a-b", ""},
                                          {"a b", ""},
                                          {"b", ""},
                                          {"B", ""},
                                          {"\xc3\xa9", ""},
                                          {"empty/", ""},
                                          {"z/y/", ""}});
  const std::vector<std::string> expected{"B", "a b",      "a-b",     "a.txt",   "a/x",
                                          "b", "model.pt", "model/x", "\xc3\xa9"};
  const std::string root = top.string() + "/";  // a final separator is not doubled
  const auto items = walk(root);
  EXPECT_EQ(below(items, root), expected);
  EXPECT_TRUE(std::ranges::is_sorted(items));
}

struct RootCase {
  std::string_view name;
  std::string root;  // below the test folder, which is the working folder
  std::vector<std::string> expected;
};

// What the walk gives for roots of every kind, the path texts kept as the root was written.
TEST_F(WalkTest, TheRootIsKeptAsWrittenAndMayBeAFileOrALink) {
  make_tree("data", {{"f", ""}, {"sub/g", ""}, {"empty/", ""}});
  fs::create_directory_symlink(root_ / "data", root_ / "link");
  fs::create_symlink(root_ / "data" / "f", root_ / "file-link");
  const fs::path saved = fs::current_path();
  fs::current_path(root_);
  const std::vector<RootCase> cases{
      {"relative", "data", {"data/f", "data/sub/g"}},
      {"with ./ and a final /", "./data/", {"./data/f", "./data/sub/g"}},
      {"a link to a folder is walked", "link", {"link/f", "link/sub/g"}},
      {"a regular file is itself", "data/f", {"data/f"}},
      {"a link to a file is the file", "file-link", {"file-link"}},
      {"an empty folder", "data/empty", {}},
      {"missing", "nothing", {"error: no such file or folder: nothing"}},
      {"a lone dash is a name like any other", "-", {"error: no such file or folder: -"}},
      {"below a file", "data/f/g", {"error: no such file or folder: data/f/g"}},
  };
  for (const RootCase& c : cases) EXPECT_EQ(walk(c.root), c.expected) << c.name;
  fs::current_path(saved);
}

// Links below the root are neither listed nor followed, whatever they lead to; the files they
// lead to are listed under their own paths when they lie in the tree.
TEST_F(WalkTest, LinksBelowTheRootAreLeftOut) {
  const fs::path top = make_tree("data", {{"real/f", ""}, {"g", ""}});
  make_tree("outside", {{"h", ""}});
  fs::create_directory_symlink(top / "real", top / "a-dir-link");
  fs::create_symlink(top / "g", top / "a-file-link");
  fs::create_directory_symlink(root_ / "outside", top / "out");
  fs::create_symlink(top / "missing", top / "dangling");
  const std::string root = top.string();
  EXPECT_EQ(below(walk(root), root + "/"), (std::vector<std::string>{"g", "real/f"}));
}

// A download's unfinished file (being written, or left behind by a killed program) carries the
// program's mark, which names it, and is never uploaded. A file merely named like one is the
// user's, and so is one whose mark names another file (renamed since) or that has no partial
// file's name (a mark that could not be taken off), and names that only look alike.
TEST_F(WalkTest, PartialFilesOfDownloadsAreLeftOutByTheirMark) {
  const fs::path top = make_tree("data", {{".a.bin.zembu-part-Xy12Z9", "part"},
                                          {"sub/.b.zembu-part-000000", "part"},
                                          {".c.zembu-part-Q1W2E3", "the user's, without a mark"},
                                          {".d.zembu-part-R2D2C3", "renamed"},
                                          {".a.bin.zembu-part-Xy12Z", "five"},
                                          {".a.bin.zembu-part-Xy12Z9a", "seven"},
                                          {"a.zembu-part-Xy12Z9", "no dot"},
                                          {".zembu-part-Xy12Z9", "no name"},
                                          {"a.bin", "placed"}});
  const std::vector<std::pair<std::string, std::string>> marks = {
      {".a.bin.zembu-part-Xy12Z9", ".a.bin.zembu-part-Xy12Z9"},
      {"sub/.b.zembu-part-000000", ".b.zembu-part-000000"},
      {".d.zembu-part-R2D2C3", ".d.zembu-part-OLD000"},
      {"a.bin", "a.bin"}};
  for (const auto& [path, mark] : marks)
    ASSERT_EQ(::setxattr((top / path).c_str(), "user.zembu.partial", mark.data(), mark.size(), 0), 0) << path;
  const std::string root = top.string();
  EXPECT_EQ(below(walk(root), root + "/"),
            (std::vector<std::string>{".a.bin.zembu-part-Xy12Z", ".a.bin.zembu-part-Xy12Z9a",
                                      ".c.zembu-part-Q1W2E3", ".d.zembu-part-R2D2C3", ".zembu-part-Xy12Z9",
                                      "a.bin", "a.zembu-part-Xy12Z9"}));
}

// A name that is not UTF-8 cannot become an object name: an error item at its place, the walk
// going on; an ignore line that matches it leaves it out like any other.
TEST_F(WalkTest, ANameThatIsNotUtf8IsAnErrorItemUnlessIgnored) {
  const fs::path top = make_tree("data", {{"a", ""}, {"bad\xff", ""}, {"bad\xfe/x", ""}, {"c", ""}});
  const std::string root = top.string();
  const auto items = below(walk(root), root + "/");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], "a");
  for (const std::string& item : {items[1], items[2]}) {
    EXPECT_TRUE(item.starts_with("error: Local file error: file path not handled: ")) << item;
    EXPECT_NE(item.find("bad\\x"), std::string::npos) << item;
  }
  EXPECT_EQ(items[3], "c");

  std::ofstream(top / ".zembuignore") << "bad*\n";
  EXPECT_EQ(below(walk(root), root + "/"), (std::vector<std::string>{".zembuignore", "a", "c"}));
}

/// The walk of `root` by a user that its locked folders keep out: this one unless it is the
/// superuser, whom permissions do not stop, else the user "nobody" in a child process.
std::vector<std::string> walk_unprivileged(const std::string& root,
                                           const std::optional<std::string>& within = std::nullopt,
                                           bool exact = false) {
  if (::geteuid() != 0) return walk(root, "", within, exact);
  int out[2];
  if (::pipe(out) != 0) return {"pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string joined;
    for (const std::string& item : walk(root, "", within, exact)) joined += item + '\0';
    const bool written = ::write(out[1], joined.data(), joined.size()) == static_cast<ssize_t>(joined.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(out[1]);
  std::string joined;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    joined.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"the unprivileged walk failed"};
  std::vector<std::string> items;
  for (std::size_t start = 0, end; (end = joined.find('\0', start)) != std::string::npos; start = end + 1)
    items.push_back(joined.substr(start, end - start));
  return items;
}

// A folder that cannot be read is one error item, with the system's reason and number, at its
// place; its siblings after it are still listed.
TEST_F(WalkTest, AnUnreadableFolderIsAnErrorItemAndTheWalkGoesOn) {
  const fs::path top = make_tree("data", {{"a", ""}, {"locked/x", ""}, {"z", ""}});
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(top / "locked", fs::perms::none);
  const std::string root = top.string();
  const std::string locked = root + "/locked";
  EXPECT_EQ(walk_unprivileged(root),
            (std::vector<std::string>{root + "/a",
                                      std::string(kError) + locked + ": IO error for operation on " + locked +
                                          ": Permission denied (os error 13)",
                                      root + "/z"}));
  fs::permissions(top / "locked", fs::perms::owner_all);
}

// A walk within a place below its root lists the files whose paths begin with it (or, exact, the
// one file of that path), in the same order, under the ignore files of the folders on the way, and
// reads nothing else: an unreadable folder elsewhere is not reported, and no place outside the root
// is reached.
TEST_F(WalkTest, AWalkWithinAPlaceListsOnlyItsFilesAndReadsNothingElse) {
  const fs::path top = make_tree("data", {{".zembuignore", "a/ignored\n"},
                                          {"a/1", ""},
                                          {"a/b/2", ""},
                                          {"a/ignored", ""},
                                          {"a.txt", ""},
                                          {"a-b/x", ""},
                                          {"ab", ""},
                                          {"b/keep", ""},
                                          {"locked/x", ""},
                                          {"top", ""}});
  make_tree("next", {{"x", ""}});
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(top / "locked", fs::perms::none);
  const std::string root = top.string() + "/";
  struct Case {
    std::string within;  // below the root
    std::vector<std::string> expected;
    bool exact = false;
  };
  const std::vector<Case> cases{
      {"a/", {"a/1", "a/b/2"}},
      {"a", {}, true},
      {"a.txt", {"a.txt"}, true},
      {"a/b/2", {"a/b/2"}, true},
      {"a/b", {}, true},
      {"a/ignored", {}, true},
      {"a", {"a-b/x", "a.txt", "a/1", "a/b/2", "ab"}},
      {"a/b/2", {"a/b/2"}},
      {"a/1/", {}},
      {"", {".zembuignore", "a-b/x", "a.txt", "a/1", "a/b/2", "ab", "b/keep", "locked", "top"}},
      {"../next/", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> items = below(walk_unprivileged(root, root + c.within, c.exact), root);
    // The whole tree reaches the locked folder: its error is named by its path alone here.
    for (std::string& item : items)
      if (item.starts_with(kError)) item = "locked";
    EXPECT_EQ(items, c.expected) << c.within;
  }
  fs::permissions(top / "locked", fs::perms::owner_all);
}

struct GlobalCase {
  std::string_view name;
  std::string root;
  std::string global;
  std::vector<std::string> expected;
};

// The global file has no folder of its own: an anchored line is matched against the whole path
// as the walk writes it (one leading "./" taken off), so it depends on how the root was written;
// a line without a slash matches a name at any depth.
TEST_F(WalkTest, GlobalLinesAreAnchoredToThePathAsTheRootWasWritten) {
  make_tree("work/data", {{"a.tmp", ""}, {"x/a.tmp", ""}, {"sub/b", ""}, {"x/sub/c", ""}});
  const fs::path saved = fs::current_path();
  fs::current_path(root_ / "work");
  const std::string absolute = (root_ / "work" / "data").string();
  const std::vector<GlobalCase> cases{
      {"root as a name", "data", "data/*.tmp\n", {"data/sub/b", "data/x/a.tmp", "data/x/sub/c"}},
      {"a leading ./ is taken off",
       "./data",
       "data/*.tmp\n",
       {"./data/sub/b", "./data/x/a.tmp", "./data/x/sub/c"}},
      {"a leading / anchors all the same",
       "data/",
       "/data/*.tmp\n",
       {"data/sub/b", "data/x/a.tmp", "data/x/sub/c"}},
      {"the working folder", ".", "data/x/*\n", {"./data/a.tmp", "./data/sub/b"}},
      {"an absolute root does not match a relative line",
       absolute,
       "data/*.tmp\n",
       {absolute + "/a.tmp", absolute + "/sub/b", absolute + "/x/a.tmp", absolute + "/x/sub/c"}},
      {"no slash: any depth", "data", "sub/\n", {"data/a.tmp", "data/x/a.tmp"}},
  };
  for (const GlobalCase& c : cases) {
    std::ofstream(root_ / "global") << c.global;
    EXPECT_EQ(walk(c.root, (root_ / "global").string()), c.expected) << c.name;
  }
  fs::current_path(saved);
}

// A line of the global file that is not a pattern is a warning naming the file, the line and the
// pattern; its other lines still apply. A folder in its place cannot be read: it applies nothing,
// and says so.
TEST_F(WalkTest, ABadGlobalLineIsAWarningAndTheOthersApply) {
  const fs::path top = make_tree("data", {{"a.tmp", ""}, {"b", ""}});
  const std::string root = top.string();
  const fs::path global = root_ / "global";
  std::ofstream(global) << "# fine\n[oops\n*.tmp\n";
  zembu::testing::CapturedLog log({.max_level = zembu_common::log::Level::Warn});
  EXPECT_EQ(walk(root, global.string()), std::vector<std::string>{root + "/b"});
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(global.string() + ": line 2: invalid pattern \"[oops\": unclosed character class"),
            std::string::npos)
      << lines[0];

  fs::remove(global);
  fs::create_directory(global);
  EXPECT_EQ(walk(root, global.string()), (std::vector<std::string>{root + "/a.tmp", root + "/b"}));
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_NE(log.lines()[1].find(global.string() + ": the ignore file could not be read: Is a directory"),
            std::string::npos)
      << log.lines()[1];
}

// An ignore file is read through a link; one that is there but cannot be read (a dangling link,
// a folder, a FIFO, which is not waited on) leaves out nothing and goes to the report, once, with
// the folder it applies to.
TEST_F(WalkTest, IgnoreFilesAreReadThroughLinksAndUnreadableOnesAreReported) {
  const fs::path top = make_tree(
      "data", {{"patterns", "*.tmp\n"}, {"a/x.tmp", ""}, {"b/x.tmp", ""}, {"c/x.tmp", ""}, {"d/x.tmp", ""}});
  fs::create_symlink("../patterns", top / "a" / ".zembuignore");
  fs::create_symlink("../none", top / "b" / ".zembuignore");
  fs::create_directory(top / "c" / ".zembuignore");
  ASSERT_EQ(::mkfifo((top / "d" / ".zembuignore").c_str(), 0644), 0);
  const std::string root = top.string();
  ListingReport report;
  auto [sender, receiver] = task::unbounded_channel<LocalFileItem>();
  list_local_files(root, "", sender, std::nullopt, false, &report);
  { auto done = std::move(sender); }
  std::vector<std::string> items;
  while (auto item = receiver.recv()) items.push_back(**item);
  EXPECT_EQ(below(items, root + "/"),
            (std::vector<std::string>{"b/x.tmp", "c/x.tmp", "d/x.tmp", "patterns"}));
  const std::vector<UnreadableIgnoreFile> expected = {
      {root + "/b/", root + "/b/.zembuignore", "No such file or directory"},
      {root + "/c/", root + "/c/.zembuignore", "Is a directory"},
      {root + "/d/", root + "/d/.zembuignore", "it would wait for input"},
  };
  EXPECT_EQ(report.files(), expected);
  EXPECT_TRUE(report.covers(root + "/c/x.tmp"));
  EXPECT_FALSE(report.covers(root + "/a/x.tmp"));

  // The rules of the same tree, for paths whether or not anything is there.
  ListingReport again;
  IgnoreRules rules(root, "", &again);
  EXPECT_TRUE(rules.excludes("a/x.tmp"));
  EXPECT_TRUE(rules.excludes("a/gone.tmp"));
  EXPECT_FALSE(rules.excludes("a/x.txt"));
  EXPECT_FALSE(rules.excludes("b/x.tmp"));
  EXPECT_EQ(again.files(), std::vector<UnreadableIgnoreFile>{expected.front()});
}

// The walk on its own thread gives the same stream; a reader that stops early lets it end.
TEST_F(WalkTest, AStreamDroppedEarlyStopsItsWalk) {
  Tree tree;
  for (int i = 0; i < 300; ++i) tree.emplace_back("f" + std::to_string(1000 + i), "");
  const fs::path top = make_tree("data", tree);
  {
    auto stream = list_local_files_alphabetic_order_recursively(top.string(), "");
    std::vector<std::string> items;
    while (auto item = stream.recv()) items.push_back(item->value());
    EXPECT_EQ(items, walk(top.string()));
  }
  auto stream = list_local_files_alphabetic_order_recursively(top.string(), "");
  EXPECT_EQ(stream.recv()->value(), top.string() + "/f1000");
  // Dropping the stream joins the walk, which must see its reader gone rather than wait for room.
}

struct InvalidCase {
  std::string_view pattern;
  std::string_view reason;
};

TEST(IgnorePattern, LinesThatCannotMatchAreNamedWithTheirReason) {
  const std::vector<InvalidCase> cases{
      {"[abc", "unclosed character class"},
      {"[[:alpha:]", "unclosed character class"},
      {"a\\", "dangling escape"},
      {"[a\\", "dangling escape"},
      {"[[:nope:]]", "unknown character class name"},
      {"[]]", ""},
      {"[!]]", ""},
      {"[[:x]", ""},
      {"a\\[b", ""},
  };
  for (const InvalidCase& c : cases) EXPECT_EQ(ignore::invalid_reason(c.pattern), c.reason) << c.pattern;
  const auto file = ignore::IgnoreFile::parse("ok\n[bad\n\n!x\\\n");
  EXPECT_EQ(file.problems(), (std::vector<ignore::LineProblem>{{2, "[bad", "unclosed character class"},
                                                               {4, "!x\\", "dangling escape"}}));
}

// A pattern of several stars is matched keeping what it found on the way: the answer is the one
// the plain backtracking gives, over drawn patterns of stars, double stars, classes and escapes
// against drawn paths, and a pattern that made the backtracking run for seconds (many "**"
// components against a path of many folders) is answered at once.
TEST(IgnorePattern, KeepingWhatAStarFoundChangesNoAnswer) {
  const std::vector<std::string_view> pieces{"a",   "b", "/",    "*",    "*/",  "**", "**/",
                                             "/**", "?", "[ab]", "[!a]", "\\*", "\\"};
  const std::string_view letters = "ab//*";
  std::mt19937 random(20261218);
  std::size_t matched = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string pattern, text;
    for (std::size_t n = random() % 10; n > 0; --n) pattern += pieces[random() % pieces.size()];
    for (std::size_t n = random() % 18; n > 0; --n) text += letters[random() % letters.size()];
    const bool plain = ignore::detail::wildmatch_remembering(pattern, text, false);
    ASSERT_EQ(ignore::detail::wildmatch_remembering(pattern, text, true), plain)
        << pattern << " against " << text;
    ASSERT_EQ(ignore::wildmatch(pattern, text), plain) << pattern << " against " << text;
    matched += plain;
  }
  // Both answers were drawn often.
  EXPECT_GT(matched, 2000u);
  EXPECT_LT(matched, 180000u);

  std::string deep, many;
  for (int i = 0; i < 200; ++i) deep += "ab/";
  for (int i = 0; i < 60; ++i) many += "**/*b*/";
  EXPECT_TRUE(ignore::wildmatch(many + "ab", deep + "ab"));
  EXPECT_FALSE(ignore::wildmatch(many + "x", deep + "ab"));
}

}  // namespace
}  // namespace zembu::transfer::listing
