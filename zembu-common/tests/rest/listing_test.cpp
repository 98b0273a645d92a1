// Listings over the network: the paging task's page requests against the fake platform.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/utils/paging.hpp>

#include "rest_fixture.hpp"

namespace zembu_common::testing {
namespace {

using ai::dez::DezClient;
using ai::error::Error;
using Clock = std::chrono::steady_clock;
using model::utils::Page;

class ListingTest : public RestTest {};

/// One REST page of a listing on /job; the records themselves do not matter here.
std::expected<Page<std::string>, Error> fetch_page(const DezClient& client, std::uint32_t page) {
  const std::string_view segments[] = {"job"};
  const ai::dez::QueryPair query[] = {{"page", std::to_string(page)}};
  auto request = client.build_request("GET", segments, query, std::nullopt);
  if (!request) return std::unexpected(std::move(request.error()));
  auto answer = std::move(*request).send(*client.http_client);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return Page<std::string>{};
}

TEST_F(ListingTest, DroppingTheStreamAbandonsThePageRequestInFlight) {
  // The server holds the page for far longer than dropping a listing may take.
  script_rest({{"path", "/job"}}, {{"json", nlohmann::json::object()}, {"delay_ms", 20000}});
  // Held through a pointer: GCC 12 warns, wrongly, of an uninitialised stop state when an optional
  // is constructed from the returned stream.
  auto stream = std::make_unique<decltype(utils::paging::list_all_paginated(client(), fetch_page))>(
      utils::paging::list_all_paginated(client(), fetch_page));
  const auto asked_by = Clock::now() + std::chrono::seconds(15);
  while (rest_records().empty() && Clock::now() < asked_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(rest_records().size(), 1u) << "the first page was never asked for";

  const auto dropped = Clock::now();
  stream.reset();
  EXPECT_LT(Clock::now() - dropped, std::chrono::seconds(5));
}

}  // namespace
}  // namespace zembu_common::testing
