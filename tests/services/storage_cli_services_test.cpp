// The storage commands as a user runs them: the built program against the object store (its S3 and
// Swift sides) and the git peers, the fake platform describing the stores and handing out their
// credentials, the stores' own interfaces checking what arrived.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using json = nlohmann::json;

constexpr std::string_view kDeprecated = "`zembu data` is deprecated (run `zembu data --help` for more)\n";

std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

/// Bytes that no text transformation leaves alone.
std::string binary_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

/// The object stores the `bucket` family serves, one run per side of the store.
struct ObjectStore {
  const char* name;
  Store (*make)(std::string alias);
};
void PrintTo(const ObjectStore& store, std::ostream* out) {
  *out << store.name;
}
const ObjectStore kObjectStores[] = {{"s3", &StoreCliTest::s3}, {"swift", &StoreCliTest::swift}};

class Bucket : public StoreCliTest, public ::testing::WithParamInterface<ObjectStore> {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    store_ = GetParam().make("objects");
    serve(store_);
  }
  std::string at(const std::string& container) const { return container + "@" + store_.alias; }
  Store store_;
};
INSTANTIATE_TEST_SUITE_P(Stores, Bucket, ::testing::ValuesIn(kObjectStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Bucket, ContainersAreCreatedListedInEveryFormAndDeleted) {
  const Output created = zembu({"bucket", "create", store_.alias, bucket_});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.out, "");
  EXPECT_THAT(objects(bucket_), IsEmpty());  // the store has it

  const std::vector<std::string> list = {"bucket", "list", store_.alias, "--prefix", bucket_};
  struct Form {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const std::string&)> check;
  };
  const Form forms[] = {
      {"table",
       {},
       [&](const std::string& out) {
         EXPECT_THAT(out, StartsWith("DATE "));
         EXPECT_THAT(out, HasSubstr(" " + bucket_ + "\n"));
       }},
      {"json",
       {"-o", "json"},
       [&](const std::string& out) {
         const json listed = json::parse(out);
         ASSERT_EQ(listed.size(), 1u) << out;
         EXPECT_EQ(listed[0]["name"], bucket_);
       }},
      {"yaml",
       {"-o", "yaml"},
       [&](const std::string& out) { EXPECT_THAT(out, StartsWith("- name: " + bucket_ + "\n")); }},
      {"fields",
       {"--fields", "name"},
       [&](const std::string& out) { EXPECT_EQ(out, "NAME\n" + bucket_ + "\n"); }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const Output listed = zembu(with(list, form.args));
    ASSERT_EQ(listed.code, 0) << listed.err;
    form.check(listed.out);
  }

  // A container that still holds objects is the store's to refuse.
  put(bucket_, "kept", "1");
  const Output refused = zembu({"bucket", "delete", store_.alias, bucket_, "-y"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("Data API error: Container not empty\n"));
  EXPECT_THAT(objects(bucket_), ElementsAre("kept"));

  const Output emptied = zembu({"bucket", "object", "delete", at(bucket_), "--all", "-y"});
  ASSERT_EQ(emptied.code, 0) << emptied.err;
  EXPECT_EQ(emptied.out, "kept\n\nDeleted 1\n");
  // By prefix: the worker pool lists the store's containers and prints each one it deleted.
  const Output deleted = zembu({"bucket", "delete", store_.alias, "--prefix", bucket_, "-y"});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_EQ(deleted.out, bucket_ + "\n\nDeleted 1\n");
  const Output after = zembu(with(list, {"--fields", "name"}));
  EXPECT_EQ(after.code, 0) << after.err;
  EXPECT_EQ(after.out, "");  // an empty table is not printed at all
}

TEST_P(Bucket, ObjectsGoUpAndComeBackByteForByte) {
  const std::string binary = binary_bytes(300 * 1024);
  write_file(work() / "up/dir/a.txt", "hello");
  write_file(work() / "up/dir/sub/b.bin", binary);
  ASSERT_EQ(zembu({"bucket", "create", store_.alias, bucket_}).code, 0);

  const Output up = zembu_in(work() / "up", {"bucket", "object", "upload", at(bucket_), "dir", "-a", "in/"});
  ASSERT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.out, "Transferred 2\n");
  EXPECT_THAT(objects(bucket_), ElementsAre("in/dir/a.txt", "in/dir/sub/b.bin"));
  EXPECT_EQ(object(bucket_, "in/dir/a.txt"), "hello");
  EXPECT_EQ(object(bucket_, "in/dir/sub/b.bin"), binary);

  const Output names =
      zembu({"bucket", "object", "list", at(bucket_), "--prefix", "in/dir/s", "--fields", "name"});
  ASSERT_EQ(names.code, 0) << names.err;
  EXPECT_EQ(names.out, "NAME\nin/dir/sub/b.bin\n");
  const Output listed = zembu({"bucket", "object", "list", at(bucket_), "-o", "json"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(json::parse(listed.out).size(), 2u);

  fs::create_directories(work() / "down");
  const Output down = zembu_in(work() / "down",
                               {"bucket", "object", "download", at(bucket_), "--prefix", "in/", "-r", "in/"});
  ASSERT_EQ(down.code, 0) << down.err;
  EXPECT_EQ(down.out, "Transferred 2\n");
  EXPECT_EQ(read_file(work() / "down/dir/a.txt"), "hello");
  EXPECT_EQ(read_file(work() / "down/dir/sub/b.bin"), binary);
}

TEST_P(Bucket, AnUploadsDryRunListsWhatGoesUpAndMakesNoContainer) {
  write_file(work() / "up/a.txt", "hello");
  const std::vector<std::string> upload = {"data", "upload", store_.alias, bucket_, "up"};
  const std::vector<std::string> list = {"bucket", "list",     store_.alias, "--prefix",
                                         bucket_,  "--fields", "name"};
  // With --delete the run pairs what is there on both sides; without it, each file with its object.
  for (const std::vector<std::string>& dry_run :
       {std::vector<std::string>{"--dry-run", "--delete"}, {"--dry-run"}}) {
    SCOPED_TRACE(dry_run.back());
    const Output dry = zembu_in(work(), with(upload, dry_run));
    ASSERT_EQ(dry.code, 0) << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("up/a.txt (will be uploaded)"));
    const Output listed = zembu(list);
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_THAT(listed.out, Not(HasSubstr(bucket_)));
  }

  const Output up = zembu_in(work(), upload);
  ASSERT_EQ(up.code, 0) << up.err;
  EXPECT_THAT(objects(bucket_), ElementsAre("up/a.txt"));
  EXPECT_EQ(zembu(list).out, "NAME\n" + bucket_ + "\n");
}

TEST_P(Bucket, ObjectsAreCopiedMovedAndDeleted) {
  const std::string other = fresh_bucket();
  ASSERT_EQ(zembu({"bucket", "create", store_.alias, other}).code, 0);
  for (const char* name : {"a/1", "a/2", "b/1"}) put(bucket_, name, std::string("content of ") + name);

  // Each step runs on what the ones before it left.
  struct Step {
    const char* name;
    std::vector<std::string> args;  // after `bucket object`
    std::vector<std::string> here, there;
    std::string refusal;  // of a step that must fail: its message
  };
  const std::vector<Step> steps = {
      {"copy by name", {"copy", at(bucket_), "b/1", "c/1", "-y"}, {"a/1", "a/2", "b/1", "c/1"}, {}},
      {"copy a prefix to another container",
       {"copy", at(bucket_), "a/", "--container", other, "-p", "-y"},
       {"a/1", "a/2", "b/1", "c/1"},
       {"a/1", "a/2"}},
      {"move by name",
       {"move", at(bucket_), "c/1", "d/1", "-y"},
       {"a/1", "a/2", "b/1", "d/1"},
       {"a/1", "a/2"}},
      {"move onto itself is refused",
       {"move", at(bucket_), "a/1", "a/1", "-y"},
       {"a/1", "a/2", "b/1", "d/1"},
       {"a/1", "a/2"},
       "Cannot move an object onto itself: " + bucket_ + "/a/1\n"},
      {"move onto another container",
       {"mv", at(bucket_), "d/1", "--container", other, "-y"},
       {"a/1", "a/2", "b/1"},
       {"a/1", "a/2", "d/1"}},
      {"delete by name", {"delete", at(bucket_), "b/1", "-y"}, {"a/1", "a/2"}, {"a/1", "a/2", "d/1"}},
      {"delete a prefix", {"rm", at(other), "--prefix", "a/", "-y"}, {"a/1", "a/2"}, {"d/1"}},
      {"delete all, zero workers meaning one",
       {"delete", at(bucket_), "--all", "-y", "-w", "0"},
       {},
       {"d/1"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Output run = zembu(with({"bucket", "object"}, step.args));
    if (step.refusal.empty()) {
      ASSERT_EQ(run.code, 0) << run.err;
    } else {
      EXPECT_EQ(run.code, 1);
      EXPECT_THAT(run.err, HasSubstr(step.refusal));
    }
    EXPECT_THAT(objects(bucket_), ElementsAreArray(step.here));
    EXPECT_THAT(objects(other), ElementsAreArray(step.there));
  }
  // A copy carries the bytes, not just the name.
  EXPECT_EQ(object(other, "d/1"), "content of b/1");
  // Nothing was ever asked of the platform but the store's declaration and credentials.
  EXPECT_EQ(count("DataStoreGet") + count("DataStoreGetAuth"), static_cast<int>(requests("grpc").size()));
}

TEST_P(Bucket, AFailedItemFailsTheCommandAndACopyThatCopiesNothingLeavesNothingBehind) {
  // Containers of the prefix that the store refuses to delete: the others go, each refused one is
  // named, the counts come, then the command fails.
  const std::string full = bucket_ + "-full", empty = bucket_ + "-empty";
  put(bucket_, "kept", "1");
  put(full, "kept", "2");
  ASSERT_EQ(zembu({"bucket", "create", store_.alias, empty}).code, 0);
  const Output partly = zembu({"data", "delete", store_.alias, "--prefix", bucket_, "-y"});
  EXPECT_EQ(partly.code, 1);
  EXPECT_EQ(partly.out, empty + "\n\nDeleted 1\n");
  for (const std::string& refused : {bucket_, full})
    EXPECT_THAT(partly.err, HasSubstr("Delete error: " + refused + ": Container not empty\n"));
  EXPECT_THAT(partly.err, HasSubstr("Failed  2\n"));
  EXPECT_THAT(partly.err, HasSubstr("2 containers were not deleted\n"));
  EXPECT_THAT(objects(bucket_), ElementsAre("kept"));
  EXPECT_THAT(objects(full), ElementsAre("kept"));

  // A copy whose source cannot be found creates no container on its way.
  const std::string missing = fresh_bucket(), destination = fresh_bucket();
  struct Case {
    std::vector<std::string> args;  // after `bucket object`
    std::string error;
  };
  // A missing container is not found as a container on one side of the store, as an object on
  // the other.
  const std::string either = "Data API error: (Object|Container) not found\n";
  const Case cases[] = {
      {{"copy", at(missing), "a", "b"}, either},
      {{"move", at(missing), "a", "--container", destination, "-y"}, either},
      {{"copy", at(bucket_), "absent", "--container", destination}, "Data API error: Object not found\n"},
      {{"copy", at(missing), "a/", "b/", "-p", "-y"}, "Data API error: Container not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const Output run = zembu(with({"bucket", "object"}, c.args));
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, testing::ContainsRegex(c.error));
    for (const std::string& container : {missing, destination}) {
      const Output listed =
          zembu({"bucket", "list", store_.alias, "--prefix", container, "--fields", "name"});
      EXPECT_EQ(listed.out, "") << container;
    }
  }
  // Nor does a copy of a prefix that holds nothing.
  const Output nothing =
      zembu({"bucket", "object", "copy", at(bucket_), "absent/", "--container", destination, "-p", "-y"});
  EXPECT_EQ(nothing.code, 0) << nothing.err;
  EXPECT_EQ(nothing.out, "Nothing to process\n");
  EXPECT_EQ(zembu({"bucket", "list", store_.alias, "--prefix", destination, "--fields", "name"}).out, "");
}

TEST_P(Bucket, NamesWithControlsAreEchoedAsEscapes) {
  // Sent URL-encoded: a line feed and a DEL (an S3 listing cannot hold most other controls).
  put(bucket_, "ctl%0Aname", "1");
  put(bucket_, "ctl%7Fdel", "2");
  const std::string other = fresh_bucket();
  const Output copied =
      zembu({"bucket", "object", "copy", at(bucket_), "ctl", "--container", other, "-p", "-y"});
  ASSERT_EQ(copied.code, 0) << copied.err;
  const Output deleted = zembu({"bucket", "object", "delete", at(other), "--prefix", "ctl", "-y"});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  for (const Output& run : {copied, deleted}) {
    EXPECT_THAT(run.out, HasSubstr("ctl\\nname\n"));
    EXPECT_THAT(run.out, HasSubstr("ctl\\x7fdel\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("\x7f")));
  }
  EXPECT_THAT(objects(other), IsEmpty());
}

TEST_P(Bucket, ANameWithAnEscapeNeitherBreaksTheListingNorIsAltered) {
  // Made through the Swift API: an ESC, which no XML answer can carry as it is.
  put(bucket_, "odd%1Bname.txt", "odd");
  put(bucket_, "plain.txt", "plain");
  const Output listed = zembu({"bucket", "object", "list", at(bucket_), "--fields", "name"});
  ASSERT_EQ(listed.code, 0) << listed.out << listed.err;
  EXPECT_EQ(listed.out, "NAME\nodd\\x1bname.txt\nplain.txt\n");

  fs::create_directories(work());
  const Output down = zembu_in(work(), {"data", "download", store_.alias, bucket_, "-o", "d/"});
  ASSERT_EQ(down.code, 0) << down.out << down.err;
  EXPECT_EQ(read_file(work() / "d" / "plain.txt"), "plain");
  EXPECT_EQ(read_file(work() / "d" / "odd\x1bname.txt"), "odd");
}

class Data : public StoreCliTest {};

TEST_F(Data, EveryFormWarnsFirstAndReachesTheStore) {
  const Store store = s3("objects");
  hand_out(store);  // the `data` family never looks the store up first
  write_file(work() / "dir/a.txt", "A");
  write_file(work() / "dir/sub/b.txt", "B");
  fs::create_directories(work() / "down");
  const std::string& c = bucket_;

  struct Step {
    const char* name;
    std::vector<std::string> args;  // after `data`
    fs::path folder;
    std::string out;  // exactly, when not empty
    std::vector<std::string> objects;
  };
  const std::vector<Step> steps = {
      {"upload creates the container",
       {"upload", store.alias, c, "dir"},
       work(),
       "Transferred 2\n",
       {"dir/a.txt", "dir/sub/b.txt"}},
      {"list containers",
       {"list", store.alias, "-p", c, "-f", "name"},
       work(),
       "NAME\n" + c + "\n",
       {"dir/a.txt", "dir/sub/b.txt"}},
      {"list objects",
       {"ls", store.alias, c, "-p", "dir/s", "-f", "name"},
       work(),
       "NAME\ndir/sub/b.txt\n",
       {"dir/a.txt", "dir/sub/b.txt"}},
      {"download",
       {"download", store.alias, c, "-p", "dir/"},
       work() / "down",
       "Transferred 2\n",
       {"dir/a.txt", "dir/sub/b.txt"}},
      {"copy",
       {"copy", store.alias, c, "-o", "dir/a.txt", "-n", "copy.txt", "-y"},
       work(),
       "",
       {"copy.txt", "dir/a.txt", "dir/sub/b.txt"}},
      {"move",
       {"move", store.alias, c, "-o", "copy.txt", "-n", "moved.txt", "-y"},
       work(),
       "",
       {"dir/a.txt", "dir/sub/b.txt", "moved.txt"}},
      {"delete objects by prefix", {"delete", store.alias, c, "-p", "dir/", "-y"}, work(), "", {"moved.txt"}},
      {"delete named objects",
       {"delete", store.alias, c, "moved.txt", "-y"},
       work(),
       "moved.txt\n\nDeleted 1\n",
       {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const Output run = zembu_in(step.folder, with({"data"}, step.args));
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, kDeprecated);
    if (!step.out.empty()) {
      EXPECT_EQ(run.out, step.out);
    }
    EXPECT_THAT(objects(c), ElementsAreArray(step.objects));
  }
  EXPECT_EQ(read_file(work() / "down/dir/sub/b.txt"), "B");

  // A container named alone, with no object, prefix or --all, is deleted itself.
  const Output gone = zembu({"data", "delete", store.alias, c, "-y"});
  ASSERT_EQ(gone.code, 0) << gone.err;
  EXPECT_THAT(gone.err, StartsWith(std::string(kDeprecated)));
  const Output listed = zembu({"data", "list", store.alias, "-p", c, "-f", "name"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
}

/// `data download` of a git store into a new folder, a file changed there, `data upload`: a fresh
/// clone by git shows the commit, made by the program, on top of the seed's.
class GitStore : public StoreCliTest, public ::testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Transports, GitStore, ::testing::Values("file", "http", "ssh"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(GitStore, IsRefusedByBucketAndServedByData) {
  const Store store = git_store(GetParam());
  serve(store);
  const Output refused = zembu({"bucket", "list", store.alias});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err,
              HasSubstr("Unsupported data store type for data store " + store.alias + " (Git)\n"));
  EXPECT_EQ(count("DataStoreGetAuth"), 0);  // refused before any credentials

  const Output down = zembu_in(work(), {"data", "download", store.alias, "main", "copy"});
  ASSERT_EQ(down.code, 0) << down.err;
  EXPECT_EQ(down.err, kDeprecated);
  const std::string seed_readme = read_file(work() / "copy/README.md");
  ASSERT_FALSE(seed_readme.empty());

  write_file(work() / "copy/README.md", seed_readme + "changed through the program\n");
  write_file(work() / "copy/data/new.txt", "new file\n");
  const Output up = zembu_in(work(), {"data", "upload", store.alias, "main", "copy"});
  ASSERT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.err, kDeprecated);

  const fs::path check = work() / "check";
  ASSERT_EQ(git({"clone", "-q", "-b", "main", store.repository.string(), check.string()}).code, 0);
  const Output last = git({"-C", check.string(), "log", "-1", "--format=%an%n%s"});
  ASSERT_EQ(last.code, 0) << last.err;
  EXPECT_THAT(last.out, StartsWith("zembu-cli\n"));
  EXPECT_THAT(last.out, testing::MatchesRegex(
                            "zembu-cli\n[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+\\+00:00 - zembu-data-upload\n"));
  EXPECT_EQ(git({"-C", check.string(), "rev-list", "--count", "HEAD"}).out, "2\n");
  EXPECT_EQ(read_file(check / "README.md"), seed_readme + "changed through the program\n");
  EXPECT_EQ(read_file(check / "data/new.txt"), "new file\n");
}

TEST_P(GitStore, DownloadsInEveryFormWhileNamesLeavingTheFolderStayRefused) {
  const Store store = git_store(GetParam());
  hand_out(store);  // the `data` family never looks the store up first
  fs::create_directories(work());
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after `data download <alias> main`
    fs::path readme;                // where the working copy's README.md lands
  };
  const Case cases[] = {
      // Without a name the store's own working copy, below the home's cache.
      {"no name", {}, {}},
      {"a name", {"copy"}, work() / "copy/README.md"},
      {"the output folder", {"-o", "out/"}, work() / "out/README.md"},
      {"a name below the output folder", {"copy", "-o", "out2/"}, work() / "out2/copy/README.md"},
      // The working copy is placed whole: a prefix or a remove prefix names nothing inside it.
      {"a prefix", {"--prefix", "data/", "-o", "g2/"}, work() / "g2/README.md"},
      {"a prefix without an output folder", {"--prefix", "data/"}, {}},
      {"a remove prefix", {"--remove-prefix", "zz/", "-o", "g3/"}, work() / "g3/README.md"},
      {"a prefix and its remove prefix",
       {"--prefix", "data/", "-r", "data/", "-o", "g4/"},
       work() / "g4/README.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Output down = zembu_in(work(), with({"data", "download", store.alias, "main"}, c.args));
    ASSERT_EQ(down.code, 0) << down.out << down.err;
    // The copy is placed whole: no note reads a remove prefix against its path.
    EXPECT_THAT(down.err, Not(HasSubstr("--remove-prefix")));
    if (!c.readme.empty()) {
      EXPECT_FALSE(read_file(c.readme).empty());
      continue;
    }
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(home_.path() / ".cache/zembu/git"))
      copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_FALSE(read_file(copies[0] / "README.md").empty());
  }

  // An absolute name lands below the current folder, as any downloaded name does.
  const fs::path absolute = home_.path() / "absolute";
  const Output below = zembu_in(work(), {"data", "download", store.alias, "main", absolute.string()});
  ASSERT_EQ(below.code, 0) << below.out << below.err;
  EXPECT_FALSE(read_file(work() / absolute.relative_path() / "README.md").empty());
  EXPECT_FALSE(fs::exists(absolute));

  const Output refused = zembu_in(work(), {"data", "download", store.alias, "main", "../escape"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("outside the output folder: download it with --remove-prefix"));
  EXPECT_FALSE(fs::exists(home_.path() / "escape"));
}

/// Every file below `folder` but those of its .git, with its content.
std::map<std::string, std::string> working_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = read_file(it->path());
  }
  return files;
}

/// The store's own working copy, below the home's cache: the only one there.
fs::path cached_copy(const fs::path& home) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(home / ".cache/zembu/git")) copies.push_back(entry.path());
  EXPECT_EQ(copies.size(), 1u);
  return copies.empty() ? fs::path() : copies.front();
}

TEST_P(GitStore, DeleteLeavesEveryFileOfTheWorkingCopyAndItsGitFolder) {
  const Store store = git_store(GetParam());
  hand_out(store);
  fs::create_directories(work());
  struct Place {
    const char* name;
    std::vector<std::string> args;  // after `data download <alias> main`
    fs::path copy;                  // empty: the store's own working copy
  };
  const Place places[] = {
      {"no name", {}, {}},
      {"a name", {"copy"}, work() / "copy"},
      {"a folder name", {"folder/"}, work() / "folder"},
      {"the output folder", {"-o", "out/"}, work() / "out"},
      {"a name below the output folder", {"copy", "-o", "out2/"}, work() / "out2/copy"},
  };
  const std::vector<std::string> deletions[] = {
      {"--delete"}, {"--delete", "--trash", "bin/"}, {"--delete", "--dry-run"}, {"--delete", "--json"}};
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const std::vector<std::string> download = with({"data", "download", store.alias, "main"}, place.args);
    const Output first = zembu_in(work(), download);
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const fs::path copy = place.copy.empty() ? cached_copy(home_.path()) : place.copy;
    write_file(copy / "mine.txt", "the user's own\n");
    write_file(copy / "sub/notes.txt", "more of the user's\n");
    const auto files = working_files(copy);
    ASSERT_TRUE(files.contains("README.md"));

    for (const std::vector<std::string>& deletion : deletions) {
      SCOPED_TRACE(deletion.back());
      const Output down = zembu_in(work(), with(download, deletion));
      EXPECT_EQ(down.code, 0) << down.out << down.err;
      EXPECT_THAT(down.err, HasSubstr("--delete is ignored with a git data store: its working copy"));
      EXPECT_THAT(down.out, Not(HasSubstr("Deleted")));
      EXPECT_THAT(down.out, Not(HasSubstr("DeleteLocal")));
      EXPECT_EQ(working_files(copy), files);
      EXPECT_EQ(git({"-C", copy.string(), "fsck", "--no-progress"}).code, 0);
      EXPECT_EQ(git({"-C", copy.string(), "status", "--porcelain"}).code, 0);
      EXPECT_EQ(git({"-C", copy.string(), "rev-parse", "--abbrev-ref", "HEAD"}).out, "main\n");
      EXPECT_FALSE(fs::exists(work() / "bin"));
    }
    // Nor does an upload of the copy delete anything: it pushes the copy as it is.
    const Output up = zembu_in(work(), {"data", "upload", store.alias, "main", copy.string(), "--delete"});
    EXPECT_EQ(up.code, 0) << up.out << up.err;
    EXPECT_THAT(up.err, HasSubstr("--delete is ignored with a git data store"));
    EXPECT_EQ(working_files(copy), files);
    EXPECT_EQ(git({"-C", copy.string(), "fsck", "--no-progress"}).code, 0);
  }
}

TEST_P(GitStore, ADownloadSaysWhereItsWorkingCopyIs) {
  const Store store = git_store(GetParam());
  hand_out(store);
  fs::create_directories(work());
  const Output own = zembu_in(work(), {"data", "download", store.alias, "main"});
  ASSERT_EQ(own.code, 0) << own.out << own.err;
  EXPECT_THAT(own.out,
              HasSubstr("The working copy of branch main is in " + cached_copy(home_.path()).string() +
                        " (--output DIR/ places it in DIR/)\n"));

  const Output placed = zembu_in(work(), {"data", "download", store.alias, "main", "-o", "out/"});
  ASSERT_EQ(placed.code, 0) << placed.out << placed.err;
  EXPECT_THAT(placed.out, HasSubstr("The working copy of branch main is in " +
                                    fs::canonical(work() / "out").string() + "\n"));
}

TEST_P(GitStore, AnUploadToAnotherBranchSaysWhereTheFilesWentAndHowToGetThemBack) {
  const Store store = git_store(GetParam());
  hand_out(store);
  fs::create_directories(work());
  ASSERT_EQ(zembu_in(work(), {"data", "download", store.alias, "main", "copy"}).code, 0);
  write_file(work() / "copy/new.txt", "new file\n");

  // The working copy is on main: its changes go to a dated branch, and it moves to dev.
  const Output up = zembu_in(work(), {"data", "upload", store.alias, "dev", "copy"});
  ASSERT_EQ(up.code, 0) << up.err;
  EXPECT_THAT(up.err, HasSubstr("/work/copy was on branch main, not on dev"));
  EXPECT_THAT(up.err, testing::ContainsRegex("pushed to the new branch main-[0-9]{14},"));
  EXPECT_THAT(up.err,
              testing::ContainsRegex("To get them back: git -C \"/[^\"]*/work/copy\" checkout main\n"));
  EXPECT_FALSE(fs::exists(work() / "copy/new.txt"));

  const Output dated = git({"--git-dir", store.repository.string(), "branch", "--list", "main-*"});
  ASSERT_EQ(dated.code, 0) << dated.err;
  const std::string branch = dated.out.substr(2, dated.out.find('\n') - 2);
  EXPECT_EQ(git({"--git-dir", store.repository.string(), "show", branch + ":new.txt"}).out, "new file\n");
  // The way back the message gives.
  ASSERT_EQ(git({"-C", (work() / "copy").string(), "checkout", "-q", "main"}).code, 0);
  EXPECT_EQ(read_file(work() / "copy/new.txt"), "new file\n");

  // On no branch (HEAD detached), the way back the message gives leads to the changes too.
  ASSERT_EQ(git({"-C", (work() / "copy").string(), "checkout", "-q", "--detach"}).code, 0);
  write_file(work() / "copy/detached.txt", "made detached\n");
  const Output detached = zembu_in(work(), {"data", "upload", store.alias, "dev", "copy"});
  ASSERT_EQ(detached.code, 0) << detached.err;
  EXPECT_THAT(detached.err, Not(HasSubstr("on branch HEAD")));
  EXPECT_FALSE(fs::exists(work() / "copy/detached.txt"));
  const std::string said = "To get them back: git -C \"";
  const std::size_t at = detached.err.find(said);
  ASSERT_NE(at, std::string::npos) << detached.err;
  const std::size_t folder_end = detached.err.find('"', at + said.size());
  const std::string back =
      detached.err.substr(folder_end + 2, detached.err.find('\n', folder_end) - folder_end - 2);
  ASSERT_THAT(back, StartsWith("checkout "));
  ASSERT_EQ(git({"-C", (work() / "copy").string(), "checkout", "-q", back.substr(9)}).code, 0);
  EXPECT_EQ(read_file(work() / "copy/detached.txt"), "made detached\n");
}

TEST_P(GitStore, DeletingTheBranchTheCopyIsOnGivesAWayBackThatOutlivesIt) {
  const Store store = git_store(GetParam());
  hand_out(store);
  fs::create_directories(work());
  ASSERT_EQ(zembu_in(work(), {"data", "download", store.alias, "main"}).code, 0);
  // The copy on a branch of its own, with a change of the user's in it when that branch is deleted.
  const fs::path copy = cached_copy(home_.path());
  const Output up = zembu_in(work(), {"data", "upload", store.alias, "dev", copy.string()});
  ASSERT_EQ(up.code, 0) << up.err;
  write_file(copy / "late.txt", "written on dev\n");

  const Output gone = zembu_in(work(), {"data", "delete", store.alias, "dev", "-y"});
  ASSERT_EQ(gone.code, 0) << gone.err;
  const std::string said = "To get them back: git -C \"";
  const std::size_t at = gone.err.find(said);
  ASSERT_NE(at, std::string::npos) << gone.err;
  const std::size_t folder_end = gone.err.find('"', at + said.size());
  const std::string back = gone.err.substr(folder_end + 2, gone.err.find('\n', folder_end) - folder_end - 2);
  ASSERT_THAT(back, StartsWith("checkout "));
  EXPECT_NE(back, "checkout dev");
  EXPECT_FALSE(fs::exists(copy / "late.txt"));
  ASSERT_EQ(git({"-C", copy.string(), "checkout", "-q", back.substr(9)}).code, 0);
  EXPECT_EQ(read_file(copy / "late.txt"), "written on dev\n");
}

/// The lines of a run's standard error that name what failed: from "Failed" to the first blank
/// line.
std::string failure_lines(const std::string& err) {
  const std::size_t start = err.find("Failed ");
  if (start == std::string::npos) return "";
  return err.substr(start, err.find("\n\n", start) - start);
}

TEST_P(GitStore, ADryRunOfADownloadClonesNothingAndMakesNoFolder) {
  const Store store = git_store(GetParam());
  hand_out(store);
  fs::create_directories(work());
  // Every path below the home folder but the program's own context, kept between commands: the
  // dry run leaves them as they are.
  const auto paths = [&] {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(home_.path()))
      if (entry.path().filename() != "context.json")
        found.push_back(fs::relative(entry.path(), home_.path()).string());
    std::ranges::sort(found);
    return found;
  };
  for (const std::vector<std::string>& output : {std::vector<std::string>{"-o", "a/wc/"}, {}}) {
    SCOPED_TRACE(output.empty() ? "into its own folder" : "into a missing nested folder");
    std::vector<std::string> download = {"data", "download", store.alias, "main"};
    download.insert(download.end(), output.begin(), output.end());
    const std::vector<std::string> before = paths();
    const Output dry = zembu_in(work(), with(download, {"--dry-run"}));
    EXPECT_EQ(dry.code, 0) << dry.out << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("(will be downloaded)"));
    EXPECT_EQ(paths(), before);
    const Output run = zembu_in(work(), download);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(paths(), before);
  }
  EXPECT_TRUE(fs::is_directory(work() / "a" / "wc" / ".git"));
}

TEST_P(GitStore, ATransferOfACopyTheRunRefusesFailsItsDryRunAlikeAndLeavesTheCopyAsItIs) {
  const Store store = git_store(GetParam());
  hand_out(store);
  fs::create_directories(work());
  ASSERT_EQ(zembu_in(work(), {"data", "download", store.alias, "main", "-o", "wc/"}).code, 0);
  const fs::path wc = work() / "wc";
  const auto in_copy = [&](std::vector<std::string> args) {
    args.insert(args.begin(),
                {"-C", wc.string(), "-c", "user.name=me", "-c", "user.email=m@example.invalid"});
    return git(args).code;
  };
  // A merge stopped on a conflict, resolved by hand, and another file edited.
  ASSERT_EQ(in_copy({"checkout", "-qb", "side"}), 0);
  write_file(wc / "README.md", "side\n");
  ASSERT_EQ(in_copy({"commit", "-qam", "side"}), 0);
  ASSERT_EQ(in_copy({"checkout", "-q", "main"}), 0);
  write_file(wc / "README.md", "main\n");
  ASSERT_EQ(in_copy({"commit", "-qam", "main"}), 0);
  ASSERT_NE(in_copy({"merge", "-q", "side"}), 0);
  write_file(wc / "README.md", "resolved by hand\n");
  ASSERT_EQ(in_copy({"add", "README.md"}), 0);
  write_file(wc / "notes.txt", "edited\n");

  const std::string where = fs::canonical(wc).string();
  // Each transfer refused, its dry run first (the user who checks is told what the run then
  // does), with the same lines and exit code, and the copy left as it was.
  const auto refused = [&](const std::vector<std::string>& said) {
    const std::string status = git({"-C", wc.string(), "status", "--porcelain"}).out;
    const std::vector<std::vector<std::string>> transfers = {
        {"data", "download", store.alias, "main", "-o", "wc/"},
        {"data", "upload", store.alias, "main", "wc/"}};
    for (const std::vector<std::string>& transfer : transfers) {
      SCOPED_TRACE(transfer[1]);
      const Output dry = zembu_in(work(), with(transfer, {"--dry-run"}));
      const Output run = zembu_in(work(), transfer);
      EXPECT_EQ(run.code, 1);
      for (const std::string& part : said) EXPECT_THAT(run.err, HasSubstr(part));
      EXPECT_EQ(dry.code, run.code);
      EXPECT_EQ(failure_lines(dry.err), failure_lines(run.err));
      EXPECT_THAT(dry.out, Not(HasSubstr("(will be")));
      EXPECT_EQ(git({"-C", wc.string(), "status", "--porcelain"}).out, status);
      EXPECT_EQ(read_file(wc / "notes.txt"), "edited\n");
    }
  };
  refused({"the working copy " + where +
           " is in the middle of a merge that this program did not start: nothing was changed. To go on, "
           "finish it there (git -C '" +
           where + "' merge --continue"});
  EXPECT_TRUE(fs::exists(wc / ".git" / "MERGE_HEAD"));
  EXPECT_EQ(read_file(wc / "README.md"), "resolved by hand\n");

  // The merge given up, an attributes file linked to one outside: no commit could be checked out.
  ASSERT_EQ(in_copy({"merge", "--abort"}), 0);
  write_file(work() / "attributes", "* text\n");
  fs::create_symlink(work() / "attributes", wc / ".gitattributes");
  refused(
      {"the working copy " + where + " holds its git attributes file '.gitattributes' as a symbolic link"});
  EXPECT_EQ(git({"-C", wc.string(), "rev-parse", "HEAD"}).out,
            git({"-C", wc.string(), "rev-parse", "main"}).out);
  EXPECT_FALSE(fs::exists(wc / ".git" / "rebase-merge"));
  fs::remove(wc / ".gitattributes");

  // What the remote brings next, where the copy holds something of its own: only the remote can
  // tell, and the dry run asks it as the run does.
  const fs::path other = work() / "other";
  ASSERT_EQ(git({"clone", "-q", "-b", "main", store.repository.string(), other.string()}).code, 0);
  const auto push_from_other = [&](const std::vector<std::pair<std::string, std::string>>& files) {
    ASSERT_EQ(git({"-C", other.string(), "pull", "-q", "--rebase"}).code, 0);
    for (const auto& [file, text] : files) write_file(other / file, text);
    ASSERT_EQ(git({"-C", other.string(), "add", "-f", "-A"}).code, 0);
    ASSERT_EQ(git({"-C", other.string(), "-c", "user.name=o", "-c", "user.email=o@example.invalid", "commit",
                   "-qm", "other"})
                  .code,
              0);
    ASSERT_EQ(git({"-C", other.string(), "push", "-q", "origin", "HEAD:main"}).code, 0);
  };
  push_from_other({{".gitignore", "*.env\ncache/\n"}});
  ASSERT_EQ(zembu_in(work(), {"data", "download", store.alias, "main", "-o", "wc/"}).code, 0);
  struct InTheWay {
    const char* title;
    /// The user's file or folder ("ln" is made a link), and what the remote brings.
    std::string mine;
    std::string theirs;
  };
  const InTheWay kinds[] = {
      {"ignored file", "secret.env", "secret.env"},
      {"ignored file where a folder comes", "conf.env", "conf.env/settings"},
      {"ignored folder where a file comes", "cache/x", "cache"},
      {"link where a file comes", "ln", "ln"},
      {"folder where a file comes", "uf/a", "uf"},
      {"file where a folder comes", "ff", "ff/x.txt"},
  };
  for (const InTheWay& kind : kinds) {
    SCOPED_TRACE(kind.title);
    push_from_other({{kind.theirs, "theirs\n"}});
    if (kind.mine == "ln")
      fs::create_symlink("notes.txt", wc / kind.mine);
    else
      write_file(wc / kind.mine, "mine\n");
    const std::string top = kind.mine.substr(0, kind.mine.find('/'));
    const std::string named = top == kind.mine ? top : top + "/";
    refused({"the remote branch main brings files or folders where the working copy",
             "holds its own: ignored by .gitignore, or of another kind", "'" + named + "'",
             "Nothing was checked out or pushed"});
    EXPECT_EQ(kind.mine == "ln" ? fs::read_symlink(wc / kind.mine).string() : read_file(wc / kind.mine),
              kind.mine == "ln" ? "notes.txt" : "mine\n");
    fs::remove_all(wc / top);
    const Output taken = zembu_in(work(), {"data", "download", store.alias, "main", "-o", "wc/"});
    ASSERT_EQ(taken.code, 0) << taken.out << taken.err;
    EXPECT_EQ(read_file(wc / kind.theirs), "theirs\n");
  }
}

/// Puts at `path` what `held` says: nothing when empty, a link to what follows "link:", else a file
/// of that text; whatever stood there goes first.
void put_entry(const fs::path& path, const std::string& held) {
  fs::remove_all(path);
  if (held.empty()) return;
  fs::create_directories(path.parent_path());
  if (held.starts_with("link:"))
    fs::create_symlink(held.substr(5), path);
  else
    write_file(path, held);
}

TEST_P(GitStore, ARefusalToSettleTheTwoHistoriesTellsWhatEachSideDidToEachFile) {
  const Store store = git_store(GetParam());
  hand_out(store);
  fs::create_directories(work());
  const fs::path wc = work() / "wc", other = work() / "other";
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Entries base;                   // what both sides start from
    Entries mine;                   // what the user commits with git
    Entries after;                  // then leaves in the working copy for the run to commit
    Entries theirs;                 // what the collaborator pushes meanwhile
    std::vector<std::string> told;  // each path the refusal names, with what each side did to it
  };
  const std::vector<Case> cases = {
      {{{"del.txt", "one line of del\n"}},
       {{"del.txt", ""}},
       {},
       {{"del.txt", "del as edited\n"}},
       {"'del.txt' (the working copy deleted it; the remote branch changed it)"}},
      {{{"edit.txt", "the first of edit\n"}},
       {{"edit.txt", "edit as changed\n"}},
       {},
       {{"edit.txt", ""}},
       {"'edit.txt' (the working copy changed it; the remote branch deleted it)"}},
      {{{"tolink.txt", "what tolink held\n"}},
       {{"tolink.txt", "link:README.md"}},
       {},
       {{"tolink.txt", ""}},
       {"'tolink.txt' (the working copy made it a link; the remote branch deleted it)"}},
      {{{"linked.txt", "linked began so\n"}},
       {{"linked.txt", ""}},
       {},
       {{"linked.txt", "link:README.md"}},
       {"'linked.txt' (the working copy deleted it; the remote branch made it a link)"}},
      // Made a link in a commit of the user's, a file again since: the replay stops at that commit.
      {{{"kind.txt", "kind as seeded\n"}},
       {{"kind.txt", "link:README.md"}},
       {{"kind.txt", "kind as seeded\n"}},
       {{"kind.txt", "kind edited over there\n"}},
       {"'kind.txt' (the working copy made it a link; the remote branch changed it)"}},
      {{{"both.txt", "both began here\n"}},
       {{"both.txt", "link:README.md"}},
       {},
       {{"both.txt", "link:ff/x.txt"}},
       {"'both.txt' (the working copy made it a link; the remote branch made it a link)"}},
      {{},
       {{"ff", "ff is the user's\n"}},
       {{"ff", ""}},
       {{"ff/x.txt", "x below ff\n"}},
       {"'ff' (the working copy added it as a file; the remote branch added it as a folder)"}},
      {{{"d/a.txt", "a inside d\n"}},
       {{"d/a.txt", "a changed by the user\n"}},
       {{"d", ""}},
       {{"d", "d is a file now\n"}},
       {"'d' (the working copy changed what it holds; the remote branch made it a file)",
        "'d/a.txt' (the working copy changed it; the remote branch deleted it, holding 'd' as a file)"}},
  };
  const auto apply = [&](const fs::path& copy, const auto member) {
    for (const Case& c : cases)
      for (const auto& [path, held] : c.*member) put_entry(copy / path, held);
  };
  const auto commit_in = [&](const fs::path& copy, const std::string& who) {
    ASSERT_EQ(git({"-C", copy.string(), "add", "-A"}).code, 0);
    ASSERT_EQ(git({"-C", copy.string(), "-c", "user.name=" + who, "-c",
                   "user.email=" + who + "@example.invalid", "commit", "-qm", who})
                  .code,
              0);
  };
  ASSERT_EQ(git({"clone", "-q", "-b", "main", store.repository.string(), other.string()}).code, 0);
  apply(other, &Case::base);
  commit_in(other, "other");
  ASSERT_EQ(git({"-C", other.string(), "push", "-q", "origin", "HEAD:main"}).code, 0);
  ASSERT_EQ(zembu_in(work(), {"data", "download", store.alias, "main", "-o", "wc/"}).code, 0);
  apply(wc, &Case::mine);
  commit_in(wc, "me");
  apply(wc, &Case::after);
  apply(other, &Case::theirs);
  commit_in(other, "other");
  ASSERT_EQ(git({"-C", other.string(), "push", "-q", "origin", "HEAD:main"}).code, 0);

  const std::string remote = git({"--git-dir", store.repository.string(), "rev-parse", "main"}).out;
  const Tree files = files_below(wc);
  for (const std::string verb : {"download", "upload"}) {
    SCOPED_TRACE(verb);
    const std::vector<std::string> transfer =
        verb == "download" ? std::vector<std::string>{"data", "download", store.alias, "main", "-o", "wc/"}
                           : std::vector<std::string>{"data", "upload", store.alias, "main", "wc/"};
    const Output dry = zembu_in(work(), with(transfer, {"--dry-run"}));
    const Output run = zembu_in(work(), transfer);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr("the working copy's own commits on branch main and the remote branch main "
                                   "change the same files in ways that cannot be put together: "));
    for (const Case& c : cases)
      for (const std::string& told : c.told) EXPECT_THAT(run.err, HasSubstr(told));
    EXPECT_EQ(dry.code, run.code);
    EXPECT_EQ(failure_lines(dry.err), failure_lines(run.err));
    EXPECT_EQ(git({"--git-dir", store.repository.string(), "rev-parse", "main"}).out, remote);
    EXPECT_EQ(files_below(wc), files);
    EXPECT_EQ(fs::read_symlink(wc / "tolink.txt"), "README.md");
  }
}

/// Credentials kept in context.json by `datastore add --store-credentials-locally` open the store
/// without asking the platform for any, under the configuration that kept them only.
class KeptCredentials : public StoreCliTest {
 protected:
  /// Registers the S3 side of the store with `secret` (and `endpoint`, when given), kept locally.
  void register_kept(const Store& store, const std::string& secret, std::string endpoint = {}) {
    script_grpc("/ai.v1.DataStoreService/DataStoreNew", json::object());
    if (endpoint.empty()) endpoint = store.endpoint;
    const Output added = zembu({"datastore", "add", "s3", store.alias, endpoint, store.credentials["region"],
                                store.credentials["access_key"], secret, "--store-credentials-locally"});
    ASSERT_EQ(added.code, 0) << added.err;
    ASSERT_EQ(added.out, "Datastore " + store.alias + " : Registered credentials locally for config FAKE\n");
  }
  std::string context() const { return read_file(home_.config_file("context.json")); }
};

TEST_F(KeptCredentials, OpenTheStoreWithoutThePlatformsAndOnlyUnderTheirConfiguration) {
  const Store store = s3("kept");
  register_kept(store, store.credentials["secret_key"]);
  describe(store);  // the type check of `bucket` still asks the platform
  put(bucket_, "object", "1");

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"bucket", "object", "list", bucket_ + "@kept", "--fields", "name"},
           {"data", "list", "kept", bucket_, "-f", "name", "--disable-wizard"}}) {
    SCOPED_TRACE(args[0]);
    const Output listed = zembu(args);
    ASSERT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, "NAME\nobject\n");
  }
  EXPECT_EQ(count("DataStoreGetAuth"), 0);

  // Another configuration, on the same platform, does not see them.
  json config = json::parse(read_file(home_.config_file("config.json")));
  config["configs"]["OTHER"] = config["configs"][std::string(kFakeConfig)];
  config["current_config_name"] = "OTHER";
  write_file(home_.config_file("config.json"), config.dump(2));
  refuse_grpc("/ai.v1.DataStoreService/DataStoreGetAuth", "PERMISSION_DENIED");
  const Output other = zembu({"bucket", "object", "list", bucket_ + "@kept"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(count("DataStoreGetAuth"), 1);
}

TEST_F(KeptCredentials, ThatTheStoreRejectsFailWithTheStoresErrorAndStayAsTheyWere) {
  const Store store = s3("kept");
  register_kept(store, "not-the-secret");
  describe(store);
  put(bucket_, "object", "1");
  const std::string before = context();

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"bucket", "object", "list", bucket_ + "@kept"}, "\nData API error: Invalid credentials\n"},
      {{"data", "list", "kept", bucket_, "--disable-wizard"}, "\nData API error: Invalid credentials\n"},
      // A transfer reports each failed item, then fails as a whole.
      {{"bucket", "object", "download", bucket_ + "@kept", "object"},
       "unknown: DataApi(InvalidCredentials)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[2]);
    const Output run = zembu_in(work(), c.args);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_THAT(run.err, Not(HasSubstr("not-the-secret")));
  }
  EXPECT_FALSE(fs::exists(work() / "object"));
  EXPECT_EQ(context(), before);
  EXPECT_EQ(count("DataStoreGetAuth"), 0);
}

TEST_F(KeptCredentials, WithAnEndpointThatIsNoUrlFailNamingTheFixInsteadOfAskingThePlatform) {
  const Store store = s3("kept");
  register_kept(store, store.credentials["secret_key"], "s3 endpoint");
  describe(store);  // and no credentials from the platform: they must not be asked for
  const std::string before = context();
  const Output run = zembu({"bucket", "list", "kept"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err,
              HasSubstr("Datastore kept : the credentials kept locally for config FAKE cannot be used "
                        "(their endpoint is not a valid URL); replace them with `zembu datastore update`\n"));
  EXPECT_EQ(count("DataStoreGetAuth"), 0);
  EXPECT_EQ(context(), before);
}

}  // namespace
}  // namespace zembu::e2e
