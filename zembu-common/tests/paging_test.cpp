#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/utils/paging.hpp>

namespace zembu_common::utils::paging {
namespace {

using ai::error::Error;
using model::utils::Page;
using model::utils::PageMetadata;
using Result = std::expected<Page<std::string>, Error>;

constexpr std::uint32_t kMaxPage = std::numeric_limits<std::uint32_t>::max();

/// A page of `records` that says the list has `page_count` pages.
Result page(std::vector<std::string> records, std::uint32_t page_count) {
  return Page<std::string>{std::move(records), PageMetadata{0, page_count, 0, {}}};
}
Result failure(std::string message) {
  return std::unexpected(Error(Error::Simple{std::move(message)}));
}

/// The platform as the fetcher sees it: scripted pages (any other page is a fault of the task) and
/// the pages asked for.
struct Platform {
  std::map<std::uint32_t, Result> pages;
  std::function<Result(std::uint32_t)> script;  // instead of `pages` when set
  std::mutex mutex;
  std::vector<std::uint32_t> requested;

  std::vector<std::uint32_t> requests() {
    std::lock_guard lock(mutex);
    return requested;
  }
};

/// The task only hands the client to the fetcher; the fake platform needs none.
struct Client {};

/// Starts a listing over `platform`.
auto list(const std::shared_ptr<Platform>& platform) {
  return list_all_paginated(Client{}, [platform](Client, std::uint32_t number) -> Result {
    {
      std::lock_guard lock(platform->mutex);
      platform->requested.push_back(number);
    }
    if (platform->script) return platform->script(number);
    auto it = platform->pages.find(number);
    if (it == platform->pages.end()) return failure("page " + std::to_string(number) + " is not scripted");
    return it->second;
  });
}

/// Every item up to the end, errors as "error: <text>".
template <class Stream>
std::vector<std::string> drain(Stream& stream) {
  std::vector<std::string> out;
  while (auto item = stream.recv()) out.push_back(*item ? **item : "error: " + item->error().text());
  return out;
}

struct ListingCase {
  std::string name;
  std::map<std::uint32_t, Result> pages;
  std::vector<std::uint32_t> requested;
  std::vector<std::string> items;
  friend void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }
};

const ListingCase kListingCases[] = {
    {"no_pages_still_asks_for_the_first", {{1, page({}, 0)}}, {1}, {}},
    {"one_page", {{1, page({"a", "b"}, 1)}}, {1}, {"a", "b"}},
    {"pages_in_order_with_an_empty_one",
     {{1, page({"a", "b"}, 3)}, {2, page({}, 3)}, {3, page({"c"}, 3)}},
     {1, 2, 3},
     {"a", "b", "c"}},
    // Each page's own count decides whether another follows.
    {"count_that_grows_and_shrinks",
     {{1, page({"a"}, 2)}, {2, page({"b"}, 4)}, {3, page({"c"}, 2)}},
     {1, 2, 3},
     {"a", "b", "c"}},
    {"failed_page_ends_the_listing",
     {{1, page({"a", "b"}, 3)}, {2, failure("boom")}, {3, page({"c"}, 3)}},
     {1, 2},
     {"a", "b", "error: boom"}},
    {"failed_first_page", {{1, failure("boom")}}, {1}, {"error: boom"}},
};

class Listing : public ::testing::TestWithParam<ListingCase> {};

TEST_P(Listing, FetchesPageAfterPageInOrder) {
  auto platform = std::make_shared<Platform>();
  platform->pages = GetParam().pages;
  auto stream = list(platform);
  EXPECT_EQ(drain(stream), GetParam().items);
  EXPECT_EQ(platform->requests(), GetParam().requested);
}

INSTANTIATE_TEST_SUITE_P(Paging, Listing, ::testing::ValuesIn(kListingCases),
                         [](const auto& info) { return info.param.name; });

// The task runs ahead of the reader by the channel's capacity, never more.
TEST(Paging, WaitsForTheReaderWhenTheChannelIsFull) {
  auto platform = std::make_shared<Platform>();
  std::atomic<std::size_t> read{0};
  std::atomic<std::size_t> read_when_page_2_was_asked{0};
  platform->script = [&](std::uint32_t number) -> Result {
    if (number == 1) return page(std::vector<std::string>(300, "x"), 2);
    read_when_page_2_was_asked = read.load();
    return page({}, 2);
  };
  auto stream = list(platform);
  while (stream.recv()) ++read;
  EXPECT_EQ(read, 300u);
  // The reader counts an item just after taking it, so its count may lag by one.
  EXPECT_GE(read_when_page_2_was_asked, 300 - kPagingChannelCapacity - 1);
}

// A reader that goes away stops the task: dropping the stream returns, and no further page is
// asked for, even when the platform would never say the list is over.
TEST(Paging, StopsWhenTheReaderGoesAway) {
  // The task is still queueing page 1 when the reader goes (or has not even asked for it).
  for (const std::size_t read_before_drop : {std::size_t{0}, std::size_t{3}, std::size_t{150}}) {
    auto platform = std::make_shared<Platform>();
    platform->script = [](std::uint32_t number) {
      return page(std::vector<std::string>(number == 1 ? 300 : 1, "x"), kMaxPage);
    };
    {
      auto stream = list(platform);
      for (std::size_t i = 0; i < read_before_drop; ++i) ASSERT_TRUE(stream.recv());
    }
    EXPECT_THAT(platform->requests(), ::testing::Each(1u)) << "after reading " << read_before_drop;
  }
  // Empty pages send nothing that could fail: the task notices the reader's absence itself, or
  // this would not return.
  auto platform = std::make_shared<Platform>();
  platform->script = [](std::uint32_t) { return page({}, kMaxPage); };
  { auto stream = list(platform); }
}

// A fetcher that throws has broken an invariant; the listing must not pass for complete.
TEST(Paging, AFetcherThatThrowsStopsTheProgramInsteadOfEndingTheListing) {
  EXPECT_EXIT(
      {
        auto platform = std::make_shared<Platform>();
        platform->script = [](std::uint32_t number) -> Result {
          if (number == 2) throw std::runtime_error("bad page");
          return page({"a"}, 3);
        };
        auto stream = list(platform);
        std::vector<std::string> items = drain(stream);
        std::fprintf(stderr, "listing ended after %zu items\n", items.size());
      },
      ::testing::ExitedWithCode(101), "^Unexpected error: background task failed: bad page\n$");
}

TEST(Paging, NextPageStopsAtTheLastPageThatExists) {
  struct Case {
    std::uint32_t page, page_count;
    std::optional<std::uint32_t> next;
  };
  for (const Case c : {Case{1, 0, std::nullopt}, Case{1, 1, std::nullopt}, Case{1, 3, 2},
                       Case{3, 3, std::nullopt}, Case{4, 3, std::nullopt},
                       Case{kMaxPage - 1, kMaxPage, kMaxPage}, Case{kMaxPage, kMaxPage, std::nullopt}})
    EXPECT_EQ(next_page(c.page, c.page_count), c.next) << c.page << " of " << c.page_count;
}

}  // namespace
}  // namespace zembu_common::utils::paging
