// The listing side of transfers: the name mapping, the start markers, the upload cursor paging on
// the in-memory store (and on a store that pretends to hold a million names), and the merge of two
// full listings into pairs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <data_testing/memory_data_api.hpp>
#include <data_testing/stub_data_api.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <zembu/transfer/listing.hpp>
#include <zembu/transfer/sync_dual_receivers.hpp>

#include "sync_fixture.hpp"

namespace zembu::transfer {
namespace {

using listing::file_to_marker;
using listing::prefixed_path;
using sync_local_file::Prefixes;
using sync_state::SyncState;
using zembu::testing::TempTree;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::data::testing::MemoryDataApi;
using zembu_common::utils::local_file::LocalFile;
using DataError = zembu_common::data::error::Error;
using Names = std::vector<std::string>;
using std::nullopt;

/// "L path" or "l path" for a present or missing local side, then " | ", then "R name" or "r name".
std::string show(const SyncState& pair) {
  // Both names are printed even when a side is absent, so an expected string also pins the name
  // that the listing worked out for the missing side: "l out/b | R b" says that object b would
  // land on out/b, where no file is yet.
  return fmt::format("{} {} | {} {}", pair.local.is_present() ? "L" : "l", pair.local.path,
                     pair.remote.object() ? "R" : "r", pair.remote.name());
}

// Only the key is set; the merge cases below depend on nothing but names and their order.
DynamicObject s3(std::string key) {
  return DynamicObject{zembu_common::model::object::S3Object{.key = std::move(key)}};
}

// The cases fix the order of the steps: one leading "./" goes from the text and from the remove
// prefix, then the remove prefix is cut if the text begins with it, then the added prefix is put
// in front. So "data/a.txt" with "./data/" and "backup/" becomes "a.txt" and then "backup/a.txt".
// Cutting and adding work on plain text and know no folder borders: removing "data" leaves
// "/a.txt", and adding "out" to "a" gives "outa".
TEST(PrefixedPath, MapsNamesBothWays) {
  struct Case {
    std::string text;
    std::optional<std::string> remove, add;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"./data/a.txt", nullopt, nullopt, "data/a.txt"},
      {"data/a.txt", "data/", "backup/", "backup/a.txt"},
      {"data/a.txt", "./data/", "backup/", "backup/a.txt"},
      {"data/a.txt", "other/", "backup/", "backup/data/a.txt"},
      {"./", nullopt, nullopt, ""},
      {"././x", nullopt, nullopt, "./x"},
      {".", nullopt, nullopt, "."},
      {"/abs/a", nullopt, "p/", "p//abs/a"},
      {"data/a.txt", "data", nullopt, "/a.txt"},
      {"a", nullopt, "out", "outa"},
  };
  for (const Case& c : cases) EXPECT_EQ(prefixed_path(c.text, c.remove, c.add), c.expected) << c.text;
}

// With the third member of Prefixes set, leading slashes are dropped after the remove prefix is
// cut and before the output folder is added. The order matters: "/home/me/data/a" must still have
// its slash to match "/home/me/", while "a/b" without "a" is "/b" and gains its slash only by the
// cut, yet has to become "d/b".
TEST(PrefixedPath, ADownloadKeepsAbsoluteNamesBelowTheOutputFolder) {
  struct Case {
    std::string name;
    std::optional<std::string> remove, add;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/home/me/data/a", nullopt, "d/", "d/home/me/data/a"},
      {"/home/me/data/a", nullopt, nullopt, "home/me/data/a"},
      {"//x", nullopt, "d/", "d/x"},
      {"/home/me/data/a", "/home/me/", "d/", "d/data/a"},
      {"a/b", "a", "d/", "d/b"},
      {"/", nullopt, "d/", "d/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((Prefixes{c.remove, c.add, true}.map(c.name)), c.expected) << c.name;
    // An upload's names keep their leading "/".
    EXPECT_EQ((Prefixes{c.remove, c.add}.map(c.name)), prefixed_path(c.name, c.remove, c.add)) << c.name;
  }
}

// The marker is the name with its last character lowered by one code point, followed by the
// greatest characters there are, because a listing returns only what sorts after its marker. "b"
// gives "a" and the tail, which passes over practically every name that begins with "a". "a " has
// no tail: the space is simply dropped. The empty name has nothing below it and so gives no
// marker.
TEST(FileToMarker, SortsImmediatelyBelowTheName) {
  // U+10FFFF, the greatest code point, four times in UTF-8.
  const std::string top = "\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBF\xF4\x8F\xBF\xBF";
  EXPECT_EQ(file_to_marker(""), nullopt);
  EXPECT_EQ(file_to_marker("b"), "a" + top);
  EXPECT_EQ(file_to_marker("ab"), "aa" + top);
  EXPECT_EQ(file_to_marker("a "), "a");
  EXPECT_EQ(file_to_marker("x\xEE\x80\x80"), "x\xED\x9F\xBF" + top);  // U+E000 follows U+D7FF
  EXPECT_EQ(file_to_marker("\xC3\xA9"), "\xC3\xA8" + top);            // é after è
  // Every name between the marker and the name itself is the name: a listing after it starts there.
  for (const std::string name : {"f0001", "a/b", "z\xC3\xA9"}) {
    EXPECT_LT(*file_to_marker(name), name);
    // The lower bound: the marker with one more byte sorts above the name without its last byte,
    // so the marker has not slipped back to before the name's own stem.
    EXPECT_GT(*file_to_marker(name) + "\xF4", name.substr(0, name.size() - 1));
  }
}

// Runs the upload listing over a real folder tree and a store that records its requests, so a test
// can check both the pairs and the number of pages they cost. GoogleTest builds the fixture anew
// for each test, so files, objects and requests do not carry over.
class UploadCursorTest : public ::testing::Test {
 protected:
  /// The upload pairs of `roots` (below the tree, mapped to names relative to it).
  Names upload(const DynamicDataApi& api, const Names& roots) {
    Names full;
    for (const auto& root : roots) full.push_back(tree.path(root));
    // The stream is drained inside the callback, so the events cover the whole listing and not
    // just its start.
    auto [pairs, events] = zembu::testing::with_events([&](const auto& worker) {
      auto stream = listing::list_files_and_objects_to_upload(api, "c", full,
                                                              Prefixes{tree.root() + "/", nullopt}, worker);
      return zembu::testing::drain(stream, show);
    });
    // Overwritten by each call: it holds the count of the latest upload alone.
    news = std::ranges::count(events, std::string("New"));
    return pairs;
  }
  /// The request line of a page that starts at `name`.
  static std::string page_at(std::string_view prefix, std::string_view name) {
    // The name must not be empty, since file_to_marker gives nothing to dereference then.
    return fmt::format("list_objects_from_marker c prefix={} marker={}", prefix, *file_to_marker(name));
  }

  TempTree tree;
  std::shared_ptr<MemoryDataApi> store = std::make_shared<MemoryDataApi>();
  long news = 0;
};

// The second page is asked for from d/f1000, the first file beyond the full page that ended at
// d/f0999, and not from where that page stopped. d/f0999a is therefore skipped; continuing after
// d/f0999 would have spent one place of the next page on it and shifted every later page.
TEST_F(UploadCursorTest, PagesStartAtTheFileThatPassedTheLastFullPage) {
  // Four digits with leading zeros make byte order the same as number order, which the expected
  // page starts rely on.
  for (int i = 0; i < 2500; ++i) {
    const std::string name = fmt::format("d/f{:04}", i);
    tree.write(name, "x");
    store->put("c", name, "x");
  }
  store->put("c", "d/f0999a", "between two local files: never paired");
  const Names pairs = upload(DynamicDataApi(store), {"d/"});
  ASSERT_EQ(pairs.size(), 2500u);
  // 999 and 1000 are the pairs on either side of the first page border, where a name would be lost
  // or doubled.
  for (int i : {0, 999, 1000, 2499})
    EXPECT_EQ(pairs[i],
              fmt::format("L {} | R {}", tree.path(fmt::format("d/f{:04}", i)), fmt::format("d/f{:04}", i)));
  EXPECT_EQ(news, 2500);
  EXPECT_EQ(store->requests(),
            (Names{page_at("d/", "d/f0000"), page_at("d/", "d/f1000"), page_at("d/", "d/f2000")}));
}

/// A store whose listing holds the names n0000000 to n0999999, made up page by page.
class MillionNames final : public zembu_common::data::testing::StubDataApi {
 public:
  zembu_common::data::api::Result<zembu_common::data::api::ListResult<DynamicObject>>
  list_objects_from_marker(std::string_view, std::optional<std::string>,
                           std::optional<std::string> marker) const override {
    {
      // The method is const, so the count and its mutex are mutable; pages() takes the same lock
      // to read it.
      const std::lock_guard lock(mutex_);
      ++pages_;
    }
    // Without a marker the search ends at 0. The marker for n0500000 begins "n050000/", and "/"
    // sorts just below "0", so n0499999 is below it and the search ends at 500000. When every name
    // is at or below the marker it ends at 1000000, and the page is empty.
    int first = 0;  // the first name above the marker, found by halving
    for (int low = 0, high = 1000000; low < high;) {
      const int mid = (low + high) / 2;
      (marker && name(mid) <= *marker) ? low = mid + 1 : high = mid;
      first = low;
    }
    zembu_common::data::api::ListResult<DynamicObject> page;
    for (int i = first; i < std::min(first + 1000, 1000000); ++i) page.entries.push_back(s3(name(i)));
    page.entry_count = page.entries.size();
    // False once the page reaches the last name: from 999000 the sum is exactly 1000000.
    page.more = first + 1000 < 1000000;
    return page;
  }
  int pages() const {
    const std::lock_guard lock(mutex_);
    return pages_;
  }

 private:
  // The fixed width of seven digits keeps byte order equal to number order, without which the
  // halving above would not work.
  static std::string name(int i) { return fmt::format("n{:07}", i); }
  mutable std::mutex mutex_;
  mutable int pages_ = 0;
};

// The page starts at the file itself and holds its object first. The store says there is more, but
// with no file left to pair no further page is asked for.
TEST_F(UploadCursorTest, OneFileAmongAMillionNamesAsksOnePage) {
  tree.write("n0500000", "x");
  auto million = std::make_shared<MillionNames>();
  EXPECT_EQ(upload(DynamicDataApi(million), {"n0500000"}),
            Names{fmt::format("L {} | R n0500000", tree.path("n0500000"))});
  EXPECT_EQ(million->pages(), 1);
}

// The failure is keyed by the exact request line. It stands in place of both pairs of r1, and r2
// is never listed, as the single recorded request shows.
TEST_F(UploadCursorTest, AFailedPageIsOneErrorAndTheEnd) {
  tree.write("r1/a", "x");
  tree.write("r1/b", "x");
  tree.write("r2/c", "x");
  store->fail(page_at("r1/", "r1/a"), DataError::NetworkError{"reset"});
  EXPECT_EQ(upload(DynamicDataApi(store), {"r1/", "r2/"}),
            Names{"error: Data API error: Network error: reset"});
  EXPECT_EQ(store->requests(), Names{page_at("r1/", "r1/a")});
}

// A page starts at the marker of a file, so a root without one has nothing to ask from.
TEST_F(UploadCursorTest, ARootWithoutFilesAsksNothing) {
  std::filesystem::create_directories(tree.path("empty"));
  EXPECT_EQ(upload(DynamicDataApi(store), {"empty/"}), Names{});
  EXPECT_EQ(store->requests(), Names{});
}

// When names are given, the prefix beside them has no effect. The pairs come in the order of the
// names, and the missing one yields an error at its place without ending the stream: "b" is still
// looked up after "gone".
TEST(DownloadListing, NamesAreLookedUpOneByOneAndAMissingOneIsAnError) {
  TempTree tree;
  tree.write("out/a", "old");
  auto store = std::make_shared<MemoryDataApi>();
  store->put("c", "a", "new");
  store->put("c", "b", "new");
  auto [pairs, events] = zembu::testing::with_events([&](const auto& worker) {
    auto stream =
        listing::list_files_and_objects_to_download(DynamicDataApi(store), "c", {"a", "gone", "b"},
                                                    "ignored/", Prefixes{nullopt, tree.path("out/")}, worker);
    return zembu::testing::drain(stream, show);
  });
  EXPECT_EQ(pairs, (Names{"L " + tree.path("out/a") + " | R a", "error: Data API error: Object not found",
                          "l " + tree.path("out/b") + " | R b"}));
  // One event for each pair, and none for the name that was not found.
  EXPECT_EQ(events, (Names{"New", "New"}));
}

TEST(Merge, PairsTwoListingsByName) {
  struct Case {
    std::string name;
    Names local, remote;
    // Chooses which side is mapped through the prefixes: an upload turns the local x into data/x
    // to meet the object, a download turns the object b into out/b to meet the file.
    bool upload;
    Prefixes prefixes;
    Names pairs;
  };
  // An order error ends the merge but keeps the pairs made before it. With a, c, b against b, the
  // merge gives out a, the object b and c, and only then meets the local b below c. The object b
  // has by then been paired as having no file, which is why the order has to be enforced.
  const std::vector<Case> cases = {
      {"one side each and both",
       {"a.txt", "b.txt"},
       {"b.txt", "c.txt"},
       true,
       {},
       {"L a.txt | r a.txt", "L b.txt | R b.txt", "l c.txt | R c.txt"}},
      {"byte order",
       {"A", "a-b", "a/b", "x10", "x2"},
       {"B", "a-b", "a/b", "x2"},
       true,
       {},
       {"L A | r A", "l B | R B", "L a-b | R a-b", "L a/b | R a/b", "L x10 | r x10", "L x2 | R x2"}},
      {"upload under an added prefix", {"x"}, {"data/x"}, true, {nullopt, "data/"}, {"L x | R data/x"}},
      {"download into a folder",
       {"out/a"},
       {"a", "b"},
       false,
       {nullopt, "out/"},
       {"L out/a | R a", "l out/b | R b"}},
      {"nothing", {}, {}, true, {}, {}},
      // Objects of two spellings land on one file: each meets it; an upload's names never tie.
      {"a download's objects landing on one path",
       {"out/a", "out/b"},
       {"./a", "a", "b"},
       false,
       {nullopt, "out/"},
       {"L out/a | R ./a", "L out/a | R a", "L out/b | R b"}},
      {"an upload's names tied",
       {},
       {"a", "a"},
       true,
       {},
       {"l a | R a", "error: the remote listing is not in ascending byte order: \"a\" came after \"a\""}},
      {"a local name out of order",
       {"a", "c", "b"},
       {"b"},
       true,
       {},
       {"L a | r a", "l b | R b", "L c | r c",
        "error: the local listing is not in ascending byte order: \"b\" came after \"c\""}},
      {"a remote name out of order",
       {},
       {"b", "a"},
       true,
       {},
       {"l b | R b", "error: the remote listing is not in ascending byte order: \"a\" came after \"b\""}},
  };
  for (const Case& c : cases) {
    std::vector<std::expected<LocalFile, utils::error::Error>> local;
    for (const auto& name : c.local) local.emplace_back(LocalFile(name));
    std::vector<std::expected<DynamicObject, utils::error::Error>> remote;
    for (const auto& name : c.remote) remote.emplace_back(s3(name));
    auto [pairs, events] = zembu::testing::with_events([&](const auto& worker) {
      sync_dual_receivers::DualReceivers inputs{zembu::testing::stream_of(std::move(local)),
                                                zembu::testing::stream_of(std::move(remote))};
      // The merge consumes its two inputs, so each case builds fresh ones.
      auto stream = std::move(inputs).sync_state_receiver(c.prefixes, c.upload, worker);
      return zembu::testing::drain(stream, show);
    });
    EXPECT_EQ(pairs, c.pairs) << c.name;
  }
}

// The two sides fail differently. A local error takes its place among the pairs and the merge goes
// on; a remote error ends it, because without the rest of the listing a local file cannot be
// called missing on the remote.
TEST(Merge, ARemoteListingErrorIsTheLastItemAndALocalOneComesAtItsPlace) {
  const auto merged = [](std::vector<std::expected<LocalFile, utils::error::Error>> local,
                         std::vector<std::expected<DynamicObject, utils::error::Error>> remote) {
    return zembu::testing::with_events([&](const auto& worker) {
             sync_dual_receivers::DualReceivers inputs{zembu::testing::stream_of(std::move(local)),
                                                       zembu::testing::stream_of(std::move(remote))};
             auto stream = std::move(inputs).sync_state_receiver({}, true, worker);
             return zembu::testing::drain(stream, show);
           })
        .first;
  };
  // An unexpected value converts to the expected type of either side, so the same one serves in
  // both lists.
  const auto boom = std::unexpected(utils::error::Error::custom("boom"));
  // An entry the walk could not read ends nothing: the pairs after it are made as without it.
  EXPECT_EQ(merged({boom, LocalFile("b")}, {s3("a")}), (Names{"error: boom", "l a | R a", "L b | r b"}));
  EXPECT_EQ(merged({LocalFile("a"), LocalFile("a")}, {}),
            (Names{"L a | r a",
                   "error: the local listing is not in ascending byte order: \"a\" came after \"a\""}));
  // Neither the local "a" nor the local error is given out: the remote side fails before it is
  // known whether "a" has an object.
  EXPECT_EQ(merged({LocalFile("a"), boom}, {std::unexpected(utils::error::Error::custom("bad"))}),
            Names{"error: RemoteFileError(\"bad\")"});
  // Here the pair was complete before the remote side failed, so it stays and the error follows
  // it.
  EXPECT_EQ(merged({LocalFile("a")}, {s3("a"), boom}),
            (Names{"L a | R a", "error: RemoteFileError(\"boom\")"}));
}

}  // namespace
}  // namespace zembu::transfer
