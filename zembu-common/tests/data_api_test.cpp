// The data-store handle over the store held in memory: the paging of object listings (pages asked
// for exactly while the store says it has more, errors as the last item, a reader that leaves
// early), the destination names of copies, and the conformance suite run by the memory store.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <zembu_common/data/api.hpp>

#include "data_testing/conformance.hpp"
#include "data_testing/memory_data_api.hpp"

namespace zembu_common::data::api {
namespace {

using error::Error;
using testing::DataApiConformance;
using testing::DataApiTarget;
using ::testing::ElementsAre;
using testing::MemoryDataApi;

/// A container of `count` objects named o00000, o00001, ...
std::shared_ptr<MemoryDataApi> store_of(std::size_t count, MemoryDataApi::Options options = {}) {
  auto store = std::make_shared<MemoryDataApi>(options);
  // The seed object brings the container into being, so that a count of 0 gives an empty container
  // and not a missing one. It is deleted again before the store is handed out.
  store->put("c", "seed", "");
  // Five digits with leading zeros make byte order the same as number order: o00009 comes before
  // o00010. The tests rely on this when they compare a listing with a counting loop.
  for (std::size_t i = 0; i < count; ++i) store->put("c", fmt::format("o{:05}", i), "x");
  (void)store->delete_object("c", "seed", false);
  return store;
}

/// What a listing gave: the names in order, then "error: <text>" for an error item.
struct Listed {
  std::vector<std::string> names;
  // Set at most once in a correct listing, since an error has to be the last item.
  std::optional<std::string> error;
};
Listed drain(ListingStream<DynamicObject> stream) {
  Listed out;
  // Two layers are unpacked here: an empty optional from recv means the listing is over, while an
  // item that is present may hold either an entry or an error.
  while (auto item = stream.recv()) {
    // Checked before each item is taken in, so an entry or a second error that follows an error
    // fails the test.
    EXPECT_FALSE(out.error) << "an item after the error";
    if (*item)
      out.names.push_back((*item)->name());
    else
      out.error = item->error().text();
  }
  return out;
}

// Picks the paging calls out of the store's record of requests, leaving out others such as the
// deletion of the seed. In these texts "-" is written for a prefix or marker that was not given.
std::vector<std::string> page_requests(const MemoryDataApi& store) {
  std::vector<std::string> pages;
  for (const auto& request : store.requests())
    if (request.starts_with("list_objects_from_marker")) pages.push_back(request);
  return pages;
}

TEST(ListAllObjects, PagesWhileTheStoreSaysMore) {
  struct Case {
    std::size_t objects;
    std::vector<std::string> pages;
  };
  // The store's default page holds 1000 entries, and each marker is the last name of the page
  // before. With 2500 objects the pages end at o00999 and o01999, and the third request brings the
  // remaining 500. An empty container still costs one request.
  const Case cases[] = {
      {0, {"list_objects_from_marker c prefix=- marker=-"}},
      {999, {"list_objects_from_marker c prefix=- marker=-"}},
      // A full last page is not taken for a sign of more: the store says there is none.
      {2000,
       {"list_objects_from_marker c prefix=- marker=-", "list_objects_from_marker c prefix=- marker=o00999"}},
      {2500,
       {"list_objects_from_marker c prefix=- marker=-", "list_objects_from_marker c prefix=- marker=o00999",
        "list_objects_from_marker c prefix=- marker=o01999"}},
  };
  for (const auto& c : cases) {
    auto store = store_of(c.objects);
    const Listed listed = drain(DynamicDataApi(store).list_all_objects("c", std::nullopt));
    // Fatal on purpose: the loop after it indexes `names` up to the expected count.
    ASSERT_EQ(listed.names.size(), c.objects);
    for (std::size_t i = 0; i < c.objects; ++i) ASSERT_EQ(listed.names[i], fmt::format("o{:05}", i));
    EXPECT_FALSE(listed.error);
    EXPECT_EQ(page_requests(*store), c.pages) << c.objects;
  }
}

TEST(ListAllObjects, PassesThePrefixOnEveryPage) {
  // Pages of two split five objects as 2, 2 and 1, so the second and third requests start from
  // o00001 and o00003.
  auto store = store_of(5, {.page_size = 2});
  // This name lies outside the prefix "o0000". It would turn up as a sixth entry if the prefix
  // were lost on a later page.
  store->put("c", "p", "x");
  const Listed listed = drain(DynamicDataApi(store).list_all_objects("c", "o0000"));
  EXPECT_THAT(listed.names, ElementsAre("o00000", "o00001", "o00002", "o00003", "o00004"));
  EXPECT_THAT(page_requests(*store), ElementsAre("list_objects_from_marker c prefix=o0000 marker=-",
                                                 "list_objects_from_marker c prefix=o0000 marker=o00001",
                                                 "list_objects_from_marker c prefix=o0000 marker=o00003"));
}

TEST(ListAllObjects, AFailedPageIsTheLastItem) {
  auto store = store_of(2500);
  // The failure is tied to the exact text of the second request, so the first page still comes
  // through whole.
  store->fail("list_objects_from_marker c prefix=- marker=o00999", Error::NetworkError{"reset"});
  const Listed listed = drain(DynamicDataApi(store).list_all_objects("c", std::nullopt));
  // The 1000 names of the first page are kept although the listing fails later. The count of two
  // requests shows that the failed page is neither asked for again nor followed by a third.
  EXPECT_EQ(listed.names.size(), 1000u);
  EXPECT_EQ(listed.error, "Network error: reset");
  EXPECT_EQ(page_requests(*store).size(), 2u);

  // With no container at all the very first page fails, so the error is the only item.
  auto missing = std::make_shared<MemoryDataApi>();
  const Listed nothing = drain(DynamicDataApi(missing).list_all_objects("absent", std::nullopt));
  EXPECT_TRUE(nothing.names.empty());
  EXPECT_EQ(nothing.error, "Container not found");
}

TEST(ListAllObjects, AReaderThatLeavesEarlyStopsThePaging) {
  auto store = store_of(2500);
  {
    // The handle is a temporary and is gone after this statement; only the stream is held, and it
    // ends with the block.
    auto stream = DynamicDataApi(store).list_all_objects("c", std::nullopt);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(stream.recv());
  }  // the task is blocked on a full channel here: dropping the stream must end it
  // Five of the first page's 1000 entries were read, so the task never got as far as asking for
  // the second page. A paging task that went on by itself would show more requests.
  EXPECT_EQ(page_requests(*store).size(), 1u);
}

TEST(ListAllObjects, TheListingKeepsTheStoreAlive) {
  auto store = store_of(3, {.page_size = 1});
  std::weak_ptr<const MemoryDataApi> watch = store;
  // The exchange gives the test's only owning pointer to a temporary handle, so from the next line
  // on nothing but the running listing owns the store. Pages of one entry make sure that it is
  // still needed after that.
  auto stream = DynamicDataApi(std::exchange(store, nullptr)).list_all_objects("c", std::nullopt);
  EXPECT_THAT(drain(std::move(stream)).names, ElementsAre("o00000", "o00001", "o00002"));
  // Once the listing is drained its share must be gone as well, or each listing would leave a
  // store behind.
  EXPECT_TRUE(watch.expired());
}

TEST(ListAll, APageThatSaysMoreWithoutANewMarkerEndsTheListing) {
  // Atomic because the listing's task counts up while the test holds the same variable.
  std::atomic<int> calls = 0;
  auto stream = list_all<std::string>(
      std::nullopt, [&](std::optional<std::string> marker) -> Result<ListResult<std::string>> {
        ++calls;
        // The first call comes without a marker and gives "b" to go on from. The second is called
        // with "b" and gives "b" back while claiming that more follows, which would otherwise
        // repeat the same page for ever.
        if (!marker) return ListResult<std::string>{{"a", "b"}, "b", 2, true};
        return ListResult<std::string>{{"c"}, marker, 1, true};  // the same marker again
      });
  std::vector<std::string> items;
  std::optional<std::string> failure;
  while (auto item = stream.recv()) {
    if (*item)
      items.push_back(**item);
    else
      failure = item->error().text();
  }
  // The entries of the faulty page are delivered before the error, so "c" is not lost.
  EXPECT_THAT(items, ElementsAre("a", "b", "c"));
  EXPECT_EQ(
      failure,
      "Internal server error: a listing page says more entries follow but gives no new marker to go on from");
  // The repeated marker is noticed after the second page, before a third call is made.
  EXPECT_EQ(calls, 2);
}

TEST(CopyDestinationName, RenamesUnderTheDestinationPrefix) {
  struct Case {
    std::string name;
    // Absent and empty are different for the destination prefix: "a/x" with prefix "a/" becomes
    // "x" when the destination is "", and stays "a/x" when there is none. With a destination but
    // no prefix, the destination is put in front of the whole name.
    std::optional<std::string> prefix, destination_prefix;
    std::string expected;
  };
  const Case cases[] = {
      {"a/x/a/y", "a/", "b/", "b/x/a/y"},  // one replacement, the first
      {"x/y", std::nullopt, "old/", "old/x/y"},
      {"a/x", "a/", std::nullopt, "a/x"},
      {"x/y", std::nullopt, std::nullopt, "x/y"},
      {"z/y", "a/", "b/", "z/y"},  // no prefix in the name: unchanged
      {"a/x", "a/", "", "x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(copy_destination_name(c.name, c.prefix, c.destination_prefix), c.expected) << c.name;
}

TEST(DynamicDataApis, WithLogContextReplacesTheContext) {
  auto handle = DynamicDataApi(std::make_shared<MemoryDataApi>())
                    .with_log_context({.project_id = "p"})
                    .with_log_context({.volume_id = "v"});
  ASSERT_TRUE(handle.log_context);
  // The whole context is compared, so a project_id left over from the first call would fail here:
  // the second call does not merge into it.
  EXPECT_EQ(*handle.log_context, (log::DataLogContext{.volume_id = "v"}));
}

// The options are captured by value because the factory is called long after this function has
// returned. Each call builds a new store, so no test sees the objects of another.
DataApiTarget memory(std::string name, MemoryDataApi::Options options) {
  return {std::move(name), [options] { return DynamicDataApi(std::make_shared<MemoryDataApi>(options)); }};
}

// The target's name goes into test names and into container names. The "paged" target cuts
// listings into pages of two, so even tests with a handful of objects go through markers.
INSTANTIATE_TEST_SUITE_P(Memory, DataApiConformance,
                         ::testing::Values(memory("memory", {}), memory("paged", {.page_size = 2}),
                                           memory("nocopies", {.copies_and_deletes = false})),
                         testing::DataApiTargetName);

}  // namespace
}  // namespace zembu_common::data::api
