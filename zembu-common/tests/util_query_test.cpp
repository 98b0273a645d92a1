/*
 * Checks how sort and page records become query pairs, and how an error message is read out of a
 * response body. Each enrich_query takes a list of pairs and returns it with its own added, so the
 * calls chain and their order decides where a pair ends up. Both tests run tables in which an
 * absent optional means that nothing is sent or nothing could be read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common {
namespace {

using utils::util::PageQueryParams;
using utils::util::QueryPair;
using utils::util::SortQueryParams;
using Pairs = std::vector<QueryPair>;

TEST(QueryParams, AppendTheirPairsAfterTheGivenOnesInAFixedOrder) {
  struct Case {
    std::string name;
    SortQueryParams sort;
    PageQueryParams page;
    Pairs expected;  // after the filter pairs
  };
  // The smallest 64-bit value has no positive counterpart, so writing it by negating first would
  // overflow. The "times only" row expects its digits in full.
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {"nothing set", {}, {}, {}},
      {"every key",
       {1, 2, "asc", "name"},
       {3, 4},
       {{"order", "asc"},
        {"sort", "name"},
        {"updatedAfter", "1"},
        {"updatedBefore", "2"},
        {"page", "3"},
        {"size", "4"}}},
      {"order and sort only", {.order = "desc", .sort = "name"}, {}, {{"order", "desc"}, {"sort", "name"}}},
      {"times only",
       {.updated_after = -5, .updated_before = min},
       {},
       {{"updatedAfter", "-5"}, {"updatedBefore", "-9223372036854775808"}}},
      {"texts sent unchanged", {.order = "", .sort = " Name "}, {}, {{"order", ""}, {"sort", " Name "}}},
      {"order out of the list", {.order = "DESC"}, {}, {{"order", "DESC"}}},
      {"page bounds", {}, {0, 4294967295u}, {{"page", "0"}, {"size", "4294967295"}}},
      {"size alone", {}, {.size = 10}, {{"size", "10"}}},
  };
  // Two filters share the name "statusState". Comparing whole vectors shows that both survive in
  // their order, which a map keyed by name would not keep.
  const Pairs filters = {{"statusState", "RUNNING"}, {"statusState", "QUEUED"}, {"labelSelector", "a=b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sort pairs are added first, then the page pairs. For "every key" this gives the three
    // filters, four sort pairs and two page pairs, nine in that order.
    const Pairs query = c.page.enrich_query(c.sort.enrich_query(filters));
    Pairs expected = filters;
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(query, expected);
    // From an empty list: only the record's own pairs.
    EXPECT_EQ(c.page.enrich_query(c.sort.enrich_query({})), c.expected);
  }
}

TEST(ResponseError, ReadsAStringMessageOrAOneStringArrayAndNothingElse) {
  struct Case {
    std::string body;
    std::optional<std::string> message;  // none: the sender shows the body instead
  };
  // An empty message still counts as a message, and blanks around the document are accepted. A
  // repeated "message" key, a second array element or text after the value makes the read fail.
  const Case cases[] = {
      {R"({"message":"job not found"})", "job not found"},
      {R"({"code":7,"message":"no \"quota\"","details":[{"a":null}]})", "no \"quota\""},
      {" {\"message\":\"\"} \n", ""},
      {R"(["only one"])", "only one"},
      {R"({"error":"no message key"})", std::nullopt},
      {R"({"message":5})", std::nullopt},
      {R"({"message":null})", std::nullopt},
      {R"({"message":["a"]})", std::nullopt},
      {R"({"message":"a","message":"b"})", std::nullopt},
      {R"(["one","two"])", std::nullopt},
      {R"([])", std::nullopt},
      {R"([5])", std::nullopt},
      {R"({"message":"a"} trailing)", std::nullopt},
      {R"({"message":"a"}{})", std::nullopt},
      {R"("just a string")", std::nullopt},
      {"Internal Server Error", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = zembu_grpc::json::from_json<model::utils::ResponseError>(c.body);
    // The optional keeps an empty message apart from none: {"message":""} has to give "", while
    // {"message":5} has to give nullopt. The reason for a failed read is not compared.
    EXPECT_EQ(read ? std::optional(read->text()) : std::nullopt, c.message) << c.body;
  }
}

}  // namespace
}  // namespace zembu_common
