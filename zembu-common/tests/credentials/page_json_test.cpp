/*
 * Checks how a page of items is built from two sources: JSON text, and a list struct that carries
 * gRPC metadata. A table of JSON texts runs through one parameterized test, which renders each
 * result, parsed or failed, as a single string, so that one comparison covers the items, the
 * counters, the next link and the error text with its position. A separate test builds the list by
 * hand and compares the page made from it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/codec_impl.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::model::utils {
namespace {

/// A minimal item with a reader of its own, to see that items are read by their type's reader.
struct Named {
  std::string name;
  static constexpr std::string_view type_name = "Named";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&Named::name>(0, "name"));
  }
  // The gRPC test compares whole pages, so the items in them must be comparable too.
  bool operator==(const Named&) const = default;
};

/// "items=a,b current=1 count=2 total=3 next=x", or "error: <text>".
std::string shown(std::string_view json) {
  auto page = zembu_grpc::json::from_json<Page<Named>>(json);
  // A failed parse takes the same route as a good one: its text becomes the result, so the table
  // needs no separate column for errors.
  if (!page) return "error: " + page.error().text();
  std::string names;
  // The comma goes before each name once something has been collected, so items a and b give "a"
  // and then "a,b".
  for (const Named& item : page->items) names += (names.empty() ? "" : ",") + item.name;
  const PageMetadata& m = page->metadata;
  // An absent or null next link is written as "-" and an empty one as nothing, which keeps
  // "next=-" and "next=" apart in the expected strings.
  return fmt::format("items={} current={} count={} total={} next={}", names, m.current_page, m.page_count,
                     m.total, m.links.next.value_or("-"));
}

struct PageCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  std::string json;
  std::string expected;
  // GoogleTest finds this by argument lookup and prints the JSON text when a case fails, in place
  // of the struct's raw bytes.
  friend void PrintTo(const PageCase& c, std::ostream* out) { *out << c.json; }
};

// This must stay above the table: both are built at run time in order of definition, and the rows
// join this string into their JSON. It is 71 characters long, and error columns depend on that: in
// "missing_items" the two outer braces make 73, the column where the missing field is reported.
const std::string kMeta = R"("metadata": {"currentPage": 1, "pageCount": 2, "total": 3, "links": {}})";

// Columns count from 1 and point at the last character read. A missing field is reported at the
// closing brace of its object, a duplicate at the closing quote of the second key (15 to 21 for
// `items`), a wrong value at its last character: 4294967296 starts at column 43 and is reported at
// 52. The largest u32, 4294967295, is accepted, and 1.0 is refused although it is whole. Changing
// the spacing of a JSON text moves its expected column.
const PageCase kPageCases[] = {
    {"object", R"({"items": [{"name": "a"}, {"name": "b"}], )" + kMeta + "}",
     "items=a,b current=1 count=2 total=3 next=-"},
    {"next_link_and_unknown_keys",
     R"({"x": 1, "items": [], "metadata": {"currentPage": 4294967295, "pageCount": 0, "total": 0,
         "links": {"next": "", "prev": "p"}, "extra": null}})",
     "items= current=4294967295 count=0 total=0 next="},
    {"null_next",
     R"({"items": [], "metadata": {"currentPage": 0, "pageCount": 0, "total": 0, "links": {"next": null}}})",
     "items= current=0 count=0 total=0 next=-"},
    {"array_forms", R"([[{"name": "a"}], [1, 2, 3, ["n"]]])", "items=a current=1 count=2 total=3 next=n"},
    {"missing_items", "{" + kMeta + "}", "error: missing field `items` at line 1 column 73"},
    {"missing_metadata_key_names_the_first", R"({"items": [], "metadata": {"total": 3}})",
     "error: missing field `currentPage` at line 1 column 38"},
    {"snake_case_key",
     R"({"items": [], "metadata": {"current_page": 1, "pageCount": 2, "total": 3, "links": {}}})",
     "error: missing field `currentPage` at line 1 column 86"},
    {"null_items", R"({"items": null, )" + kMeta + "}",
     "error: invalid type: null, expected a sequence at line 1 column 14"},
    {"null_links",
     R"({"items": [], "metadata": {"currentPage": 1, "pageCount": 2, "total": 3, "links": null}})",
     "error: invalid type: null, expected struct PageMetadataLinks at line 1 column 86"},
    {"negative_count",
     R"({"items": [], "metadata": {"currentPage": -1, "pageCount": 2, "total": 3, "links": {}}})",
     "error: invalid value: integer `-1`, expected u32 at line 1 column 44"},
    {"count_too_large",
     R"({"items": [], "metadata": {"currentPage": 4294967296, "pageCount": 2, "total": 3, "links": {}}})",
     "error: invalid value: integer `4294967296`, expected u32 at line 1 column 52"},
    {"fractional_count",
     R"({"items": [], "metadata": {"currentPage": 1.0, "pageCount": 2, "total": 3, "links": {}}})",
     "error: invalid type: floating point `1.0`, expected u32 at line 1 column 45"},
    {"count_as_text",
     R"({"items": [], "metadata": {"currentPage": "1", "pageCount": 2, "total": 3, "links": {}}})",
     "error: invalid type: string \"1\", expected u32 at line 1 column 45"},
    {"duplicate_key", R"({"items": [], "items": [], )" + kMeta + "}",
     "error: duplicate field `items` at line 1 column 21"},
    {"bad_item", R"({"items": [{"name": 1}], )" + kMeta + "}",
     "error: invalid type: integer `1`, expected a string at line 1 column 21"},
    {"short_page_array", R"([[]])",
     "error: invalid length 1, expected struct Page with 2 elements at line 1 column 4"},
    {"short_metadata_array", R"([[], [1, 2, 3]])",
     "error: invalid length 3, expected struct PageMetadata with 4 elements at line 1 column 14"},
    {"empty_links_array", R"([[], [1, 2, 3, []]])",
     "error: invalid length 0, expected struct PageMetadataLinks with 1 element at line 1 column 17"},
    {"long_links_array", R"([[], [1, 2, 3, [null, null]]])",
     "error: trailing characters at line 1 column 23"},
    {"not_an_object", R"("page")",
     "error: invalid type: string \"page\", expected struct Page at line 1 column 6"},
};

class PageJson : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageJson, ReadsTheRestForm) {
  EXPECT_EQ(shown(GetParam().json), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Page, PageJson, ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return info.param.name; });

TEST(PageFromGrpc, TakesTheItemsAndTheMetadataWhenThereIsOne) {
  using zembu_grpc::ai::v1::MetadataLinks;
  using zembu_grpc::ai::v1::PaginatedMetadata;
  // Page::from accepts this type, declared only here, so it works from the members `items` and
  // `metadata` and is not tied to one message type.
  struct List {
    std::vector<Named> items;
    std::optional<PaginatedMetadata> metadata;
  };
  const std::vector<Named> items{{"a"}, {"b"}};

  // Without metadata the page still has a metadata part, with default values.
  EXPECT_EQ(Page<Named>::from(List{items, std::nullopt}), (Page<Named>{items, PageMetadata{}}));
  // The values 7 and "note" leave no trace in the page, and absent links become empty links.
  EXPECT_EQ(Page<Named>::from(List{{}, PaginatedMetadata{1, 2, 3, std::nullopt, 7, "note"}}).metadata,
            (PageMetadata{1, 2, 3, {}}));
  // An empty next link is still a link and stays "", while the links object without one, checked
  // next, gives no value.
  EXPECT_EQ(Page<Named>::from(List{{}, PaginatedMetadata{1, 2, 3, MetadataLinks{""}, {}, {}}}).metadata,
            (PageMetadata{1, 2, 3, {""}}));
  EXPECT_EQ(
      Page<Named>::from(List{{}, PaginatedMetadata{1, 2, 3, MetadataLinks{}, {}, {}}}).metadata.links.next,
      std::nullopt);
}

}  // namespace
}  // namespace zembu_common::model::utils
