// Archive transfers against the in-memory store, with GNU tar and python3's tarfile as the
// independent judges: the archives written are listed and unpacked by tar, archives written by tar
// unpack, hostile archives write nothing outside their target, and a tree that cannot be read
// completely stores nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <zembu_common/data/archive.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "data_testing/memory_data_api.hpp"
#include "data_testing/stub_data_api.hpp"

namespace zembu_common::data::archive {
namespace {

namespace fs = std::filesystem;
using error::Error;
using event::DataEvent;
using event::Worker;
using event::WorkerEvent;
using testing::MemoryDataApi;

constexpr std::time_t kTime = 1700000000;  // 2023-11-14 22:13:20 UTC

/// Sets the modification time of `path` itself (a link is not followed).
void touch(const fs::path& path, std::time_t when = kTime) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

/// Runs with the rights of an ordinary user in every thread of the process, so that a file of mode
/// 000 cannot be read even when the tests run as root. The effective user is changed for the whole
/// process (the C library passes it to every thread): the transfer reads on threads of a pool that
/// may have been started before, which a change of this thread's rights alone would not reach.
class AsOrdinaryUser {
 public:
  AsOrdinaryUser() : root_(::geteuid() == 0) {
    if (root_) {
      EXPECT_EQ(::seteuid(65534), 0);
    }
  }
  ~AsOrdinaryUser() {
    if (root_) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }

 private:
  bool root_;
};

/// A worker whose events the test reads once the transfer is over.
struct Recorder {
  Recorder() {
    auto [sender, receiver] = utils::task::unbounded_channel<WorkerEvent>();
    events = std::move(receiver);
    worker.emplace(0, std::move(sender));
  }
  /// The bytes of every event of kind E.
  template <class E>
  std::uint64_t total() {
    worker.reset();
    std::uint64_t sum = 0;
    while (auto event = events.recv())
      if (const auto* e = std::get_if<E>(&event->second.kind)) sum += e->bytes;
    return sum;
  }
  utils::task::Receiver<WorkerEvent> events;
  std::optional<Worker> worker;
};

class ArchiveTest : public zembu::testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    use_store({});
  }

  void use_store(MemoryDataApi::Options options) {
    store_ = std::make_shared<MemoryDataApi>(std::move(options));
    store_->put("c", "seed", "");  // makes the container
  }
  api::DynamicDataApi handle() const { return api::DynamicDataApi(store_); }

  void write(const fs::path& path, const std::string& content, mode_t mode = 0644) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, static_cast<fs::perms>(mode));
  }

  /// A tree with nested folders, a read-only file and folder, an executable, links (one with a
  /// target over 100 bytes) and a path over 100 bytes; every time set to kTime.
  fs::path sample_tree() {
    const fs::path tree = root_ / "tree";
    write(tree / "docs/readme.txt", "hello\n");
    write(tree / "docs/locked.txt", "ro", 0444);
    write(tree / "run.sh", "#!/bin/sh\n", 0755);
    write(tree / long_name(), "abc");
    fs::create_directories(tree / "ro_dir");
    fs::create_symlink("docs/readme.txt", tree / "link");
    fs::create_symlink(std::string(150, 't'), tree / "longlink");
    for (const char* path : {"docs/readme.txt", "docs/locked.txt", "run.sh", "link", "longlink"})
      touch(tree / path);
    touch(tree / long_name());
    touch(tree / fs::path(long_name()).parent_path());
    for (const char* dir : {"docs", "ro_dir"}) touch(tree / dir);
    fs::permissions(tree / "ro_dir", static_cast<fs::perms>(0555));
    return tree;
  }
  static std::string long_name() { return std::string(60, 'd') + "/" + std::string(60, 'f') + ".bin"; }

  /// A tree of `files` files of `size` pseudo-random bytes each.
  fs::path big_tree(int files, std::size_t size) {
    const fs::path tree = root_ / "big";
    std::uint64_t seed = 7;
    for (int i = 0; i < files; ++i) {
      std::string bytes(size, '\0');
      for (char& c : bytes)
        c = static_cast<char>((seed = seed * 6364136223846793005 + 1442695040888963407) >> 56);
      write(tree / ("f" + std::to_string(i)), bytes);
    }
    return tree;
  }

  /// The stored archive written to a file, for tar.
  fs::path stored_archive(const std::string& object = "a.tar") {
    const auto bytes = store_->bytes("c", object);
    EXPECT_TRUE(bytes) << object << " is not stored";
    const fs::path path = root_ / object;
    std::ofstream(path, std::ios::binary) << bytes.value_or("");
    return path;
  }

  std::vector<std::string> upload_requests() const {
    std::vector<std::string> uploads;
    for (const auto& request : store_->requests())
      if (request.starts_with("upload ")) uploads.push_back(request);
    return uploads;
  }

  /// Everything a tree holds, for comparing two trees: per relative path, the kind, the content or
  /// link target, the modification time and whether its owner may write it.
  static std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      struct stat st {};
      EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
      std::string what = S_ISDIR(st.st_mode)   ? "dir"
                         : S_ISLNK(st.st_mode) ? "link " + fs::read_symlink(it->path()).string()
                                               : "file " + read(it->path()).substr(0, 64);
      what += " " + std::to_string(st.st_mtim.tv_sec) + ((st.st_mode & S_IWUSR) ? " rw" : " ro");
      found[fs::relative(it->path(), root).string()] = what;
    }
    return found;
  }

  std::shared_ptr<MemoryDataApi> store_;
};

/// The lines of `tar -tvR`, each one's fields joined by single spaces, and the block where the
/// archive ends.
struct Listing {
  std::set<std::string> entries;
  std::vector<std::string> names_in_order;
  long end_block = -1;
};
Listing parse_listing(const std::string& printed) {
  Listing listing;
  std::istringstream lines(printed);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string block, number, word, joined;
    words >> block >> number;
    const long at = std::stol(number.substr(0, number.size() - 1));
    std::vector<std::string> fields;
    while (words >> word) fields.push_back(word);
    if (!fields.empty() && fields[0] == "**") {  // the first zero block, then the end of the file
      if (listing.end_block < 0) listing.end_block = at;
      continue;
    }
    for (const auto& field : fields) joined += (joined.empty() ? "" : " ") + field;
    listing.entries.insert(joined);
    if (fields.size() > 5) listing.names_in_order.push_back(fields[5]);
  }
  return listing;
}

TEST_F(ArchiveTest, AnEmptyTreeIsTwoZeroBlocksInOneRegularRequest) {
  fs::create_directories(root_ / "empty");
  ASSERT_TRUE(upload_tar(handle(), "c", "a.tar", root_ / "empty", std::nullopt));
  EXPECT_EQ(store_->bytes("c", "a.tar"), std::string(1024, '\0'));
  EXPECT_EQ(upload_requests(), std::vector<std::string>{"upload c/a.tar Regular"});
}

TEST_F(ArchiveTest, GnuTarListsAndUnpacksTheArchive) {
  const zembu::testing::ScopedEnv tz("TZ", "UTC");
  const fs::path tree = sample_tree();
  Recorder recorder;
  ASSERT_TRUE(upload_tar(handle(), "c", "a.tar", tree, recorder.worker));
  EXPECT_EQ(upload_requests(), std::vector<std::string>{"upload c/a.tar Regular"});
  const fs::path archive = stored_archive();
  const std::uint64_t size = fs::file_size(archive);
  EXPECT_EQ(recorder.total<DataEvent::Upload>(), size);

  const auto printed = run({"/usr/bin/tar", "--numeric-owner", "-tvRf", archive.string()});
  ASSERT_TRUE(printed);
  const Listing listing = parse_listing(*printed);
  const std::string when = "2023-11-14 22:13";
  const std::string long_dir = std::string(60, 'd') + "/";
  EXPECT_EQ(listing.entries, (std::set<std::string>{
                                 "drwxr-xr-x 0/0 0 " + when + " docs/",
                                 "-rw-r--r-- 0/0 6 " + when + " docs/readme.txt",
                                 "-r--r--r-- 0/0 2 " + when + " docs/locked.txt",
                                 "-rw-r--r-- 0/0 10 " + when + " run.sh",
                                 "drwxr-xr-x 0/0 0 " + when + " " + long_dir,
                                 "-rw-r--r-- 0/0 3 " + when + " " + long_name(),
                                 "dr-xr-xr-x 0/0 0 " + when + " ro_dir/",
                                 "lrw-r--r-- 0/0 0 " + when + " link -> docs/readme.txt",
                                 "lrw-r--r-- 0/0 0 " + when + " longlink -> " + std::string(150, 't'),
                             }));
  // Each folder before what it holds; the archive ends right after its two zero blocks.
  const auto& order = listing.names_in_order;
  for (const auto& [dir, inside] : std::vector<std::pair<std::string, std::string>>{
           {"docs/", "docs/readme.txt"}, {long_dir, long_name()}})
    EXPECT_LT(std::find(order.begin(), order.end(), dir), std::find(order.begin(), order.end(), inside));
  EXPECT_EQ(size, static_cast<std::uint64_t>(listing.end_block + 2) * 512);
  std::string header(512, '\0');
  std::ifstream(archive, std::ios::binary).read(header.data(), 512);
  EXPECT_EQ(header.substr(257, 8), std::string("ustar  \0", 8));

  const fs::path out = root_ / "out";
  fs::create_directories(out);
  ASSERT_TRUE(run({"/usr/bin/tar", "-xf", archive.string(), "-C", out.string()}));
  EXPECT_EQ(snapshot(out), snapshot(tree));
}

TEST_F(ArchiveTest, ATreeComesBackWhole) {
  const fs::path tree = sample_tree();
  ASSERT_TRUE(upload_tar(handle(), "c", "a.tar", tree, std::nullopt));
  // Files already there are replaced; those the archive does not hold stay.
  const fs::path out = root_ / "out";
  write(out / "docs/readme.txt", "old content that is longer");
  write(out / "mine.txt", "kept");
  touch(out / "mine.txt");
  Recorder recorder;
  ASSERT_TRUE(download_tar(handle(), "c", "a.tar", out, recorder.worker));
  EXPECT_EQ(recorder.total<DataEvent::Download>(), store_->bytes("c", "a.tar")->size());
  auto expected = snapshot(tree);
  expected["mine.txt"] = "file kept " + std::to_string(kTime) + " rw";
  // The folder that was there keeps its own time, which is the run's as it wrote into it, not the
  // archive's.
  auto got = snapshot(out);
  EXPECT_NE(got.extract("docs").mapped(), expected.extract("docs").mapped());
  EXPECT_EQ(got, expected);
}

TEST_F(ArchiveTest, ArchivesWrittenByGnuTarUnpack) {
  const fs::path tree = sample_tree();
  // Chunks of an odd size, so that headers and contents straddle them; tar pads its archives to
  // 10240 bytes, which the download must read past the end blocks.
  use_store({.download_chunk = 777});
  struct Case {
    std::string name;
    std::vector<std::string> args;
  };
  for (const Case& c :
       {Case{"dot", {"-C", tree.string(), "."}},
        Case{"names",
             {"-C", tree.string(), "docs", "run.sh", "link", "ro_dir", "longlink", std::string(60, 'd')}}}) {
    SCOPED_TRACE(c.name);
    const fs::path archive = root_ / (c.name + ".tar");
    std::vector<std::string> argv = {"/usr/bin/tar", "--format=gnu", "-cf", archive.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(run(argv));
    EXPECT_EQ(fs::file_size(archive) % 10240, 0u);
    store_->put("c", c.name, read(archive));
    const fs::path out = root_ / ("out-" + c.name);
    ASSERT_TRUE(download_tar(handle(), "c", c.name, out, std::nullopt)) << c.name;
    EXPECT_EQ(snapshot(out), snapshot(tree));
  }
}

TEST_F(ArchiveTest, LargeArchivesGoInSegmentsThatMakeTheSameArchive) {
  const fs::path tree = big_tree(6, 50000);
  ASSERT_TRUE(upload_tar(handle(), "c", "whole.tar", tree, std::nullopt));
  const std::string whole = *store_->bytes("c", "whole.tar");

  struct Case {
    std::uint64_t segment_size;
    std::optional<std::uint64_t> max_segments;
    std::size_t segments;  // 0: any number from 2 on
  };
  for (const Case& c : {Case{100000, std::nullopt, 0}, Case{65536, std::nullopt, 0},
                        // Too many segments for the store: the segment size grows until they fit.
                        Case{1000, 2, 2}}) {
    SCOPED_TRACE(c.segment_size);
    use_store({.large_object = {.max_segments = c.max_segments, .segment_size = c.segment_size}});
    ASSERT_TRUE(upload_tar(handle(), "c", "a.tar", tree, std::nullopt));
    EXPECT_EQ(store_->bytes("c", "a.tar"), whole);
    const auto requests = upload_requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests.front(), "upload c/a.tar StartMultipart");
    const std::size_t segments = requests.size() - 2;
    for (std::size_t i = 0; i < segments; ++i)
      EXPECT_EQ(requests[i + 1], "upload c/a.tar Segment " + std::to_string(i));
    EXPECT_EQ(requests.back(), "upload c/a.tar FinalizeMultipart " + std::to_string(segments));
    if (c.segments) {
      EXPECT_EQ(segments, c.segments);
    }
  }
}

TEST_F(ArchiveTest, AFailedSegmentStopsTheUpload) {
  const fs::path tree = big_tree(6, 50000);
  use_store({.large_object = {.segment_size = 65536}});
  store_->fail("upload c/a.tar Segment 1", Error::NetworkError{"reset"});
  EXPECT_EQ(upload_tar(handle(), "c", "a.tar", tree, std::nullopt),
            std::unexpected(Error::NetworkError{"reset"}));
  EXPECT_EQ(upload_requests(),
            (std::vector<std::string>{"upload c/a.tar StartMultipart", "upload c/a.tar Segment 0",
                                      "upload c/a.tar Segment 1"}));
  EXPECT_FALSE(store_->bytes("c", "a.tar"));
}

TEST_F(ArchiveTest, ATreeThatCannotBeReadWholeStoresNothing) {
  fs::permissions(root_, static_cast<fs::perms>(0755));
  for (std::uint64_t segment_size : {std::uint64_t{1} << 30, std::uint64_t{65536}}) {
    SCOPED_TRACE(segment_size);
    const fs::path tree = big_tree(6, 50000);
    write(tree / "secret", "no", 0);
    use_store({.large_object = {.segment_size = segment_size}});
    api::Result<void> uploaded;
    {
      const AsOrdinaryUser user;
      uploaded = upload_tar(handle(), "c", "a.tar", tree, std::nullopt);
    }
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error(), Error(Error::Io{(tree / "secret").string() + ": Permission denied"}));
    EXPECT_FALSE(store_->bytes("c", "a.tar"));
    for (const auto& request : upload_requests()) {
      EXPECT_NE(request, "upload c/a.tar Regular");
      EXPECT_FALSE(request.starts_with("upload c/a.tar FinalizeMultipart")) << request;
    }
  }
}

/// Writes a hostile archive with python3's tarfile; `outside` is a folder beside the target.
constexpr const char* kHostile = R"(import io, sys, tarfile
path, case, outside = sys.argv[1:4]
def add(tf, name, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.type, info.linkname, info.mtime = kind, link, 1700000000
    data = b"evil" if kind == tarfile.REGTYPE else b""
    info.size = len(data)
    tf.addfile(info, io.BytesIO(data))
with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tf:
    add(tf, "fine.txt")
    if case == "dotdot": add(tf, "../x")
    if case == "deep-dotdot": add(tf, "a/../../x")
    if case == "absolute": add(tf, outside + "/abs")
    if case == "link-then-file":
        add(tf, "l", tarfile.SYMTYPE, outside)
        add(tf, "l/x")
    if case == "relative-link-out": add(tf, "d/l", tarfile.SYMTYPE, "../../outside")
    if case == "file-through-existing-link": add(tf, "existing/x")
    if case == "hardlink-absolute": add(tf, "h", tarfile.LNKTYPE, outside + "/secret")
    if case == "hardlink-dotdot": add(tf, "h", tarfile.LNKTYPE, "../outside/secret")
    if case == "link-chain":
        add(tf, "a", tarfile.SYMTYPE, ".")
        add(tf, "cfg", tarfile.SYMTYPE, "a/a/../../outside/secret")
    if case == "link-chain-made-later":
        add(tf, "cfg", tarfile.SYMTYPE, "a/../outside/secret")
        add(tf, "a", tarfile.SYMTYPE, ".")
    if case == "hardlink-to-link":
        add(tf, "d/s", tarfile.SYMTYPE, "../outside/secret")
        add(tf, "h", tarfile.LNKTYPE, "d/s")
    if case == "fifo": add(tf, "p", tarfile.FIFOTYPE)
    if case == "loop-to-itself": add(tf, "loop", tarfile.SYMTYPE, "loop")
    if case == "loop-of-two":
        add(tf, "x", tarfile.SYMTYPE, "y")
        add(tf, "y", tarfile.SYMTYPE, "x")
    if case == "through-a-loop":
        add(tf, "z", tarfile.SYMTYPE, "z/..")
        add(tf, "w", tarfile.SYMTYPE, "z/../../outside/secret")
    if case == "through-a-loop-made-later":
        add(tf, "d/e/file")
        add(tf, "z", tarfile.SYMTYPE, "d/e")
        add(tf, "w", tarfile.SYMTYPE, "z/../../outside/secret")
        add(tf, "z", tarfile.SYMTYPE, "z/..")
    if case == "loop-closed-later":
        add(tf, "a", tarfile.SYMTYPE, "b/x")
        add(tf, "b", tarfile.SYMTYPE, "a/..")
    if case == "hardlink-to-loop":
        add(tf, "z", tarfile.SYMTYPE, "z/..")
        add(tf, "h", tarfile.LNKTYPE, "z")
    if case == "loop-through-folder-link":
        add(tf, "sub", tarfile.DIRTYPE)
        add(tf, "d", tarfile.SYMTYPE, "sub")
        add(tf, "sub/back", tarfile.SYMTYPE, "../d/back")
    # 41 links to one file: opening "l0" follows one more link than the system allows.
    if case == "long-chain":
        for i in range(40, -1, -1): add(tf, "l%d" % i, tarfile.SYMTYPE, "l%d" % (i + 1) if i < 40 else "fine.txt")
    if case == "long-chain-made-later":
        for i in range(41): add(tf, "l%d" % i, tarfile.SYMTYPE, "l%d" % (i + 1) if i < 40 else "fine.txt")
    if case == "plain-links":
        add(tf, "d/e/file")
        add(tf, "a", tarfile.SYMTYPE, ".")
        add(tf, "via", tarfile.SYMTYPE, "a/d/e/file")
        add(tf, "to-link", tarfile.SYMTYPE, "via")
        add(tf, "folder", tarfile.SYMTYPE, "d/e")
        add(tf, "d/e/up", tarfile.SYMTYPE, "../../a/d/../fine.txt")
        add(tf, "hard", tarfile.LNKTYPE, "to-link")
    add(tf, "after.txt")
)";

TEST_F(ArchiveTest, HostileEntriesAreLeftOutNamedAndTheRestUnpacked) {
  const fs::path outside = root_ / "outside";
  struct Case {
    std::string name;
    std::vector<std::string> refused;    // each named in its own error
    std::vector<std::string> made = {};  // unpacked inside the target, through links or not
  };
  for (const Case& c : {
           Case{"dotdot", {"../x"}},
           Case{"deep-dotdot", {"a/../../x"}},
           Case{"absolute", {outside / "abs"}},
           Case{"link-then-file", {"l"}},
           Case{"relative-link-out", {"d/l"}},
           Case{"hardlink-absolute", {"h"}},
           Case{"hardlink-dotdot", {"h"}},
           // "a" is the target itself, so "a/a/../.." is two levels above it.
           Case{"link-chain", {"cfg"}},
           Case{"link-chain-made-later", {"cfg"}},
           // A hard link to a link is a link read from another folder.
           Case{"hardlink-to-link", {"h"}},
           Case{"fifo", {"p"}},
           // The user's link is replaced by a folder rather than written through.
           Case{"file-through-existing-link", {}, {"existing/x"}},
           // A link meeting a loop leads nowhere until a link of the loop becomes a folder, and
           // then where it is spelt: "w" to the secret beside the target once "z" is one.
           Case{"loop-to-itself", {"loop"}},
           Case{"loop-of-two", {"x", "y"}},
           Case{"through-a-loop", {"z", "w"}},
           Case{"through-a-loop-made-later", {"w", "z"}},
           Case{"loop-closed-later", {"a", "b"}},
           Case{"hardlink-to-loop", {"z", "h"}},
           Case{"loop-through-folder-link", {"sub/back"}},
           Case{"long-chain", {"l0"}, {"l1"}},
           Case{"long-chain-made-later", {"l0"}, {"l1"}},
           Case{"plain-links", {}, {"via", "to-link", "folder/file", "d/e/up", "hard"}},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outside);
    write(outside / "secret", "secret");
    const fs::path target = root_ / ("out-" + c.name);
    fs::create_directories(target);
    fs::create_symlink(outside, target / "existing");
    const fs::path archive = root_ / (c.name + ".tar");
    ASSERT_TRUE(run({"/usr/bin/python3", "-c", kHostile, archive.string(), c.name, outside.string()}));
    store_->put("c", c.name, read(archive));

    const auto unpacked = download_tar(handle(), "c", c.name, target, std::nullopt);
    ASSERT_TRUE(unpacked) << unpacked.error().debug();
    std::vector<std::string> refused;
    for (const Error& error : unpacked->refused) {
      EXPECT_TRUE(error.is<Error::Io>()) << error.debug();
      const std::string text = error.text();
      const std::string prefix = "IO error: refusing to unpack \"";
      EXPECT_TRUE(text.starts_with(prefix)) << text;
      refused.push_back(text.substr(prefix.size(), text.find("\": ") - prefix.size()));
    }
    std::ranges::sort(refused);
    std::vector<std::string> expected = c.refused;
    std::ranges::sort(expected);
    EXPECT_EQ(refused, expected);
    for (const std::string& name : c.made) EXPECT_EQ(read(target / name), "evil") << name;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"secret"});
    EXPECT_EQ(read(outside / "secret"), "secret");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "x")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "h")));
    // No link refused is left, and every link left leads, round no loop, inside the target.
    for (const std::string& name : c.refused) EXPECT_FALSE(fs::is_symlink(target / name)) << name;
    const fs::path real_target = fs::canonical(target);
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      if (!entry.is_symlink() || entry.path().filename() == "existing") continue;
      std::error_code failure;
      const fs::path resolved = fs::weakly_canonical(entry.path(), failure);
      EXPECT_FALSE(failure) << entry.path() << ": " << failure.message();
      const fs::path relative = resolved.lexically_relative(real_target);
      EXPECT_TRUE(!failure && !relative.empty() && *relative.begin() != "..")
          << entry.path() << " -> " << resolved;
    }
    // The entries before and after the hostile ones are unpacked.
    EXPECT_EQ(read(target / "fine.txt"), "evil");
    EXPECT_EQ(read(target / "after.txt"), "evil");
  }
}

/// A store holding one object whose download comes in the given chunks, then the given failure.
class ChunkStore final : public testing::StubDataApi {
 public:
  ChunkStore(std::vector<std::string> chunks, std::optional<Error> failure)
      : chunks_(std::move(chunks)), failure_(std::move(failure)) {}

  api::Result<std::optional<api::DynamicObject>> get_object(std::string_view,
                                                            std::string_view object) const override {
    return api::DynamicObject{dynamic_object::GitObject{.key = std::string(object)}};
  }
  api::Result<api::DownloadResponse> download(std::string_view, std::string_view) const override {
    return api::DownloadResponse::new_bytes(
        std::nullopt,
        utils::paging::spawn_stream<std::string, Error>([chunks = chunks_, failure = failure_](auto& sender) {
          for (const auto& chunk : chunks)
            if (!sender.send(chunk)) return;
          if (failure) sender.send(std::unexpected(*failure));
        }));
  }

 private:
  std::vector<std::string> chunks_;
  std::optional<Error> failure_;
};

TEST_F(ArchiveTest, DownloadsOfChunksUnpackOrFailWithTheReason) {
  ASSERT_TRUE(upload_tar(handle(), "c", "a.tar", big_tree(3, 70000), std::nullopt));
  const std::string whole = *store_->bytes("c", "a.tar");
  std::string damaged = whole, damaged_later = whole;
  damaged[148] ^= 1;                      // the first header's checksum
  damaged_later[512 + 70144 + 148] ^= 1;  // the second one's
  // Cut in chunks of 512 bytes or fewer with empty ones between them: more than the channel holds.
  auto chunks_of = [](const std::string& bytes) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += 500) {
      chunks.push_back(bytes.substr(at, 500));
      chunks.emplace_back();
    }
    return chunks;
  };
  auto half = chunks_of(whole);
  half.resize(half.size() / 2);
  const Error reset = Error::HttpClient{"connection reset"};
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::optional<Error> failure;
    std::optional<std::string> error;  // none: success
  };
  for (const Case& c : {
           Case{"whole", chunks_of(whole), std::nullopt, std::nullopt},
           Case{"broken off", half, reset, reset.text()},
           Case{"damaged", chunks_of(damaged), std::nullopt, "IO error: Unrecognized archive format"},
           Case{"damaged later", chunks_of(damaged_later), std::nullopt, "IO error: Damaged tar archive"},
       }) {
    SCOPED_TRACE(c.name);
    const api::DynamicDataApi chunked(std::make_shared<ChunkStore>(c.chunks, c.failure));
    const fs::path out = root_ / c.name;
    const auto unpacked = download_tar(chunked, "c", "a.tar", out, std::nullopt);
    if (!c.error) {
      ASSERT_TRUE(unpacked) << unpacked.error().debug();
      EXPECT_EQ(read(out / "f2"), read(root_ / "big/f2"));
    } else {
      ASSERT_FALSE(unpacked);
      EXPECT_EQ(unpacked.error().text(), *c.error);
    }
  }
}

/// A file system that reports the failure to write the data back only when the file is closed
/// (NFS, some FUSE file systems).
int failing_flush(int) {
  errno = EIO;
  return -1;
}

/// The flush of a file system that reports the failure to write the data back only to descriptors
/// open for writing (NFS flushes no other on a close): it refuses any other, and one that is not
/// the entry's own hidden file holding all its bytes, then flushes it.
int flush_of_writers(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  struct ::stat st {};
  std::string bytes(64, '\0');
  const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
  const bool writable = flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  const bool whole = ::fstat(fd, &st) == 0 && n == st.st_size && bytes.starts_with("new ");
  // Its name, found in the folder it was opened in by its identity: a file made without a name
  // keeps the path it was opened with in /proc, whatever name it was given since.
  std::string name;
  const fs::path folder = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).parent_path();
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct ::stat named {};
    if (::lstat(entry.path().c_str(), &named) == 0 && named.st_ino == st.st_ino && named.st_dev == st.st_dev)
      name = entry.path().filename();
  }
  if (!writable || !whole || !partial_file::is_partial_file_name(name)) {
    errno = EBADF;
    return -1;
  }
  return partial_file::flush_through_copy(fd);
}

TEST_F(ArchiveTest, AnEntryReplacesItsFileOnlyOnceItsDataReachedTheFileSystem) {
  const fs::path tree = root_ / "tree";
  write(tree / "a.txt", "new a");
  write(tree / "sub/b.txt", "new b");
  ASSERT_TRUE(upload_tar(handle(), "c", "a.tar", tree, std::nullopt));
  struct Case {
    std::string name;
    partial_file::PartFile::Flush flush;
    std::size_t refused;
    std::string a;
    bool b;
  };
  const std::vector<Case> cases = {
      {"the flush fails", failing_flush, 2, "old a", false},
      {"flushed", partial_file::flush_through_copy, 0, "new a", true},
      {"flushed through a descriptor open for writing", flush_of_writers, 0, "new a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = root_ / "out";
    fs::remove_all(out);
    write(out / "a.txt", "old a");
    const auto unpacked = download_tar(handle(), "c", "a.tar", out, std::nullopt, c.flush);
    ASSERT_TRUE(unpacked);
    ASSERT_EQ(unpacked->refused.size(), c.refused);
    for (const Error& refused : unpacked->refused)
      EXPECT_NE(refused.text().find("Input/output error"), std::string::npos);
    EXPECT_EQ(read(out / "a.txt"), c.a);
    EXPECT_EQ(fs::exists(out / "sub/b.txt"), c.b);
    // No partial file stays behind either way.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(out))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), out).string());
    std::ranges::sort(names);
    EXPECT_EQ(names,
              c.b ? (std::vector<std::string>{"a.txt", "sub/b.txt"}) : std::vector<std::string>{"a.txt"});
  }
}

TEST_F(ArchiveTest, KeptFilesStayWhereEntriesWouldReplaceThemAndAreNamed) {
  const fs::path tree = root_ / "tree";
  write(tree / "a.txt", "new a");
  write(tree / "ln", "new ln");
  write(tree / "sub/b.txt", "new b");
  write(tree / "d/c.txt", "new c");
  ASSERT_TRUE(upload_tar(handle(), "c", "a.tar", tree, std::nullopt));
  const fs::path outside = root_ / "outside";
  struct Case {
    bool keep;
    std::vector<std::string> kept;
    std::map<std::string, std::string> files;  // below the target, links not followed
  };
  for (const Case& c : {
           // The user's file, the user's link and the user's file where entries need a folder.
           Case{true,
                {"a.txt", "ln", "sub/", "sub/b.txt"},
                {{"a.txt", "old a"}, {"sub", "old sub"}, {"d/c.txt", "new c"}}},
           Case{false,
                {},
                {{"a.txt", "new a"}, {"ln", "new ln"}, {"sub/b.txt", "new b"}, {"d/c.txt", "new c"}}},
       }) {
    SCOPED_TRACE(c.keep);
    const fs::path out = root_ / "out";
    fs::remove_all(out);
    fs::remove_all(outside);
    write(out / "a.txt", "old a");
    write(out / "sub", "old sub");
    write(outside / "secret", "secret");
    fs::create_symlink(outside / "secret", out / "ln");
    const auto unpacked =
        download_tar(handle(), "c", "a.tar", out, std::nullopt, partial_file::flush_through_copy, c.keep);
    ASSERT_TRUE(unpacked) << unpacked.error().debug();
    EXPECT_TRUE(unpacked->refused.empty());
    std::vector<std::string> kept = unpacked->kept;
    std::ranges::sort(kept);
    EXPECT_EQ(kept, c.kept);
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(out))
      if (!entry.is_symlink() && entry.is_regular_file())
        files[fs::relative(entry.path(), out).string()] = read(entry.path());
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(fs::is_symlink(out / "ln"), c.keep);
    EXPECT_EQ(read(outside / "secret"), "secret");
  }
}

TEST_F(ArchiveTest, AMissingObjectIsNotFoundAndMakesNoFolder) {
  const auto unpacked = download_tar(handle(), "c", "none.tar", root_ / "out", std::nullopt);
  EXPECT_EQ(unpacked, std::unexpected(Error(Error::ObjectNotFound{})));
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

}  // namespace
}  // namespace zembu_common::data::archive
