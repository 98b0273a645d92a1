// Uploads and downloads as a user runs them: the built program against both sides of the object
// store (S3 and Swift), the fake platform handing out the store's credentials. Trees of awkward
// names go up and come back byte for byte (diff -r), a second run sends nothing, --delete removes
// exactly what is gone from the source or moves it to the trash, archives are read by GNU tar, and
// objects that another client wrote in parts of its own choosing download right.
#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "other_host.hpp"
#include "store_cli.hpp"
#include "store_proxy.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

constexpr std::size_t kMiB = 1 << 20;
/// An address space a transfer runs in with room to spare, and far too small for a file of gigabytes.
constexpr std::uint64_t kAddressSpaceLimit = 2048 * kMiB;

/// Relative path → content.
using Tree = std::map<std::string, std::string>;

std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

/// Over 100 bytes: a tar entry needs a long-name record.
const std::string kDeep = [] {
  std::string path;
  for (int i = 1; i <= 9; ++i) path += "level " + std::to_string(i) + "/";
  return path + "a name long enough that the whole path is over one hundred bytes.txt";
}();

/// Names that URL encoding, signing, byte-order pairing, tar headers and the local walk each get
/// wrong in their own way.
Tree hostile_tree() {
  return {
      // ' ' < '-' < '.' < '/': a walk that sorts folders by their bare name pairs these wrongly.
      {"a b", "space"},
      {"a-b", "dash"},
      {"a.txt", "dot"},
      {"a/x", "in the folder a"},
      {"model.pt", "weights"},
      {"model/x", "in the folder model"},
      {"Upper.txt", "upper case sorts first"},
      {"n10", "ten"},
      {"n2", "two"},
      {"hash#tag.txt", "fragment"},
      {"100% sure.txt", "percent"},
      {"%2F not a slash", "an encoded slash, literally"},
      {"what?.txt", "query"},
      {"c++ & more+1=2;x.txt", "plus, ampersand, equals"},
      {"quotes \"double\" 'single'", "quotes"},
      {"~tilde,comma@at", "punctuation"},
      {"star*[x]<>|:back\\slash &amp;", "glob, XML and path characters"},
      {"tab\there, new\nline, carriage\rreturn", "control characters"},
      {"trailing space ", "a space at the end"},
      {".hidden", "a dot file"},
      {"\xc3\xa9t\xc3\xa9/\xe4\xb8\x96\xe7\x95\x8c \xe2\x89\xa0.txt", "unicode folder and name"},
      {"empty", ""},
      {"binary.bin", random_bytes(300 * 1024 + 7, 1)},
      {kDeep, "deep"},
  };
}

void write_tree(const fs::path& root, const Tree& tree) {
  for (const auto& [name, content] : tree) write_file(root / name, content);
}

std::vector<std::string> names_of(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : tree) names.push_back(entry.first);
  return names;
}

/// `name` as one piece of a URL path: every byte but "/" and the unreserved ones that `also` does
/// not name percent-encoded.
std::string encoded(std::string_view name, std::string_view also = {}) {
  std::string out;
  for (const unsigned char c : name) {
    const bool plain = std::isalnum(c) || std::string_view("-._~/").contains(static_cast<char>(c));
    if (plain && !also.contains(static_cast<char>(c)))
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

/// A system tool, in a locale that shows names as they are.
Output tool(const std::vector<std::string>& argv) {
  return run_program(argv, {{"LC_ALL", "C.UTF-8"}});
}

/// `diff -r a b`: empty when the two trees are the same.
std::string differences(const fs::path& a, const fs::path& b) {
  const Output diff = tool({"/usr/bin/diff", "-r", a.string(), b.string()});
  if (diff.code == 0) return "";
  return "diff -r exited " + std::to_string(diff.code) + ":\n" + diff.out + diff.err;
}

/// The texts `describe` gives the actions of a JSON dry run, in order; it gets each inner action
/// (an object with the variant's key) and may give none.
template <class Describe>
std::vector<std::string> each_action(const Output& dry_run, const Describe& describe) {
  std::vector<std::string> texts;
  const json actions = json::parse(dry_run.out, nullptr, false);
  if (!actions.is_array()) return {"not a JSON array: " + dry_run.out + dry_run.err};
  for (const json& action : actions)
    if (std::optional<std::string> text = describe(action.begin().value())) texts.push_back(std::move(*text));
  return texts;
}

/// What a JSON dry run would do with each item: the action's variant, and for a skip its reason
/// ("SkipUpload UpToDate").
std::vector<std::string> planned(const Output& dry_run) {
  return each_action(dry_run, [](const json& inner) -> std::optional<std::string> {
    std::string text = inner.begin().key();
    if (text.starts_with("Skip")) text += " " + inner.begin().value().back().get<std::string>();
    return text;
  });
}

/// The local paths a JSON dry run of a download would delete.
std::vector<std::string> deleted_by(const Output& dry_run) {
  return each_action(dry_run, [](const json& inner) -> std::optional<std::string> {
    if (inner.begin().key() != "DeleteLocal") return std::nullopt;
    return inner.begin().value().begin().value().get<std::string>();
  });
}

/// The files below `folder`, by path below it; none when there is no folder (a dry run makes
/// none). Links are left out, what they lead to is not the folder's.
Tree tree_of(const fs::path& folder) {
  Tree tree;
  if (!fs::exists(fs::symlink_status(folder))) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink())
      tree[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
  return tree;
}

/// How many lines of `text` hold every one of `parts`, with the quotes that a failed item's line
/// escapes (\") read as plain ones.
std::size_t lines_saying(const std::string& text, const std::vector<std::string>& parts) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\\' || i + 1 == text.size() || text[i + 1] != '"') plain += text[i];
  std::size_t found = 0;
  std::istringstream lines(plain);
  for (std::string line; std::getline(lines, line);)
    if (std::ranges::all_of(parts, [&](const std::string& part) { return line.contains(part); })) ++found;
  return found;
}

class SyncCli : public StoreCliTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    store_ = GetParam() == "s3" ? s3() : swift();
    hand_out(store_);
  }

  /// The program run from work(). `bucket` commands look the store up first, `data` ones do not.
  Output run(const std::vector<std::string>& argv) {
    if (argv.front() == "bucket" && !described_) {
      describe(store_);
      described_ = true;
    }
    return zembu_in(work(), argv);
  }
  /// `bucket object <verb> <container@alias> args…`, or with data_form_ `data <verb> <alias>
  /// <container> args…`.
  Output transfer(std::string_view verb, const std::string& container, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"bucket", "object", std::string(verb), container + "@" + store_.alias};
    if (data_form_) argv = {"data", std::string(verb), store_.alias, container};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  /// Uploads the folder `folder` of work() so that its files are named as below it.
  Output upload(const std::string& folder, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {folder + "/", "--remove-prefix", folder + "/"};
    args.insert(args.end(), more.begin(), more.end());
    return transfer("upload", bucket_, args);
  }
  /// Downloads the whole container into the folder `folder` of work().
  Output download(const std::string& folder, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--output", folder + "/"};
    args.insert(args.end(), more.begin(), more.end());
    return transfer("download", bucket_, args);
  }

  Store store_;
  bool data_form_ = false;

 private:
  bool described_ = false;
};

INSTANTIATE_TEST_SUITE_P(Stores, SyncCli, ::testing::Values("s3", "swift"),
                         [](const auto& info) { return info.param; });

TEST_P(SyncCli, HostileNamesGoUpAndComeBackEqualAndASecondRunSendsNothing) {
  const Tree tree = hostile_tree();
  write_tree(work() / "tree", tree);

  const Output up = upload("tree");
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  EXPECT_THAT(up.out, HasSubstr("Transferred " + std::to_string(tree.size()) + "\n"));
  // The other client lists exactly the names below the folder.
  EXPECT_EQ(objects(bucket_), names_of(tree));
  for (const auto& [name, content] : tree) EXPECT_EQ(object(bucket_, encoded(name)), content) << name;

  const Output down = download("down");
  ASSERT_EQ(down.code, 0) << down.out << down.err;
  EXPECT_EQ(differences(work() / "tree", work() / "down"), "");

  // Nothing has changed on either side: every item is up to date, nothing is sent.
  const std::vector<std::string> all_up_to_date_upload(tree.size(), "SkipUpload UpToDate");
  EXPECT_EQ(planned(upload("tree", {"--dry-run", "--json"})), all_up_to_date_upload);
  const Output again = upload("tree");
  ASSERT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_THAT(again.out, HasSubstr("Transferred 0\nSkipped     " + std::to_string(tree.size()) + "\n"));
  const std::vector<std::string> all_up_to_date_download(tree.size(), "SkipDownload UpToDate");
  EXPECT_EQ(planned(download("down", {"--dry-run", "--json"})), all_up_to_date_download);
}

TEST_P(SyncCli, ThousandsOfItemsPairAcrossListingPages) {
  // Two pages of a listing of 1000 names, with names before and after the folder that fills them.
  Tree tree;
  for (int i = 0; i < 1500; ++i) tree[fmt::format("f/{:04}", i)] = std::to_string(i);
  tree["e"] = "before";
  tree["g"] = "after";
  write_tree(work() / "tree", tree);
  // --json: a progress line every 5 s tells the harness that the program is alive.
  const Output up = upload("tree", {"--workers", "16", "--json"});
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  EXPECT_EQ(objects(bucket_), names_of(tree));

  // Each local file meets its own object, page after page.
  const std::vector<std::string> all_up_to_date_upload(tree.size(), "SkipUpload UpToDate");
  EXPECT_EQ(planned(upload("tree", {"--dry-run", "--json"})), all_up_to_date_upload);
  // The merge of the two full listings, paged too: the file missing locally is downloaded, the one
  // the container lacks deleted, the rest up to date.
  fs::remove(work() / "tree" / "f" / "1000");
  write_file(work() / "tree" / "f" / "1000.5", "local only");
  std::vector<std::string> plan = planned(download("tree", {"--delete", "--dry-run", "--json"}));
  std::vector<std::string> expected(tree.size() - 1, "SkipDownload UpToDate");
  expected.insert(expected.begin() + 1001, "Download");  // f/1000
  expected.push_back("DeleteLocal");                     // held back until both listings end
  EXPECT_EQ(plan, expected);
}

TEST_P(SyncCli, DeleteMovesWhatIsGoneFromTheSourceToTheTrashAndTouchesNothingElse) {
  Tree tree = hostile_tree();
  write_tree(work() / "tree", tree);
  ASSERT_EQ(upload("tree").code, 0);

  // Remote side: three files go, one changes; what --delete removes lands below the trash prefix.
  const std::vector<std::string> gone = {"a b", "model.pt", kDeep};
  Tree removed;
  for (const std::string& name : gone) {
    fs::remove(work() / "tree" / name);
    if (name == kDeep) fs::remove_all(work() / "tree" / "level 1");  // no store keeps an empty folder
    removed["old/" + name] = tree.at(name);
    tree.erase(name);
  }
  tree["a-b"] = "changed";
  write_file(work() / "tree" / "a-b", "changed");
  const std::string trash = fresh_bucket();
  ASSERT_EQ(run({"bucket", "create", store_.alias, trash}).code, 0);
  const Output up = upload("tree", {"--delete", "--trash", trash + "/old/"});
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  EXPECT_THAT(up.out, HasSubstr("Transferred 1\nSkipped     " + std::to_string(tree.size() - 1) +
                                "\nDeleted     3\n"));
  EXPECT_EQ(objects(bucket_), names_of(tree));
  EXPECT_EQ(objects(trash), names_of(removed));
  for (const auto& [name, content] : removed) EXPECT_EQ(object(trash, encoded(name)), content) << name;
  ASSERT_EQ(download("down").code, 0);
  EXPECT_EQ(differences(work() / "tree", work() / "down"), "");

  // Local side: files the container lacks go to the flat trash folder; a name already taken there
  // is kept, the newcomers get the next free suffixes.
  write_file(work() / "down" / "extra", "top");
  write_file(work() / "down" / "a" / "extra", "in a");
  write_file(work() / "bin" / "extra", "from an earlier run");
  const Output down = download("down", {"--delete", "--trash", "bin/"});
  ASSERT_EQ(down.code, 0) << down.out << down.err;
  EXPECT_THAT(down.out, HasSubstr("Deleted     2\n"));
  EXPECT_EQ(differences(work() / "tree", work() / "down"), "");
  std::map<std::string, std::string> binned;
  for (const auto& entry : fs::directory_iterator(work() / "bin"))
    binned[entry.path().filename().string()] = read_file(entry.path());
  ASSERT_EQ(names_of(binned), (std::vector<std::string>{"extra", "extra.1", "extra.2"}));
  EXPECT_EQ(binned["extra"], "from an earlier run");
  EXPECT_THAT((std::vector<std::string>{binned["extra.1"], binned["extra.2"]}),
              UnorderedElementsAreArray({"top", "in a"}));
}

TEST_P(SyncCli, ObjectsNamedOutsideTheOutputFolderFailAndWriteNothing) {
  // Names another client stored: each would leave the output folder, or name it anew, as a path.
  const std::vector<std::string> leaving = {"../escape", "a/../../escape", "a//b", "sub/.."};
  for (const std::string& name : leaving) put(bucket_, encoded(name, "."), name);
  put(bucket_, "ok", "ok");
  put(bucket_, encoded("./dot", "."), "dot");  // the mapping drops one leading "./"
  put(bucket_, "/absolute", "absolute");       // lands below the folder, as an absolute upload's names do
  std::vector<std::string> stored = leaving;
  stored.insert(stored.end(), {"./dot", "ok", "/absolute"});
  std::ranges::sort(stored);
  ASSERT_EQ(objects(bucket_), stored);

  fs::create_directories(work() / "deep" / "er");
  const Output down =
      run({"bucket", "object", "download", bucket_ + "@" + store_.alias, "--output", "deep/er/out/"});
  EXPECT_EQ(down.code, 1);
  EXPECT_THAT(down.out, HasSubstr("Transferred 3\n"));
  EXPECT_THAT(down.err, HasSubstr("Failed     4\n"));
  EXPECT_THAT(down.err, HasSubstr("4 file(s) were not transferred successfully"));
  EXPECT_THAT(down.err, HasSubstr("with --remove-prefix \\\"a/../../\\\", which maps it to "
                                  "\\\"deep/er/out/escape\\\""));
  EXPECT_THAT(down.err,
              HasSubstr("\\\"sub/..\\\" maps to \\\"deep/er/out/sub/..\\\", whose segment \\\"..\\\" "
                        "cannot be a file's name, and no --remove-prefix gives it a name below the "
                        "output folder"));
  EXPECT_THAT(down.err, HasSubstr("\\\"a//b\\\" maps to \\\"deep/er/out/a//b\\\", whose empty segment cannot "
                                  "be a file's name: download it with --remove-prefix \\\"a/\\\""));
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(work()))
    if (!entry.is_directory()) written.push_back(fs::relative(entry.path(), work()).string());
  EXPECT_THAT(written,
              UnorderedElementsAreArray({"deep/er/out/ok", "deep/er/out/dot", "deep/er/out/absolute"}));
}

TEST_P(SyncCli, AnAbsolutePathUploadedComesBackBelowTheOutputFolder) {
  data_form_ = true;
  const Tree tree = hostile_tree();
  const fs::path root = work() / "tree";
  ASSERT_TRUE(root.is_absolute());
  write_tree(root, tree);
  const Output up = transfer("upload", bucket_, {root.string()});
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  // The names are the files' paths, their leading "/" kept.
  std::vector<std::string> names;
  for (const std::string& name : names_of(tree)) names.push_back(root.string() + "/" + name);
  EXPECT_EQ(objects(bucket_), names);

  const Output down = download("d");
  ASSERT_EQ(down.code, 0) << down.out << down.err;
  EXPECT_THAT(down.out, HasSubstr("Transferred " + std::to_string(tree.size()) + "\n"));
  EXPECT_EQ(differences(root, work() / "d" / root.relative_path()), "");
  // Pairing the two full listings maps the names the same way: nothing to send, nothing to delete.
  const std::vector<std::string> all_up_to_date(tree.size(), "SkipDownload UpToDate");
  EXPECT_EQ(planned(download("d", {"--delete", "--dry-run", "--json"})), all_up_to_date);

  // A name that still leaves the folder is refused, and the refusal says how to get it.
  put(bucket_, encoded("../escape", "."), "escaped");
  const Output refused = download("d");
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("\\\"../escape\\\" maps to \\\"d/../escape\\\", outside the output "
                                     "folder: download it with --remove-prefix \\\"../\\\", which maps it to "
                                     "\\\"d/escape\\\""));
  EXPECT_FALSE(fs::exists(work() / "escape"));
  const Output hinted =
      transfer("download", bucket_, {"../escape", "--remove-prefix", "../", "--output", "d/"});
  ASSERT_EQ(hinted.code, 0) << hinted.out << hinted.err;
  EXPECT_EQ(read_file(work() / "d" / "escape"), "escaped");
}

TEST_P(SyncCli, AnArchiveIsReadByGnuTarAndUnpacksToTheTree) {
  data_form_ = true;  // the older family of the same commands
  const Tree tree = hostile_tree();
  write_tree(work() / "tree", tree);
  const Output up = upload("tree", {"--tar", "tree.tar"});
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  EXPECT_EQ(objects(bucket_), std::vector<std::string>{"tree.tar"});

  ASSERT_EQ(download("got").code, 0);
  const Output listed =
      tool({"/usr/bin/tar", "--quoting-style=escape", "-tf", (work() / "got" / "tree.tar").string()});
  ASSERT_EQ(listed.code, 0) << listed.err;
  std::vector<std::string> files;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.ends_with('/')) files.push_back(line);
  std::vector<std::string> escaped;  // as tar shows them
  for (const std::string& name : names_of(tree)) {
    std::string shown;
    for (const char c : name) {
      const std::string_view escapes[] = {"\\\\", "\\t", "\\n", "\\r"};
      const auto special = std::string_view("\\\t\n\r").find(c);
      shown += special == std::string_view::npos ? std::string(1, c) : std::string(escapes[special]);
    }
    escaped.push_back(std::move(shown));
  }
  EXPECT_THAT(files, UnorderedElementsAreArray(escaped));
  fs::create_directories(work() / "extracted");
  const Output extracted = tool(
      {"/usr/bin/tar", "-xf", (work() / "got" / "tree.tar").string(), "-C", (work() / "extracted").string()});
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  EXPECT_EQ(differences(work() / "tree", work() / "extracted"), "");

  // A new archive takes the old one's place; --untar unpacks it as it arrives.
  write_file(work() / "tree" / "a b", "changed");
  write_file(work() / "tree" / "new file", "new");
  ASSERT_EQ(upload("tree", {"--tar", "tree.tar"}).code, 0);
  const Output untarred = transfer("download", bucket_, {"tree.tar", "--untar", "--output", "untarred/"});
  ASSERT_EQ(untarred.code, 0) << untarred.out << untarred.err;
  EXPECT_EQ(differences(work() / "tree", work() / "untarred"), "");
}

TEST_P(SyncCli, ArchiveEntriesThatCannotBeRestoredFailAloneAndAMissingArchiveFails) {
  // Links that lead out of the folder are stored as they are, but never made on the way back.
  const Tree tree = {{"a.txt", "a"}, {"sub/b.bin", random_bytes(70000, 3)}, {"z.txt", "after the links"}};
  write_tree(work() / "tree", tree);
  fs::create_symlink("/etc/passwd", work() / "tree" / "absolute");
  fs::create_symlink("../../outside", work() / "tree" / "sub" / "climbing");
  fs::create_symlink("b.bin", work() / "tree" / "sub" / "inside");
  ASSERT_EQ(upload("tree", {"--tar", "t.tar"}).code, 0);

  const Output untarred = transfer("download", bucket_, {"t.tar", "--untar", "--output", "untar/"});
  EXPECT_EQ(untarred.code, 1);
  EXPECT_THAT(untarred.err, HasSubstr("refusing to unpack \\\"absolute\\\": its link leads outside"));
  EXPECT_THAT(untarred.err, HasSubstr("refusing to unpack \\\"sub/climbing\\\": its link leads outside"));
  EXPECT_THAT(untarred.err, HasSubstr("2 file(s) were not transferred successfully"));
  for (const auto& [name, content] : tree) EXPECT_EQ(read_file(work() / "untar" / name), content) << name;
  EXPECT_EQ(fs::read_symlink(work() / "untar" / "sub" / "inside"), "b.bin");
  EXPECT_FALSE(fs::exists(fs::symlink_status(work() / "untar" / "absolute")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(work() / "untar" / "sub" / "climbing")));

  // A restore that brings nothing back does not look like one that worked.
  const Output missing = transfer("download", bucket_, {"none.tar", "--untar", "--output", "none/"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.out, Not(HasSubstr("Transferred 1")));
  EXPECT_THAT(missing.err, HasSubstr("none.tar into none/: DataApi(ObjectNotFound)"));
  EXPECT_THAT(missing.err, HasSubstr("1 file(s) were not transferred successfully"));
}

TEST_P(SyncCli, AnUploadThatCannotRunAsAskedIsRefusedBeforeAnythingMoves) {
  write_tree(work() / "tree", {{"a", "a"}, {"b", "b"}});
  ASSERT_EQ(upload("tree").code, 0);
  fs::remove(work() / "tree" / "b");
  const std::string missing = fresh_bucket();
  struct Case {
    std::vector<std::string> args;  // after the container
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"tree/", "--remove-prefix", "tree/", "--delete", "--trash", missing + "/old/"},
       "The trash container " + missing + " does not exist"},
      {{"tree/", "--remove-prefix", "tree/", "--delete", "--trash", "Old Files/old/"},
       "--trash \"Old Files/old/\": \"Old Files\" is no container name"},
      {{"real"}, "no such file or folder: real\n"},
      {{"real/", "gone", "--delete"}, "no such file or folder: real/\n"},
  };
  for (const Case& c : cases) {
    for (const bool dry_run : {true, false}) {
      SCOPED_TRACE(c.said + (dry_run ? " (dry run)" : ""));
      std::vector<std::string> args = c.args;
      if (dry_run) args.push_back("--dry-run");
      const Output up = transfer("upload", bucket_, args);
      EXPECT_EQ(up.code, 1);
      EXPECT_THAT(up.err, HasSubstr(c.said));
      EXPECT_EQ(objects(bucket_), (std::vector<std::string>{"a", "b"}));
    }
  }
}

TEST_P(SyncCli, ADownloadOfAPrefixDeletesOnlyWhereThePrefixLandsInTheOutputFolder) {
  put(bucket_, "a/1", "one");
  put(bucket_, "a/2", "two");
  put(bucket_, "a/b/3", "three");
  struct Case {
    std::string name;
    bool data_form;
    std::vector<std::string> args;  // the output folder is "out/"
    Tree before, after;             // below the output folder
    std::vector<std::string> deleted;
  };
  const std::vector<Case> cases = {
      {"the prefix's own folder",
       true,
       {"--prefix", "a/"},
       {{"a/1", "old"}, {"a/stale", "s"}, {"b/keep", "k"}, {"top", "t"}, {"ab", "beside a/"}},
       {{"a/1", "one"},
        {"a/2", "two"},
        {"a/b/3", "three"},
        {"b/keep", "k"},
        {"top", "t"},
        {"ab", "beside a/"}},
       {"out/a/stale"}},
      {"the prefix less the removed part",
       false,
       {"--prefix", "a/b/", "--remove-prefix", "a/"},
       {{"b/3", "three"}, {"b/stale", "s"}, {"a/keep", "k"}, {"a/b/keep", "k"}, {"top", "t"}},
       {{"b/3", "three"}, {"a/keep", "k"}, {"a/b/keep", "k"}, {"top", "t"}},
       {"out/b/stale"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data_form_ = c.data_form;
    fs::remove_all(work() / "out");
    write_tree(work() / "out", c.before);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", "out/", "--delete"});
    std::vector<std::string> dry = args;
    dry.insert(dry.end(), {"--dry-run", "--json"});
    EXPECT_EQ(deleted_by(transfer("download", bucket_, dry)), c.deleted);
    EXPECT_EQ(tree_of(work() / "out"), c.before);

    const Output down = transfer("download", bucket_, args);
    ASSERT_EQ(down.code, 0) << down.out << down.err;
    EXPECT_THAT(down.out, HasSubstr("Deleted     " + std::to_string(c.deleted.size()) + "\n"));
    EXPECT_EQ(tree_of(work() / "out"), c.after);
  }
}

TEST_P(SyncCli, ADownloadWithDeleteDeletesOnlyWhereItFindsWhatItAsksForAndOnlyWhatNoObjectOfItsOwnLandsOn) {
  data_form_ = true;
  // Plain names, and names beginning with "//" that land in the same folders.
  const std::string plain = bucket_;
  for (const std::string name : {"a/x.txt", "a/sub/y.txt", "b/k.txt", "ab.txt", "//a/z.txt"})
    put(plain, name, name);
  // The names of an upload of an absolute path.
  const std::string absolute = fresh_bucket();
  const fs::path tree = work() / "abs" / "tree";
  write_tree(tree, {{"p.txt", "p"}});
  ASSERT_EQ(transfer("upload", absolute, {tree.string()}).code, 0);
  const std::string landing = tree.relative_path().string() + "/";
  // One folder's objects under two spellings.
  const std::string dotted = fresh_bucket();
  put(dotted, encoded("./c/one.txt", "."), "one");
  put(dotted, "c/two.txt", "two");
  // A prefix one typo away from the objects' own.
  const std::string dataset = fresh_bucket();
  put(dataset, "dataset/1.txt", "one");

  struct Case {
    std::string container;
    std::vector<std::string> args;  // which objects and how they map
    std::string output;             // below work(); every container was downloaded into "out/"
    std::string place;              // where they land below the output folder
    bool asks;                      // whether the container holds an object they ask for
    std::string note = {};          // what the run says once besides
    /// The copies, below the place, of objects outside the run that land there: the run places
    /// nothing on them, so they go as stale where the run deletes.
    std::vector<std::string> others = {};
  };
  const std::vector<Case> cases = {
      {plain, {"--prefix", "a/"}, "out/", "a/", true, {}, {"a/z.txt"}},
      {plain, {"--prefix", "//a/"}, "out/", "a/", true, {}, {"a/sub/y.txt", "a/x.txt"}},
      // Spellings that no name has: nothing asked for, so nothing found gone.
      {plain, {"--prefix", "./"}, "out/", "", false},
      {plain, {"--prefix", "./a/"}, "out/", "a/", false},
      {plain, {"--prefix", "/a/"}, "out/", "a/", false},
      {plain, {"./a/"}, "out/", "a/", false},
      {plain, {"/a/"}, "out/", "a/", false},
      {plain, {"--prefix", "/a/", "--remove-prefix", "/a/"}, "out/a/", "", false},
      {absolute, {"--prefix", "/" + landing}, "out/", landing, true},
      {absolute, {"--prefix", landing}, "out/", landing, false},
      {absolute, {"--prefix", landing, "--remove-prefix", landing}, "out/", "", false},
      {absolute, {"--prefix", "./" + landing, "--remove-prefix", "./" + landing}, "out/", "", false},
      {dotted, {"--prefix", "c/"}, "out/", "c/", true, {}, {"c/one.txt"}},
      {dotted, {"--prefix", "./c/"}, "out/", "c/", true, {}, {"c/two.txt"}},
      {dataset, {"--prefix", "data/"}, "out/", "data/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} into {}", fmt::join(c.args, " "), c.output));
    const fs::path out = work() / "out";
    fs::remove_all(out);
    const Output full = transfer("download", c.container, {"--output", "out/"});
    ASSERT_EQ(full.code, 0) << full.out << full.err;
    Tree expected = tree_of(out);
    ASSERT_FALSE(expected.empty());
    // Local only: one file in the place, one beside it.
    const fs::path stale = work() / c.output / c.place / "stale.txt";
    write_file(stale, "stale");
    write_file(out / "elsewhere" / "kept.txt", "kept");
    expected["elsewhere/kept.txt"] = "kept";
    if (!c.asks) expected[stale.lexically_relative(out).string()] = "stale";
    std::vector<std::string> gone;
    if (c.asks) gone.push_back(c.output + c.place + "stale.txt");
    for (const std::string& other : c.others) {
      gone.push_back("out/" + other);
      expected.erase(other);
    }
    std::ranges::sort(gone);

    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", c.output, "--delete"});
    std::vector<std::string> dry = args;
    dry.insert(dry.end(), {"--dry-run", "--json"});
    std::vector<std::string> dry_deleted = deleted_by(transfer("download", c.container, dry));
    std::ranges::sort(dry_deleted);
    EXPECT_EQ(dry_deleted, gone);
    const Output down = transfer("download", c.container, args);
    ASSERT_EQ(down.code, 0) << down.out << down.err;
    EXPECT_THAT(down.out, HasSubstr("Transferred 0\n"));
    if (c.asks) {
      EXPECT_THAT(down.out, HasSubstr(fmt::format("Deleted     {}\n", gone.size())));
      EXPECT_THAT(down.err, Not(HasSubstr("--delete")));
    } else {
      EXPECT_THAT(down.out, Not(HasSubstr("Deleted")));
      // Said once: what matched nothing, where nothing was deleted, and how to go on.
      const std::string said = fmt::format(
          "matches no object, so --delete deletes nothing at \"{}{}\": delete the files yourself if the "
          "place was emptied on purpose, or sync a wider place\n",
          c.output, c.place);
      EXPECT_THAT(down.err, HasSubstr(said));
      EXPECT_EQ(down.err.find("--delete", down.err.find(said) + said.size()), std::string::npos) << down.err;
    }
    if (!c.note.empty()) {
      EXPECT_EQ(lines_saying(down.err, {c.note}), 1u) << down.err;
    }
    EXPECT_EQ(tree_of(out), expected);
  }

  // A removed part that begins no name would leave every name whole, and the mirror would delete
  // the user's files around them: refused before anything is touched, by the dry run alike.
  const fs::path out = work() / "out";
  fs::remove_all(out);
  ASSERT_EQ(transfer("download", plain, {"--output", "out/"}).code, 0);
  write_file(out / "a" / "stale.txt", "stale");
  const Tree before = tree_of(out);
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run);
    std::vector<std::string> args = {"--prefix", "a/",   "--remove-prefix", "/a/",
                                     "--output", "out/", "--delete"};
    if (dry_run) args.push_back("--dry-run");
    const Output refused = transfer("download", plain, args);
    EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("--remove-prefix \"/a/\" begins no object name"));
    EXPECT_EQ(tree_of(out), before);
  }
}

TEST_P(SyncCli, ObjectsOfTwoSpellingsLandingOnOneFileKeepItAndTheAskedOneIsDownloaded) {
  data_form_ = true;
  put(bucket_, "c/aa.txt", "aa");
  put(bucket_, "c/one.txt", "plain");
  put(bucket_, encoded("./c/one.txt", "."), "dotted");
  put(bucket_, "c/zz.txt", "zz");
  const Tree fetched = {{"c/aa.txt", "aa"}, {"c/one.txt", "plain"}, {"c/zz.txt", "zz"}};
  const Output without = download("plain", {"--prefix", "c/"});
  ASSERT_EQ(without.code, 0) << without.out << without.err;
  EXPECT_EQ(tree_of(work() / "plain"), fetched);

  write_tree(work() / "out", {{"c/stale.txt", "stale"}, {"c/one.txt", "mine"}});
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    const Output down = download("out", {"--prefix", "c/", "--delete"});
    ASSERT_EQ(down.code, 0) << down.out << down.err;
    EXPECT_THAT(down.out, HasSubstr(run == 1 ? "Transferred 3\n" : "Transferred 0\n"));
    if (run == 1) {
      EXPECT_THAT(down.out, HasSubstr("Deleted     1\n"));
    }
    EXPECT_EQ(tree_of(work() / "out"), fetched);
  }

  // The whole container asks for both spellings: the plain one is downloaded, every run, and the
  // other is said once to land on its file.
  for (const bool with_delete : {false, true}) {
    SCOPED_TRACE(with_delete);
    fs::remove_all(work() / "all");
    std::vector<std::string> args;
    if (with_delete) args.push_back("--delete");
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output down = download("all", args);
      ASSERT_EQ(down.code, 0) << down.out << down.err;
      EXPECT_THAT(down.out, HasSubstr(run == 1 ? "Transferred 3\n" : "Transferred 0\n"));
      EXPECT_EQ(tree_of(work() / "all"), fetched);
      EXPECT_EQ(lines_saying(down.err, {"lands on", "only \"c/one.txt\" is downloaded"}), 1u) << down.err;
    }
  }
}

TEST_P(SyncCli, ObjectsADownloadWithDeleteCannotTakeKeepTheFilesTheyLandOnAndObjectsOutsideItKeepNone) {
  // "//a/z.txt" lands where "a/z.txt" would; "a//v.txt" is refused, yet names the file "a/v.txt".
  for (const std::string name : {"a/x.txt", "//a/z.txt", "a//v.txt", "b/k.txt"}) put(bucket_, name, name);
  struct Case {
    std::vector<std::string> args;
    Tree mine;     // local files that stay: an object of the run that cannot be taken lands on
                   // them, or they lie outside the place
    Tree gone;     // local files no object of the run lands on, though one outside it may
    Tree fetched;  // the objects asked for that can be downloaded, where they land
  };
  const std::vector<Case> cases = {
      {{"--prefix", "a/"},
       {{"a/v.txt", "mine"}, {"b/k.txt", "mine"}},
       {{"a/z.txt", "mine"}, {"a/stale.txt", "stale"}},
       {{"a/x.txt", "a/x.txt"}}},
      // The place is the whole output folder: "b/k.txt" and "//a/z.txt" would land in it
      // unstripped, but they are no part of the run.
      {{"--prefix", "a/", "--remove-prefix", "a/"},
       {},
       {{"a/z.txt", "mine"}, {"b/k.txt", "mine"}, {"stale.txt", "stale"}},
       {{"x.txt", "a/x.txt"}, {"v.txt", "a//v.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    const fs::path out = work() / "out";
    fs::remove_all(out);
    write_tree(out, c.mine);
    write_tree(out, c.gone);
    std::vector<std::string> args = c.args;
    args.push_back("--delete");
    const Output down = download("out", args);
    const bool refused = c.mine.contains("a/v.txt");
    EXPECT_EQ(down.code, refused ? 1 : 0) << down.out << down.err;
    if (refused) {
      EXPECT_THAT(down.err, HasSubstr("a//v.txt\\\" maps to"));
    }
    EXPECT_THAT(down.out, HasSubstr(fmt::format("Transferred {}\n", c.fetched.size())));
    EXPECT_THAT(down.out, HasSubstr(fmt::format("Deleted     {}\n", c.gone.size())));
    Tree expected = c.mine;
    expected.insert(c.fetched.begin(), c.fetched.end());
    EXPECT_EQ(tree_of(out), expected);
  }
}

TEST_P(SyncCli, AFileOrAFolderInTheWayOfAnObjectIsKeptAndAMarkerWhoseFolderIsThereIsInStep) {
  // What stands on disk where an object lands: the user's file or folder that an object of the
  // other kind cannot take stays, whatever --delete says, and the object fails; one that only
  // stands where the run places objects below it gives way.
  data_form_ = true;
  struct Case {
    std::string name;
    Tree objects;  // names and bodies of the container's objects
    Tree mine;     // the user's files below out/ before the first run
    bool with_delete;
    std::vector<std::string> deletes;  // what the first run's dry run deletes
    Tree after;                        // below out/ after every run
    std::string failure = {};          // the failure line of the object that cannot land
    std::string kept = {};             // what --delete says once that it keeps, and why
  };
  const Tree marker_and_file = {{"a/", ""}, {"a/k.txt", "k"}};
  // More objects below the user's file than workers, most sorting after the first of them.
  Tree below_file = {{"a/k.txt", "k"}};
  for (int i = 1; i <= 12; ++i) below_file[fmt::format("a/x.txt/y{}.txt", i)] = fmt::format("y{}", i);
  const std::vector<Case> cases = {
      {"a folder marker on the user's file",
       {{"a/x.txt/", ""}, {"a/k.txt", "k"}},
       {{"a/x.txt", "mine"}},
       true,
       {},
       {{"a/x.txt", "mine"}, {"a/k.txt", "k"}},
       R"("out/a/x.txt" is a file, where the folder marker "a/x.txt/" needs a folder)",
       R"(--delete keeps "out/a/x.txt": the folder marker "a/x.txt/" needs a folder there)"},
      {"the user's folder where the store has a file",
       {{"a/results", "r"}, {"a/k.txt", "k"}},
       {{"a/results/notes.txt", "mine"}},
       true,
       {},
       {{"a/results/notes.txt", "mine"}, {"a/k.txt", "k"}},
       R"("out/a/results" is a folder, where the object "a/results" needs a file)",
       R"(--delete keeps the files in "out/a/results/": the object "a/results" needs a file there)"},
      // The run places the objects, so the file that stood where their folder goes gives way.
      {"objects below the user's file", below_file, {{"a/x.txt", "mine"}}, true, {"out/a/x.txt"}, below_file},
      {"a marker beside its folder's file", marker_and_file, {}, false, {}, {{"a/k.txt", "k"}}},
      {"a marker beside its folder's file, with --delete",
       marker_and_file,
       {{"a/stale.txt", "stale"}},
       true,
       {"out/a/stale.txt"},
       {{"a/k.txt", "k"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string container = fresh_bucket();
    ASSERT_EQ(aws({"s3api", "create-bucket", "--bucket", container}).code, 0);
    for (const auto& [name, body] : c.objects) {
      // A folder marker as the S3 tools make one: an empty object, named with the "/".
      if (name.ends_with('/')) {
        ASSERT_EQ(aws({"s3api", "put-object", "--bucket", container, "--key", name}).code, 0);
      } else {
        put(container, name, body);
      }
    }
    const fs::path out = work() / "out";
    fs::remove_all(out);
    write_tree(out, c.mine);
    std::vector<std::string> args = {"--prefix", "a/", "--output", "out/"};
    if (c.with_delete) args.push_back("--delete");
    std::vector<std::string> dry = args;
    dry.insert(dry.end(), {"--dry-run", "--json"});
    // The plan lists every action and no deletion of what is kept, and fails the object that cannot
    // land as the run does: with the same line and the same exit.
    const Output plan = transfer("download", container, dry);
    EXPECT_EQ(plan.code != 0, !c.failure.empty()) << plan.out << plan.err;
    if (!c.failure.empty()) {
      EXPECT_GE(lines_saying(plan.err, {c.failure}), 1u) << plan.err;
    }
    EXPECT_EQ(deleted_by(plan), c.deletes);
    EXPECT_EQ(tree_of(out), c.mine);

    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output down = transfer("download", container, args);
      EXPECT_EQ(tree_of(out), c.after);
      if (c.failure.empty()) {
        EXPECT_EQ(down.code, 0) << down.out << down.err;
      } else {
        EXPECT_NE(down.code, 0) << down.out << down.err;
        EXPECT_GE(lines_saying(down.err, {c.failure}), 1u) << down.err;
      }
      if (!c.kept.empty()) {
        EXPECT_EQ(lines_saying(down.err, {c.kept}), 1u) << down.err;
      }
      if (run == 2) {
        EXPECT_THAT(down.out, HasSubstr("Transferred 0\n"));
        EXPECT_THAT(down.out, Not(HasSubstr("Deleted")));
      }
    }
    // In step: every object that can land is up to date, the markers with their folders.
    if (c.failure.empty()) {
      const std::vector<std::string> up_to_date(c.objects.size(), "SkipDownload UpToDate");
      EXPECT_EQ(planned(transfer("download", container, dry)), up_to_date);
    }
  }
}

TEST_P(SyncCli, IgnoreFilesAndWhatTheyProtectSurviveEveryDownloadWithDelete) {
  put(bucket_, "a/x.txt", "x");
  // The prefix and the named folder: each walk reads the ignore files from the output folder down.
  for (const std::vector<std::string>& which : {std::vector<std::string>{"--prefix", "a/"}, {"a/"}}) {
    SCOPED_TRACE(which.back() + std::to_string(which.size()));
    const fs::path out = work() / "out";
    fs::remove_all(out);
    const Tree kept = {{".zembuignore", "protected.txt\n"},
                       {"a/.zembuignore", "keep*\n"},
                       {"a/keepme.txt", "mine"},
                       {"a/protected.txt", "mine too"},
                       {"a/x.txt", "x"}};
    write_tree(out, kept);
    write_file(out / "a" / "stale.txt", "stale");
    std::vector<std::string> args = which;
    args.insert(args.end(), {"--output", "out/", "--delete"});
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output down = transfer("download", bucket_, args);
      ASSERT_EQ(down.code, 0) << down.out << down.err;
      EXPECT_EQ(tree_of(out), kept);
    }
  }
}

TEST_P(SyncCli, AnIgnoreFileIsReadThroughALinkAndOneThatCannotBeReadKeepsEverythingBelowIt) {
  put(bucket_, "a/x.txt", "x");
  write_file(work() / "ign.txt", "keep*\n");
  struct Case {
    std::string kind;
    std::function<void(const fs::path&)> make;  // makes out/a/.zembuignore
    std::string reason;                         // "" when it can be read
  };
  const std::vector<Case> cases = {
      {"a link", [&](const fs::path& at) { fs::create_symlink("../../ign.txt", at); }, ""},
      {"a dangling link", [&](const fs::path& at) { fs::create_symlink("../../none.txt", at); },
       "No such file or directory"},
      {"a folder", [](const fs::path& at) { fs::create_directories(at); }, "Is a directory"},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "it would wait for input"},
      // Read up to a bound whatever size the file reports, so that neither a sparse file larger than
      // the run's address space nor a file of /proc that reports no size is taken in whole.
      {"a link to a sparse file larger than the bound",
       [&](const fs::path& at) {
         write_file(work() / "big.txt", "keep*\n");
         fs::resize_file(work() / "big.txt", 8 * 1024 * kMiB);
         fs::create_symlink("../../big.txt", at);
       },
       "larger than 1 MiB"},
      {"a link to a file of /proc that reports no size",
       [](const fs::path& at) { fs::create_symlink("/proc/self/pagemap", at); }, "larger than 1 MiB"},
  };
  address_space_limit_ = kAddressSpaceLimit;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path out = work() / "out";
    fs::remove_all(out);
    write_tree(out,
               {{"a/keepme.txt", "mine"}, {"a/x.txt", "x"}, {"a/stale.txt", "stale"}, {"b/stale.txt", "b"}});
    c.make(out / "a" / ".zembuignore");
    Tree expected = {{"a/keepme.txt", "mine"}, {"a/x.txt", "x"}, {"b/stale.txt", "b"}};
    if (!c.reason.empty()) expected["a/stale.txt"] = "stale";
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output down = download("out", {"--prefix", "a/", "--delete"});
      ASSERT_EQ(down.code, 0) << down.out << down.err;
      EXPECT_EQ(tree_of(out), expected);
      EXPECT_EQ(down.err, c.reason.empty()
                              ? ""
                              : "the ignore file \"out/a/.zembuignore\" could not be read (" + c.reason +
                                    "): --delete deletes nothing at or below \"out/a/\"\n");
    }
  }
  // An upload past such a file says what it may send.
  write_tree(work() / "up", {{"keepme.txt", "mine"}});
  fs::create_symlink("../none.txt", work() / "up" / ".zembuignore");
  const Output up = transfer("upload", bucket_, {"up", "--delete"});
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  EXPECT_EQ(
      up.err,
      "the ignore file \"up/.zembuignore\" could not be read (No such file or directory): the files it names "
      "may be uploaded, and --delete deletes nothing at or below \"up/\"\n");
}

TEST_P(SyncCli, AnEntryTheWalkCannotReadKeepsWhatLiesAtOrBelowItAndTheDownloadsGoOn) {
  data_form_ = true;
  put(bucket_, "u/a.txt", "a");
  put(bucket_, "u/b.txt", "b");
  // Root reads every folder: its program runs without that privilege, where it may drop it.
  drop_file_privileges();
  std::string skipped;
  struct Case {
    std::string kind;
    std::string entry;  // below out/u/
    std::function<void(const fs::path&)> make;
    Tree below;  // the files at or below it, from out/
  };
  const std::vector<Case> cases = {
      {"a file whose name is not UTF-8",
       "bad\xff.txt",
       [](const fs::path& at) { write_file(at, "mine"); },
       {{"u/bad\xff.txt", "mine"}}},
      {"a folder whose name is not UTF-8",
       "bad\xff",
       [](const fs::path& at) { write_file(at / "in.txt", "mine"); },
       {{"u/bad\xff/in.txt", "mine"}}},
      {"a folder without read permission",
       "locked",
       [](const fs::path& at) {
         write_file(at / "in.txt", "mine");
         fs::permissions(at, fs::perms::none);
       },
       {{"u/locked/in.txt", "mine"}}},
  };
  const fs::path out = work() / "out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path entry = out / "u" / c.entry;
    // Readable again once checked, or on the way out, so that the folder can be removed.
    std::shared_ptr<void> restore(nullptr, [&](void*) {
      std::error_code ignored;
      if (fs::is_directory(fs::symlink_status(entry))) fs::permissions(entry, fs::perms::owner_all, ignored);
    });
    fs::remove_all(out);
    write_file(out / "u" / "stale.txt", "stale");
    c.make(entry);
    const bool locked = (fs::symlink_status(entry).permissions() & fs::perms::owner_read) == fs::perms::none;
    std::vector<std::string> readable = launcher_;
    readable.insert(readable.end(), {"/bin/sh", "-c", R"(test -r "$0")", entry.string()});
    if (locked && tool(readable).code == 0) {
      skipped += c.kind + ": the program may read it all the same. ";
      continue;
    }
    const std::vector<std::string> args = {"--prefix", "u/", "--delete"};
    std::vector<std::string> dry = args;
    dry.insert(dry.end(), {"--dry-run", "--json"});
    EXPECT_EQ(deleted_by(download("out", dry)), std::vector<std::string>{"out/u/stale.txt"});
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output down = download("out", args);
      EXPECT_EQ(down.code, 0) << down.out << down.err;
      EXPECT_THAT(down.out, HasSubstr(run == 1 ? "Transferred 2\n" : "Transferred 0\n"));
      if (run == 1) {
        EXPECT_THAT(down.out, HasSubstr("Deleted     1\n"));
      } else {
        EXPECT_THAT(down.out, Not(HasSubstr("Deleted")));
      }
      EXPECT_EQ(lines_saying(down.err, {"could not be read", "--delete deletes nothing at or below it"}), 1u)
          << down.err;
      EXPECT_FALSE(fs::exists(out / "u" / "stale.txt"));
    }
    restore.reset();
    Tree expected = {{"u/a.txt", "a"}, {"u/b.txt", "b"}};
    expected.insert(c.below.begin(), c.below.end());
    EXPECT_EQ(tree_of(out), expected);
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST_P(SyncCli, AnUploadWithDeleteLeavesTheObjectsOfFilesAnIgnoreFileExcludes) {
  data_form_ = true;
  write_tree(work() / "u", {{"a.log", "a"}, {"b.log", "b"}, {"c.log", "c"}, {"d.txt", "d"}, {"k.txt", "k"}});
  ASSERT_EQ(transfer("upload", bucket_, {"u"}).code, 0);
  // Excluded from now on: one unchanged, one changed, one gone; and one file gone, not excluded, beside
  // one that stays.
  write_file(work() / "u" / ".zembuignore", "*.log\n");
  write_file(work() / "u" / "b.log", "b changed");
  fs::remove(work() / "u" / "c.log");
  fs::remove(work() / "u" / "k.txt");
  const std::vector<std::string> dry =
      planned(transfer("upload", bucket_, {"u", "--delete", "--dry-run", "--json"}));
  // .zembuignore, u/d.txt, then u/k.txt
  EXPECT_EQ(dry, (std::vector<std::string>{"Upload", "SkipUpload UpToDate", "DeleteRemote"}));
  const Output up = transfer("upload", bucket_, {"u", "--delete"});
  ASSERT_EQ(up.code, 0) << up.out << up.err;
  EXPECT_THAT(up.out, HasSubstr("Transferred 1\nSkipped     1\nDeleted     1\n"));
  EXPECT_EQ(objects(bucket_),
            (std::vector<std::string>{"u/.zembuignore", "u/a.log", "u/b.log", "u/c.log", "u/d.txt"}));
  EXPECT_EQ(object(bucket_, "u/b.log"), "b");
}

TEST_P(SyncCli, AnUploadWithDeleteDeletesTheObjectOfAFileThatBecameAFolderAndSaysWhyItKeepsOthers) {
  data_form_ = true;
  struct Case {
    std::string kind;
    std::string name;                           // the object's name below u/d/
    std::function<void(const fs::path&)> make;  // what stands at its path now
    std::string kept;                           // why --delete keeps the object; "" when the object goes
  };
  const std::vector<Case> cases = {
      {"a folder", "x", [](const fs::path& at) { write_file(at / "f", "f"); }, ""},
      {"a link", "x", [](const fs::path& at) { fs::create_symlink("../k.txt", at); }, "is a link"},
      {"a FIFO", "x", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, "is a FIFO"},
      {"a download's partial file", ".x.zembu-part-ABCDEF",
       [](const fs::path& at) {
         write_file(at, "half");
         const std::string mark = at.filename().string();  // the program's, naming the file
         ASSERT_EQ(::setxattr(at.c_str(), "user.zembu.partial", mark.data(), mark.size(), 0), 0);
       },
       "is a download's partial file"},
  };
  const fs::path u = work() / "u";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string container = fresh_bucket();
    const std::string name = "u/d/" + c.name;
    fs::remove_all(u);
    write_tree(u, {{"k.txt", "k"}, {"d/" + c.name, "old"}});
    ASSERT_EQ(transfer("upload", container, {"u", "--delete"}).code, 0);
    // Where the walk passed the file over, another client stored its object.
    if (objects(container).size() == 1) put(container, name, "old");
    ASSERT_EQ(objects(container), (std::vector<std::string>{name, "u/k.txt"}));
    fs::remove(u / "d" / c.name);
    c.make(u / "d" / c.name);
    const std::vector<std::string> after = c.kept.empty() ? std::vector<std::string>{"u/d/x/f", "u/k.txt"}
                                                          : std::vector<std::string>{name, "u/k.txt"};

    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output up = transfer("upload", container, {"u", "--delete"});
      EXPECT_EQ(up.code, 0) << up.out << up.err;
      const bool changes = run == 1 && c.kept.empty();
      EXPECT_THAT(up.out, HasSubstr(changes ? "Transferred 1\n" : "Transferred 0\n"));
      if (changes) {
        EXPECT_THAT(up.out, HasSubstr("Deleted     1\n"));
      } else {
        EXPECT_THAT(up.out, Not(HasSubstr("Deleted")));
      }
      EXPECT_EQ(objects(container), after);
      if (c.kept.empty()) {
        EXPECT_THAT(up.err, Not(HasSubstr("--delete")));
      } else {
        EXPECT_EQ(lines_saying(up.err, {"--delete keeps \"" + name + "\"", c.kept}), 1u) << up.err;
      }
    }
    if (c.kept.empty()) {
      const Output down = transfer("download", container, {"--output", "down/"});
      EXPECT_EQ(down.code, 0) << down.out << down.err;
      EXPECT_EQ(tree_of(work() / "down"), (Tree{{"u/d/x/f", "f"}, {"u/k.txt", "k"}}));
    }
  }
}

TEST_P(SyncCli, ATrashInsideThePlaceDeleteKeepsInStepIsRefusedAndOneBesideItTakesEachFileOnce) {
  write_tree(work() / "d", {{"x.txt", "x"}, {"y.txt", "y"}});
  ASSERT_EQ(transfer("upload", bucket_, {"d"}).code, 0);
  fs::remove(work() / "d" / "x.txt");
  put(bucket_, "a/1", "one");
  write_tree(work() / "out", {{"a/1", "one"}, {"a/stale.txt", "stale"}});

  struct Case {
    std::string verb;
    std::vector<std::string> args;
    std::string place;  // as the refusal names it
  };
  // The local trash of a download is flat: refused where the walk of the place would list its files.
  const std::vector<Case> refused = {
      {"upload", {"d", "--trash", bucket_ + "/d/.trash/"}, bucket_ + "/d/"},
      {"upload", {"d", "--trash", bucket_ + "/d/"}, bucket_ + "/d/"},
      {"download", {"--prefix", "a/", "--output", "out/", "--trash", "out/a/.trash/"}, "out/a/"},
      {"download", {"--prefix", "a", "--output", "out/", "--trash", "out/"}, "out/a"},
      {"download",
       {"--prefix", "a/", "--output", "out/", "--trash", (work() / "out" / "a").string()},
       "out/a/"},
      {"download", {"a/1", "--output", "out/", "--trash", "./out/a"}, "out/a/1"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.push_back("--delete");
    for (const int run : {1, 2}) {
      SCOPED_TRACE(run);
      const Output got = transfer(c.verb, bucket_, args);
      EXPECT_EQ(got.code, 1);
      EXPECT_THAT(got.err, HasSubstr("lies inside \"" + c.place + "\", which --delete keeps in step"));
      EXPECT_EQ(objects(bucket_), (std::vector<std::string>{"a/1", "d/x.txt", "d/y.txt"}));
      EXPECT_EQ(tree_of(work() / "out"), (Tree{{"a/1", "one"}, {"a/stale.txt", "stale"}}));
    }
  }

  // Beside the place, in the same container or the same output folder: each item goes once.
  for (const int run : {1, 2}) {
    SCOPED_TRACE(run);
    const Output up = transfer("upload", bucket_, {"d", "--delete", "--trash", bucket_ + "/old/"});
    ASSERT_EQ(up.code, 0) << up.out << up.err;
    EXPECT_EQ(objects(bucket_), (std::vector<std::string>{"a/1", "d/y.txt", "old/d/x.txt"}));
    const Output down = transfer("download", bucket_,
                                 {"--prefix", "a/", "--output", "out/", "--delete", "--trash", "out/bin/"});
    ASSERT_EQ(down.code, 0) << down.out << down.err;
    EXPECT_EQ(tree_of(work() / "out"), (Tree{{"a/1", "one"}, {"bin/stale.txt", "stale"}}));
  }
}

TEST_P(SyncCli, ADeleteThatCanDoNothingSaysSoOnce) {
  write_tree(work() / "up", {{"t/x.txt", "x"}});
  ASSERT_EQ(upload("up", {"--tar", "t.tar"}).code, 0);
  write_tree(work() / "out", {{"stale.txt", "stale"}});
  // Upload places that hold no file, over objects: an emptied folder, a link to an empty one.
  for (const std::string name : {"real/a", "real/b", "lnk/a"}) put(bucket_, name, name);
  fs::create_directories(work() / "real");
  fs::create_directories(work() / "empty");
  fs::create_directory_symlink("empty", work() / "lnk");
  const std::string nothing_to_upload = "holds no file to upload, so --delete deletes nothing";
  struct Case {
    std::string verb;
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"upload", {"up/t/", "--tar", "t2.tar"}, "--delete is ignored with --tar"},
      {"download", {"--prefix", "t"}, "--delete is ignored without an output folder: it needs --output DIR/"},
      {"download", {"t.tar"}, "--delete is ignored without an output folder: it needs --output DIR/"},
      {"upload", {"real"}, nothing_to_upload},
      {"upload", {"real", "--dry-run"}, nothing_to_upload},
      {"upload", {"lnk"}, nothing_to_upload},
      {"upload", {"lnk/", "--dry-run", "--json"}, nothing_to_upload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.verb, fmt::join(c.args, " ")));
    std::vector<std::string> args = c.args;
    args.push_back("--delete");
    const Output got = transfer(c.verb, bucket_, args);
    EXPECT_EQ(got.code, 0) << got.out << got.err;
    const std::size_t first = got.err.find(c.said);
    EXPECT_NE(first, std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("--delete", first + c.said.size()), std::string::npos) << got.err;
    EXPECT_EQ(read_file(work() / "out" / "stale.txt"), "stale");
    EXPECT_THAT(got.out, Not(HasSubstr("Delete")));
  }
  EXPECT_EQ(objects(bucket_), (std::vector<std::string>{"lnk/a", "real/a", "real/b", "t.tar", "t2.tar"}));
}

TEST_P(SyncCli, AnArchiveKeepsTheUsersFilesWithNoOverwriteAndIsRefusedWithWhatItCannotHonour) {
  write_tree(work() / "src", {{"a/e0004", "new 4"}, {"a/e0005", "new 5"}, {"a/sub/x", "new x"}});
  ASSERT_EQ(upload("src", {"--tar", "t.tar"}).code, 0);
  // The user's file at an entry's path, and the user's file where entries need a folder.
  const Tree users = {{"a/e0005", "the user's 5"}, {"a/sub", "the user's sub"}, {"bin/old", "old"}};
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
    Tree after;  // below work()/out
  };
  const std::vector<Case> cases = {
      {{"--no-overwrite"},
       0,
       R"(--no-overwrite kept 3 file(s) of yours that entries of "t.tar" would have replaced: "a/e0005", "a/sub/", "a/sub/x")",
       {{"a/e0004", "new 4"}, {"a/e0005", "the user's 5"}, {"a/sub", "the user's sub"}, {"bin/old", "old"}}},
      {{"--no-overwrite", "--dry-run"}, 0, "", users},
      {{"--delete"}, 1, "--delete excludes --untar", users},
      {{"--delete", "--dry-run"}, 1, "--delete excludes --untar", users},
      {{"--trash", "bin/"}, 1, "--trash excludes --untar", users},
      {{"--delete", "--trash", "out/bin/", "--dry-run", "--json"}, 1, "excludes --untar", users},
  };
  for (const bool data : {true, false}) {
    data_form_ = data;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", data ? "data" : "bucket", fmt::join(c.args, " ")));
      fs::remove_all(work() / "out");
      write_tree(work() / "out", users);
      std::vector<std::string> args = {"t.tar", "--untar", "--output", "out/"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Output got = transfer("download", bucket_, args);
      EXPECT_EQ(got.code, c.code) << got.out << got.err;
      // A usage error goes where the program's usage does.
      if (!c.said.empty()) {
        EXPECT_THAT(got.out + got.err, HasSubstr(c.said)) << got.err;
      }
      EXPECT_EQ(tree_of(work() / "out"), c.after);
    }
  }
}

TEST_P(SyncCli, ARemovePrefixThatBeginsNoNameIsRefusedWithDeleteInBothDirectionsAndNotedWithout) {
  write_tree(work() / "src", {{"a.txt", "a"}});
  const std::vector<std::string> before = {"src/kept.txt", "zz/kept.txt"};
  struct Case {
    std::string verb;
    std::vector<std::string> args;
    int code;
    std::string said;
    std::vector<std::string> objects;  // after the run
  };
  const std::string uploaded_whole = "--remove-prefix \"{}\" begins no path uploaded";
  const std::vector<Case> cases = {
      {"upload",
       {"src/", "-r", "zz/", "--delete"},
       1,
       fmt::format(fmt::runtime(uploaded_whole), "zz/"),
       before},
      {"upload",
       {"src/", "-r", "zz/", "--delete", "--dry-run"},
       1,
       fmt::format(fmt::runtime(uploaded_whole), "zz/"),
       before},
      {"upload",
       {"src/", "-r", "/src/", "--delete"},
       1,
       fmt::format(fmt::runtime(uploaded_whole), "/src/"),
       before},
      {"upload",
       {"src/", "-r", "/src/", "--delete", "--dry-run", "--json"},
       1,
       fmt::format(fmt::runtime(uploaded_whole), "/src/"),
       before},
      {"download",
       {"--prefix", "src/", "-o", "out/", "-r", "zz/", "--delete"},
       1,
       "--remove-prefix \"zz/\" begins no object name",
       before},
      {"download",
       {"--prefix", "src/", "-o", "out/", "-r", "zz/", "--delete", "--dry-run"},
       1,
       "--remove-prefix \"zz/\" begins no object name",
       before},
      // Without --delete nothing is lost: the objects are named by the whole path, and the run says so.
      {"upload",
       {"src/", "-r", "zz/", "--dry-run"},
       0,
       "--remove-prefix \"zz/\" begins no path uploaded",
       before},
      {"upload",
       {"src/", "-r", "zz/"},
       0,
       "--remove-prefix \"zz/\" begins no path uploaded",
       {"src/a.txt", "src/kept.txt", "zz/kept.txt"}},
  };
  for (const bool data : {true, false}) {
    data_form_ = data;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} {} {}", data ? "data" : "bucket", c.verb, fmt::join(c.args, " ")));
      bucket_ = fresh_bucket();
      for (const std::string& name : before) put(bucket_, name, "kept");
      fs::remove_all(work() / "out");
      write_tree(work() / "out", {{"kept.txt", "mine"}});
      const Output got = transfer(c.verb, bucket_, c.args);
      EXPECT_EQ(got.code, c.code) << got.out << got.err;
      EXPECT_THAT(got.err, HasSubstr(c.said)) << got.err;
      EXPECT_EQ(objects(bucket_), c.objects);
      EXPECT_EQ(tree_of(work() / "out"), (Tree{{"kept.txt", "mine"}}));
    }
  }
}

/// The program started in work() with `args` and left running; its outputs go to `output` (by
/// default nowhere).
pid_t start_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                    const fs::path& folder, const fs::path& output = "/dev/null") {
  std::vector<std::string> argv = {"/bin/sh", "-c", R"(cd "$0" && exec "$@")", folder.string(), ZEMBU_BINARY,
                                   "--token", "tok"};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn_program(argv, env, output);
}

/// The partial files of a download below `folder`, named from it. The names are not looked up on
/// disk again: a running download renames its files from under the listing.
std::vector<std::string> partial_files(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().find(".zembu-part-") != std::string::npos)
      found.push_back(entry.path().lexically_relative(folder).string());
  return found;
}

/// Whether one of the partial files below `folder` holds at least `bytes` bytes.
bool partial_file_holds(const fs::path& folder, std::uintmax_t bytes) {
  for (const std::string& name : partial_files(folder)) {
    std::error_code gone;
    const std::uintmax_t size = fs::file_size(folder / name, gone);
    if (!gone && size >= bytes) return true;
  }
  return false;
}

/// Sends `signal` to the program `pid` once one of its partial files below `folder` holds at least
/// `bytes` bytes (after a minute at the latest), and checks that the signal ended it.
void interrupt_while_writing(pid_t pid, int signal, const fs::path& folder, std::uintmax_t bytes = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!partial_file_holds(folder, bytes) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(pid, signal);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
}

TEST_P(SyncCli, TwoRunsWithDeleteAtOnceBothEndWellWhoeverTakesEachFile) {
  data_form_ = true;
  put(bucket_, "d/kept.txt", "kept");
  Tree local = {{"d/kept.txt", "kept"}};
  for (int i = 0; i < 600; ++i) local[fmt::format("d/local{:03}.txt", i)] = "local";
  write_tree(work() / "out", local);
  const std::string trash = fresh_bucket();
  ASSERT_EQ(run({"bucket", "create", store_.alias, trash}).code, 0);
  for (int i = 0; i < 150; ++i) put(bucket_, fmt::format("up/gone{:03}.txt", i), "gone");
  write_tree(work() / "up", {{"here.txt", "here"}});

  const auto both = [&](const std::vector<std::string>& args) {
    std::vector<pid_t> runs;
    for (int i = 0; i < 2; ++i) {
      fs::remove(work() / fmt::format("run{}.txt", i));
      runs.push_back(start_program(args, home_.env(), work(), work() / fmt::format("run{}.txt", i)));
    }
    for (int i = 0; i < 2; ++i) {
      int status = -1;
      ASSERT_EQ(::waitpid(runs[i], &status, 0), runs[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << status << ": " << read_file(work() / fmt::format("run{}.txt", i));
    }
  };
  both({"data", "download", store_.alias, bucket_, "--prefix", "d/", "--output", "out/", "--delete",
        "--workers", "16"});
  EXPECT_EQ(tree_of(work() / "out"), (Tree{{"d/kept.txt", "kept"}}));
  both({"data", "upload", store_.alias, bucket_, "up", "--delete", "--trash", trash + "/old/", "--workers",
        "16"});
  EXPECT_EQ(objects(bucket_), (std::vector<std::string>{"d/kept.txt", "up/here.txt"}));
  EXPECT_EQ(objects(trash).size(), 150u);
}

TEST_P(SyncCli, AnInterruptedDownloadRemovesItsPartialFileAndKeepsTheOldOne) {
  data_form_ = true;
  // Large enough to be still arriving when its partial file is seen.
  write_file(work() / "up" / "big.bin", "");
  fs::resize_file(work() / "up" / "big.bin", 128 * kMiB);
  ASSERT_EQ(upload("up").code, 0);
  write_file(work() / "down" / "big.bin", "old");

  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid =
        start_program({"data", "download", store_.alias, bucket_, "--output", "down/"}, home_.env(), work());
    ASSERT_GT(pid, 0);
    interrupt_while_writing(pid, signal, work() / "down");
    EXPECT_EQ(partial_files(work() / "down"), std::vector<std::string>{});
    EXPECT_EQ(read_file(work() / "down" / "big.bin"), "old");
  }
}

/// Writes a tar archive to argv[1] with python3's tarfile, one entry per later argument:
/// "f:NAME" a file holding "data", "l:NAME:TARGET" a symbolic link, "p:NAME" a FIFO, "c:NAME" a
/// character device.
constexpr const char* kArchiveOf = R"(import io, sys, tarfile
kinds = {"f": tarfile.REGTYPE, "l": tarfile.SYMTYPE, "p": tarfile.FIFOTYPE, "c": tarfile.CHRTYPE}
with tarfile.open(sys.argv[1], "w", format=tarfile.GNU_FORMAT) as tf:
    for spec in sys.argv[2:]:
        kind, name, *link = spec.split(":", 2)
        info = tarfile.TarInfo(name)
        info.type, info.linkname, info.mtime, info.mode = kinds[kind], link[0] if link else "", 1700000000, 0o644
        data = b"data" if kind == "f" else b""
        info.size = len(data)
        tf.addfile(info, io.BytesIO(data))
)";

/// Whether `path` is `folder` or lies below it (both real paths).
bool lies_in(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

TEST_P(SyncCli, ArchiveEntriesAreJudgedByWhereTheyLandOnDiskAndOtherKindsFailAlone) {
  struct Case {
    std::string name;
    std::vector<std::string> entries;
    std::vector<std::string> refused;     // each a failed item, with its reason
    std::vector<std::string> loops = {};  // links of a loop, replaced by folders after the run
  };
  // A link "a" to "." is the folder itself, so each "a/" climbs back down a level that is not
  // there: k of them let k ".." go k levels above the folder.
  const std::vector<Case> cases = {
      {"one copy", {"l:a:.", "l:cfg:a/../victim", "f:after"}, {"cfg"}},
      {"two copies", {"l:a:.", "l:cfg:a/a/../../victim", "f:after"}, {"cfg"}},
      {"three copies", {"l:a:.", "l:cfg:a/a/a/../../../victim", "f:after"}, {"cfg"}},
      {"in a sub-folder", {"l:s/a:.", "l:s/cfg:a/../../victim", "f:after"}, {"s/cfg"}},
      // The link "a" comes after the link through it.
      {"chain made later", {"l:cfg:a/../victim", "l:a:.", "f:after"}, {"cfg"}},
      // Links that stay inside, through links or not, are made.
      {"plain links",
       {"f:d/e/file", "l:a:.", "l:self:a/a/a", "l:via:a/d/e/file", "l:down:d/e/../e/file", "l:d/e/up:../../a",
        "l:to-link:via", "l:folder:d/e", "f:after"},
       {}},
      // A link round a loop, or through one, leads nowhere until a link of the loop is a folder,
      // and then where it is spelt: "w" above the folder.
      {"loops", {"l:x:y", "l:y:x", "l:loop:loop", "f:after"}, {"x", "y", "loop"}, {"x", "y", "loop"}},
      {"through a loop", {"l:z:z/..", "l:w:z/../../victim", "f:after"}, {"z", "w"}, {"z"}},
      {"through a loop made later",
       {"f:d/e/f/g/file", "l:z:d/e/f/g", "l:w:z/../../../../victim", "l:z:z/..", "f:after"},
       {"z", "w"},
       {"z"}},
      {"a FIFO and a device", {"p:fifo", "c:d/device", "f:after"}, {"fifo", "d/device"}},
  };
  write_file(work() / "victim", "outside");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = work() / "a.tar";
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kArchiveOf, archive.string()};
    argv.insert(argv.end(), c.entries.begin(), c.entries.end());
    ASSERT_EQ(tool(argv).code, 0);
    put(bucket_, "a.tar", read_file(archive));
    // Two levels below work(), which holds the victim.
    const fs::path target = work() / "x" / "y" / "out";
    fs::remove_all(work() / "x");
    const Output untarred = transfer(
        "download", bucket_, {"a.tar", "--untar", "--output", fs::relative(target, work()).string() + "/"});
    EXPECT_EQ(untarred.code, c.refused.empty() ? 0 : 1) << untarred.out << untarred.err;
    for (const std::string& name : c.refused) {
      EXPECT_THAT(untarred.err, HasSubstr("refusing to unpack \\\"" + name + "\\\": ")) << untarred.err;
    }
    // Every failure line of a refused entry names the archive's item, as the first one does.
    std::vector<std::string> failures;
    std::istringstream lines(untarred.err);
    for (std::string line; std::getline(lines, line);)
      if (line.find("refusing to unpack") != std::string::npos) failures.push_back(line);
    for (const std::string& line : failures) {
      const std::string label = failures.front().substr(0, failures.front().find(": "));
      EXPECT_NE(label, "unknown");
      EXPECT_TRUE(line.starts_with(label + ": ")) << untarred.err;
    }
    if (!c.refused.empty()) {
      EXPECT_THAT(untarred.err,
                  HasSubstr(std::to_string(c.refused.size()) + " file(s) were not transferred successfully"));
    }
    EXPECT_EQ(read_file(target / "after"), "data");
    EXPECT_EQ(read_file(work() / "victim"), "outside");
    for (const std::string& name : c.refused)
      EXPECT_FALSE(fs::exists(fs::symlink_status(target / name))) << name;
    // Every link left leads, round no loop, to the folder or below it: also once the links of the
    // loops are folders, as a user tidying up would make them.
    for (const std::string& name : c.loops) {
      fs::remove(target / name);
      fs::create_directories(target / name);
    }
    const fs::path real_target = fs::canonical(target);
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      if (!entry.is_symlink()) continue;
      std::error_code failure;
      const fs::path resolved = fs::weakly_canonical(entry.path(), failure);
      EXPECT_FALSE(failure) << entry.path() << ": " << failure.message();
      EXPECT_TRUE(lies_in(resolved, real_target)) << entry.path() << " -> " << resolved;
    }
  }
}

TEST_P(SyncCli, ADownloadTakesThePermissionsOfTheFileItReplacesButNoSetIdBitsNorALinksTargets) {
  write_file(work() / "up" / "f", "new");
  ASSERT_EQ(upload("up").code, 0);
  const mode_t umask = ::umask(022);
  ::umask(umask);

  write_file(work() / "down" / "f", "old bytes");
  fs::permissions(work() / "down" / "f", static_cast<fs::perms>(04755));
  // A link planted where the file goes, to a set-id program elsewhere.
  write_file(work() / "program", "old bytes");
  fs::permissions(work() / "program", static_cast<fs::perms>(06755));
  fs::create_directories(work() / "linked");
  fs::create_symlink(work() / "program", work() / "linked" / "f");

  ASSERT_EQ(download("down").code, 0);
  ASSERT_EQ(download("linked").code, 0);
  struct ::stat st {};
  ASSERT_EQ(::lstat((work() / "down" / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(read_file(work() / "down" / "f"), "new");
  ASSERT_EQ(::lstat((work() / "linked" / "f").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~umask);
  EXPECT_EQ(read_file(work() / "linked" / "f"), "new");
  ASSERT_EQ(::lstat((work() / "program").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06755u);
  EXPECT_EQ(read_file(work() / "program"), "old bytes");
}

TEST_P(SyncCli, AnInterruptedUnpackingLeavesEachOldFileWholeOldOrWholeNew) {
  data_form_ = true;
  // Large enough to be still arriving when its partial file is seen.
  write_file(work() / "tree" / "a.txt", "new a");
  write_file(work() / "tree" / "m" / "model.bin", "");
  fs::resize_file(work() / "tree" / "m" / "model.bin", 128 * kMiB);
  write_file(work() / "tree" / "z.txt", "new z");
  ASSERT_EQ(upload("tree", {"--tar", "t.tar"}).code, 0);
  const std::map<std::string, std::string> old = {
      {"a.txt", "old a"}, {"m/model.bin", "OLD"}, {"z.txt", "old z"}};

  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(work() / "out");
    for (const auto& [name, content] : old) write_file(work() / "out" / name, content);
    const pid_t pid =
        start_program({"data", "download", store_.alias, bucket_, "t.tar", "--untar", "--output", "out/"},
                      home_.env(), work());
    ASSERT_GT(pid, 0);
    interrupt_while_writing(pid, signal, work() / "out");
    EXPECT_EQ(partial_files(work() / "out"), std::vector<std::string>{});
    for (const auto& [name, content] : old) {
      const std::string now = read_file(work() / "out" / name);
      const std::string whole_new =
          name == "m/model.bin" ? std::string(128 * kMiB, '\0') : "new " + name.substr(0, 1);
      EXPECT_TRUE(now == content || now == whole_new) << name << ": " << now.size() << " bytes";
    }
  }
}

TEST_P(SyncCli, ANameOfTwoHundredAndFiftyBytesDownloadsAndUnpacks) {
  const std::string name = std::string(246, 'n') + ".bin";
  write_file(work() / "tree" / name, "long");
  ASSERT_EQ(upload("tree").code, 0);
  const Output down = download("down");
  EXPECT_EQ(down.code, 0) << down.out << down.err;
  EXPECT_EQ(read_file(work() / "down" / name), "long");

  ASSERT_EQ(upload("tree", {"--tar", "t.tar"}).code, 0);
  const Output untarred = transfer("download", bucket_, {"t.tar", "--untar", "--output", "untar/"});
  EXPECT_EQ(untarred.code, 0) << untarred.out << untarred.err;
  EXPECT_EQ(read_file(work() / "untar" / name), "long");
}

/// Gives `path` the mark by which the program tells its own partial files from other files of
/// such a name (an extended attribute holding the file's name); false where the file system keeps
/// no such attribute.
bool mark_as_partial(const fs::path& path) {
  const std::string name = path.filename().string();
  return ::setxattr(path.c_str(), "user.zembu.partial", name.data(), name.size(), 0) == 0;
}

TEST_P(SyncCli, PartialFilesLeftByAKilledDownloadGoOnceTheFileIsInPlaceButNotOnesBeingWritten) {
  const std::string long_name = std::string(246, 'n') + ".bin";
  write_tree(work() / "up", {{"f", "new"}, {long_name, "long"}});
  ASSERT_EQ(upload("up").code, 0);
  // Left by killed downloads, with the program's mark: the short hidden name of a name too long
  // for the usual one too.
  const fs::path down = work() / "down";
  const std::vector<std::string> stale = {".f.zembu-part-a1B2c3",
                                          "." + long_name.substr(0, 236) + ".zembu-part-Z9y8X7"};
  bool marked = true;
  for (const std::string& name : stale) {
    write_file(down / name, "cut");
    marked = mark_as_partial(down / name) && marked;
  }
  // Being written by a live download: its writer holds its lock.
  const fs::path held = down / ".f.zembu-part-HeLd42";
  write_file(held, "being written");
  mark_as_partial(held);
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  const Output got = download("down");
  ::close(fd);
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(read_file(down / "f"), "new");
  EXPECT_EQ(read_file(down / long_name), "long");
  std::vector<std::string> kept = {held.filename().string()};
  // Without the mark nothing tells them from the user's files.
  if (!marked) kept.insert(kept.end(), stale.begin(), stale.end());
  EXPECT_THAT(partial_files(down), UnorderedElementsAreArray(kept));
}

TEST_P(SyncCli, AUserFileNamedLikeAPartialFileStaysWhereTheLeftoverOfAKilledDownloadGoes) {
  data_form_ = true;
  write_file(work() / "up" / "data.txt", "");
  fs::resize_file(work() / "up" / "data.txt", 128 * kMiB);
  ASSERT_EQ(upload("up").code, 0);
  const fs::path down = work() / "down";
  fs::create_directories(down);
  const pid_t pid =
      start_program({"data", "download", store_.alias, bucket_, "--output", "down/"}, home_.env(), work());
  ASSERT_GT(pid, 0);
  // Some data written: the file is one the program has made and marked.
  interrupt_while_writing(pid, SIGKILL, down, 1);
  const std::vector<std::string> left = partial_files(down);
  ASSERT_EQ(left.size(), 1u);
  // The user's own file of the form a partial file of data.txt has, read-only.
  const fs::path mine = down / ".data.txt.zembu-part-ABCDEF";
  write_file(mine, "mine");
  fs::permissions(mine, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const Output got = download("down");
  EXPECT_EQ(got.code, 0) << got.out << got.err;
  EXPECT_EQ(fs::file_size(down / "data.txt"), 128 * kMiB);
  EXPECT_EQ(read_file(mine), "mine");
  std::vector<std::string> kept = {mine.filename().string()};
  // A file system that keeps no mark leaves the leftover too: it cannot be told from a user's.
  if (!mark_as_partial(work() / "up" / "data.txt")) kept.push_back(left.front());
  EXPECT_THAT(partial_files(down), UnorderedElementsAreArray(kept));

  // An archive's entry of that name is the user's file too once unpacked, with its neighbour.
  const fs::path archive = work() / "a.tar";
  ASSERT_EQ(
      tool({"/usr/bin/python3", "-c", kArchiveOf, archive.string(), "f:.d.txt.zembu-part-ABCDEF", "f:d.txt"})
          .code,
      0);
  put(bucket_, "a.tar", read_file(archive));
  for (int run = 0; run < 2; ++run) {
    const Output untarred = transfer("download", bucket_, {"a.tar", "--untar", "--output", "untar/"});
    EXPECT_EQ(untarred.code, 0) << untarred.out << untarred.err;
  }
  EXPECT_EQ(read_file(work() / "untar" / ".d.txt.zembu-part-ABCDEF"), "data");
  EXPECT_EQ(read_file(work() / "untar" / "d.txt"), "data");
}

TEST_P(SyncCli, LargeObjectsOtherClientsWroteCompareByTheirPartsAndDownloadRight) {
  // An object aws wrote in its default parts of 8 MiB, beside those of the store's fixture: the
  // store's own clients wrote a dynamic large object in 1 MiB segments, static ones in 100 and
  // 50 MiB segments, and an S3 multipart object in 100 MiB parts, each from one local file.
  ASSERT_EQ(aws({"s3api", "create-bucket", "--bucket", bucket_}).code, 0);
  const std::string bytes = random_bytes(20 * kMiB + 5, 2);
  write_file(work() / "local.bin", bytes);
  const std::string by_aws = "parts of 8 MiB/\xc3\xa9.bin";
  ASSERT_EQ(
      aws({"s3", "cp", "--quiet", (work() / "local.bin").string(), "s3://" + bucket_ + "/" + by_aws}).code,
      0);
  const Output head = aws({"s3api", "head-object", "--bucket", bucket_, "--key", by_aws});
  ASSERT_THAT(json::parse(head.out, nullptr, false).value("ETag", ""), ::testing::EndsWith("-3\""));

  const char* data = std::getenv("ZEMBU_SWIFT_DATA");
  const json fixture = json::parse(read_file(fs::path(data ? data : "") / "fixture.json"), nullptr, false);
  ASSERT_TRUE(fixture.is_object()) << "no fixture.json in $ZEMBU_SWIFT_DATA";
  const std::string stored = fixture.at("container");
  const auto local_file = [&](const std::string& name) -> fs::path {
    return fixture.at("files").at(fixture.at("objects").at(name).at("file").get<std::string>()).at("path");
  };

  // Over a folder that holds the same files: up to date where the listing's tag can be checked
  // from 100 MiB ranges of the file (S3 multipart tags, Swift static large objects) or from the
  // listed segments (Swift dynamic large objects); downloaded again where it cannot: parts of
  // other sizes, and the tags the S3 side gives Swift's own large objects.
  struct Case {
    std::string container, name;
    std::string on_s3, on_swift;
  };
  const std::string up_to_date = "SkipDownload UpToDate";
  const Case cases[] = {
      {bucket_, by_aws, "Download", "Download"},      {stored, "plain.txt", up_to_date, up_to_date},
      {stored, "dlo.bin", "Download", up_to_date},    {stored, "slo-100.bin", "Download", up_to_date},
      {stored, "slo-50.bin", "Download", "Download"}, {stored, "s3-multipart.bin", up_to_date, up_to_date},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path local = c.container == bucket_ ? work() / "local.bin" : local_file(c.name);
    fs::create_directories((work() / "holding" / c.name).parent_path());
    fs::copy_file(local, work() / "holding" / c.name);
    const Output plan =
        transfer("download", c.container, {c.name, "--output", "holding/", "--dry-run", "--json"});
    EXPECT_EQ(planned(plan), std::vector<std::string>{GetParam() == "s3" ? c.on_s3 : c.on_swift});

    const Output fetched = transfer("download", c.container, {c.name, "--output", "fetched/"});
    ASSERT_EQ(fetched.code, 0) << fetched.out << fetched.err;
    EXPECT_EQ(tool({"/usr/bin/cmp", local.string(), (work() / "fetched" / c.name).string()}).code, 0);
  }
}

class S3BehindAProxy : public BehindAProxy {
 protected:
  void SetUp() override {
    BehindAProxy::SetUp();
    ASSERT_NO_FATAL_FAILURE(front(s3()));
  }
};

class EitherSideBehindAProxy : public BehindAProxy, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    BehindAProxy::SetUp();
    ASSERT_NO_FATAL_FAILURE(front(GetParam() == "s3" ? s3() : swift()));
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, EitherSideBehindAProxy, ::testing::Values("s3", "swift"),
                         [](const auto& info) { return info.param; });

TEST_F(S3BehindAProxy, AnObjectRedirectedToAnotherHostIsNotReplacedByThatHostsBody) {
  const std::string bucket = fresh_bucket();
  put(bucket, "model.bin", "12345");
  write_file(work() / "down" / "model.bin", "old");
  const OtherHost other("xx", "application/octet-stream");
  faults({{{"method", "GET"},
           {"path", path_of(bucket, "model.bin")},
           {"action", "redirect"},
           {"status", 307},
           {"location", other.url("/steal")}}});

  const Output run =
      zembu_in(work(), {"bucket", "object", "download", bucket + "@" + store_.alias, "--output", "down/"});
  EXPECT_NE(run.code, 0) << run.out << run.err;
  EXPECT_THAT(run.out + run.err, Not(HasSubstr("Transferred 1")));
  EXPECT_EQ(read_file(work() / "down" / "model.bin"), "old");
  // The hop to the other host names that host, and carries none of the store's credentials.
  const std::string received = other.received();
  EXPECT_THAT(received, HasSubstr("GET /steal HTTP/1.1\r\n"));
  EXPECT_THAT(received, HasSubstr("Host: " + other.url("").substr(7) + "\r\n"));
  EXPECT_THAT(received, Not(HasSubstr("Authorization")));
  EXPECT_THAT(received, Not(HasSubstr(proxy_url_.substr(7))));
}

TEST_F(S3BehindAProxy, ObjectsEncryptedUnderAKeyNotTheStoresAreNotCheckedAgainstTheirTag) {
  // The answer brings other bytes of the listed length, as the bytes of an object encrypted under a
  // key of the key service or of the client come beside a tag that is no MD5 of them.
  const std::string bucket = fresh_bucket();
  put(bucket, "model.bin", "12345");
  struct Case {
    const char* name;
    json headers;
    bool taken;
  };
  const Case cases[] = {
      {"a key of the key service", {{"x-amz-server-side-encryption", "aws:kms"}}, true},
      {"two layers under the key service", {{"x-amz-server-side-encryption", "aws:kms:dsse"}}, true},
      {"a key of the client", {{"x-amz-server-side-encryption-customer-algorithm", "AES256"}}, true},
      {"the store's own key", {{"x-amz-server-side-encryption", "AES256"}}, false},
      {"no encryption", json::object(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json headers = c.headers;
    headers["ETag"] = "\"827ccb0eea8a706c4c34a16891f84e7b\"";  // the MD5 of 12345, as listed
    answer_get(bucket, "model.bin", headers, "54321");
    write_file(work() / "down" / "model.bin", "old");
    const Output run = download(bucket);
    if (c.taken) {
      EXPECT_EQ(run.code, 0) << run.out << run.err;
      EXPECT_EQ(read_file(work() / "down" / "model.bin"), "54321");
    } else {
      EXPECT_NE(run.code, 0) << run.out << run.err;
      EXPECT_THAT(run.out + run.err, HasSubstr("do not have the object's MD5"));
      EXPECT_EQ(read_file(work() / "down" / "model.bin"), "old");
    }
  }
}

TEST_F(S3BehindAProxy, ObjectsUnderAKeyNotTheStoresSettleByTheirDatesBothWays) {
  // The store lists model.bin with a tag that is no MD5 of its bytes, and names the key of the key
  // service when asked about the object and when it is fetched.
  const std::string bucket = fresh_bucket();
  put(bucket, "model.bin", "12345");
  struct Listed {
    std::string tag = "\"0123456789abcdef0123456789abcdef\"";
    std::string date = "2024-06-01T00:00:00.000Z";
    std::string body = "12345";
    json key = {{"x-amz-server-side-encryption", "aws:kms"}};
  };
  const auto store_lists = [&](const Listed& listed) {
    json rules = {{{"method", "GET"},
                   {"path", path_of(bucket)},
                   {"action", "answer"},
                   {"headers", {{"Content-Type", "application/xml"}}},
                   {"body", fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult>"
                                        "<Name>{}</Name><IsTruncated>false</IsTruncated><Contents>"
                                        "<Key>model.bin</Key><LastModified>{}</LastModified><ETag>{}</ETag>"
                                        "<Size>{}</Size></Contents></ListBucketResult>",
                                        bucket, listed.date, listed.tag, listed.body.size())}}};
    json said = listed.key;
    said["ETag"] = listed.tag;
    for (const char* method : {"HEAD", "GET"})
      rules.push_back({{"method", method},
                       {"path", path_of(bucket, "model.bin")},
                       {"action", "answer"},
                       {"headers", said},
                       {"body", listed.body}});
    faults(rules);
  };
  const json own_key = {{"x-amz-server-side-encryption", "AES256"}};
  const std::string other_bytes_md5 = "\"01cfcd4f6b8770febfb40cb906715822\"";  // of 54321
  struct Case {
    const char* what;
    Listed listed;
    bool transferred;
    /// When the local file was last written, where the case sets it.
    const char* written = nullptr;
  };
  const auto expect_run = [&](const Case& c, const Output& run, const char* method) {
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.transferred ? "Transferred 1\n" : "Transferred 0\n"));
    const std::vector<std::string> methods = seen(path_of(bucket, "model.bin"));
    EXPECT_EQ(std::ranges::count(methods, std::string(method)), c.transferred ? 1 : 0);
  };

  // A download, then the same again: the second fetches nothing.
  const fs::path local = work() / "down" / "model.bin";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    store_lists({});
    expect_run({"", {}, run == 0}, download(bucket), "GET");
    EXPECT_EQ(read_file(local), "12345");
  }
  const Case downloads[] = {
      {"a newer object", {.date = "2100-01-01T00:00:00.000Z"}, true},
      {"another size", {.body = "123456"}, true},
      {"other bytes under the store's own key",
       {.tag = other_bytes_md5, .body = "54321", .key = own_key},
       true},
      // Put at 00:00:00.2, which the store dates 00:00:01, and downloaded at once.
      {"an object downloaded in the second it was put",
       {.date = "2024-06-01T00:00:01.000Z"},
       false,
       "2024-06-01T00:00:00.400Z"},
  };
  for (const Case& c : downloads) {
    SCOPED_TRACE(c.what);
    write_file(local, "12345");
    if (c.written) {
      ASSERT_EQ(tool({"/usr/bin/touch", "-d", c.written, local.string()}).code, 0);
    }
    store_lists(c.listed);
    expect_run(c, download(bucket), "GET");
    EXPECT_EQ(read_file(local), c.transferred ? c.listed.body : "12345");
  }

  // Uploads of a file last changed before the object's date, or after it.
  const Case uploads[] = {
      {"unchanged", {}, false},
      {"a newer file", {.date = "2023-06-01T00:00:00.000Z"}, true},
      {"another size", {.body = "123"}, true},
      {"a tag that is no MD5 of the file under the store's own key", {.key = own_key}, true},
      // The object put at 2023-12-31T23:59:59.9, dated the next second, then the file changed.
      {"a file changed in the second after the object's date",
       {.date = "2024-01-01T00:00:00.000Z"},
       true,
       "2024-01-01T00:00:00.400Z"},
      {"a file uploaded in the second it was written",
       {.date = "2024-01-01T00:00:01.000Z"},
       false,
       "2024-01-01T00:00:00.400Z"},
  };
  for (const Case& c : uploads) {
    SCOPED_TRACE(c.what);
    const fs::path file = work() / "up" / "model.bin";
    write_file(file, "12345");
    ASSERT_EQ(
        tool({"/usr/bin/touch", "-d", c.written ? c.written : "2024-01-01T00:00:00Z", file.string()}).code,
        0);
    store_lists(c.listed);
    expect_run(c,
               zembu_in(work(), {"bucket", "object", "upload", bucket + "@" + store_.alias, "up/",
                                 "--remove-prefix", "up/"}),
               "PUT");
  }
}

TEST_P(EitherSideBehindAProxy, AnObjectListedEmptyTakesNoOtherBody) {
  const std::string bucket = fresh_bucket();
  put(bucket, "empty", "");
  // Answered by the store with the tag of no bytes, or by a host that gives no tag.
  for (const json& headers : {json{{"ETag", "\"d41d8cd98f00b204e9800998ecf8427e\""}}, json::object()}) {
    SCOPED_TRACE(headers.dump());
    answer_get(bucket, "empty", headers, "not the object");
    write_file(work() / "down" / "empty", "old");
    const Output run = download(bucket);
    EXPECT_NE(run.code, 0) << run.out << run.err;
    EXPECT_EQ(read_file(work() / "down" / "empty"), "old");
  }
  faults(json::array());
  const Output run = download(bucket);
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(read_file(work() / "down" / "empty"), "");
}

TEST_P(EitherSideBehindAProxy, ATrashThatWillNotBeListedTakesTheObjectsAndAMissingOneIsRefused) {
  const std::string bucket = fresh_bucket(), trash = fresh_bucket(), missing = fresh_bucket();
  put(bucket, "gone", "moved away");
  put(trash, "earlier", "kept");
  write_file(work() / "tree" / "here", "here");
  // The trash takes objects but refuses to be listed, as one its user may only write to does.
  faults({{{"method", "GET"}, {"path", path_of(trash)}, {"action", "status"}, {"status", 403}}});
  const auto upload = [&](const std::string& into) {
    return zembu_in(work(), {"bucket", "object", "upload", bucket + "@" + store_.alias, "tree/",
                             "--remove-prefix", "tree/", "--delete", "--trash", into + "/old/"});
  };

  const Output refused = upload(missing);
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("The trash container " + missing + " does not exist"));
  EXPECT_EQ(objects(bucket), std::vector<std::string>{"gone"});

  const Output moved = upload(trash);
  ASSERT_EQ(moved.code, 0) << moved.out << moved.err;
  EXPECT_EQ(objects(bucket), std::vector<std::string>{"here"});
  EXPECT_EQ(objects(trash), (std::vector<std::string>{"earlier", "old/gone"}));
  EXPECT_EQ(object(trash, "old/gone"), "moved away");
}

}  // namespace
}  // namespace zembu::e2e
