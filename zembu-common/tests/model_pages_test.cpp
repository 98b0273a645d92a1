// The pages of the platform's list answers: every item type read from a REST answer by its own
// reader, and every gRPC list reply converted into the same page.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::model::utils {
namespace {

namespace v1 = zembu_grpc::ai::v1;

/// The member that tells the items of a type apart, and its key in the REST answer.
template <class T>
struct Key {
  static constexpr auto member = &T::id;
  static constexpr std::string_view json = "id";
};
template <>
struct Key<v1::ImageVersion> {
  static constexpr auto member = &v1::ImageVersion::tag;
  static constexpr std::string_view json = "tag";
};

template <class T>
T item(std::string key) {
  T out{};
  out.*Key<T>::member = std::move(key);
  return out;
}

template <class T>
std::vector<std::string> keys(const Page<T>& page) {
  std::vector<std::string> out;
  for (const T& i : page.items) out.push_back(i.*Key<T>::member);
  return out;
}

// ---------------------------------------------------------------------------------------------
// REST answers

template <class T>
class RestPage : public ::testing::Test {};

using RestItems =
    ::testing::Types<v1::Job, v1::App, v1::Registry, v1::Token, v1::Framework, v1::Image, v1::ImageVersion,
                     v1::QpuFlavor, v1::Editor, v1::Partner, v1::NotebookBackup, v1::UserVolume>;
TYPED_TEST_SUITE(RestPage, RestItems);

// Items are read by their type's reader, in order and duplicates kept; one it refuses fails the
// whole page.
TYPED_TEST(RestPage, ReadsEveryItemOrFailsWhole) {
  const std::string k(Key<TypeParam>::json);
  const std::string meta = R"("metadata":{"currentPage":2,"pageCount":3,"total":7,"links":{"next":"/p/3"}})";
  auto page = zembu_grpc::json::from_json<Page<TypeParam>>(R"({"items":[{")" + k + R"(":"b"},{")" + k +
                                                           R"(":"a"},{")" + k + R"(":"b"}],)" + meta + "}");
  ASSERT_TRUE(page) << page.error().text();
  EXPECT_EQ(keys(*page), (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(page->metadata, (PageMetadata{2, 3, 7, {"/p/3"}}));

  auto refused = zembu_grpc::json::from_json<Page<TypeParam>>(R"({"items":[{")" + k + R"(":"a"},{")" + k +
                                                              R"(":5}],)" + meta + "}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "invalid type: integer `5`, expected a string at line 1 column " +
                                        std::to_string(24 + 2 * k.size()));
}

// ---------------------------------------------------------------------------------------------
// gRPC list replies

template <class List>
class GrpcPage : public ::testing::Test {};

using Lists =
    ::testing::Types<v1::AppList, v1::JobList, v1::RegistryList, v1::TokenList, v1::FrameworkList,
                     v1::EditorList, v1::PartnerList, v1::ImageList, v1::ImageVersionList, v1::QpuFlavorList>;
TYPED_TEST_SUITE(GrpcPage, Lists);

TYPED_TEST(GrpcPage, KeepsTheItemsAndTheMetadataOnly) {
  using T = typename decltype(TypeParam::items)::value_type;
  using v1::MetadataLinks;
  using v1::PaginatedMetadata;
  const std::vector<T> items{item<T>("b"), item<T>("a"), item<T>("b")};
  struct Case {
    std::optional<PaginatedMetadata> metadata;
    PageMetadata expected;
  };
  const Case cases[] = {
      {std::nullopt, PageMetadata{0, 0, 0, {}}},
      // The filtered count and the note stay behind.
      {PaginatedMetadata{1, 2, 3, std::nullopt, 9, "note"}, PageMetadata{1, 2, 3, {}}},
      {PaginatedMetadata{1, 2, 3, MetadataLinks{}, {}, {}}, PageMetadata{1, 2, 3, {}}},
      {PaginatedMetadata{1, 2, 3, MetadataLinks{""}, {}, {}}, PageMetadata{1, 2, 3, {""}}},
      {PaginatedMetadata{4, 4, 40, MetadataLinks{"/next"}, {}, {}}, PageMetadata{4, 4, 40, {"/next"}}},
  };
  for (const Case& c : cases) {
    TypeParam list{};
    list.items = items;
    list.metadata = c.metadata;
    const Page<T> page = Page<T>::from(std::move(list));
    EXPECT_EQ(keys(page), (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(page.items, items);
    EXPECT_EQ(page.metadata, c.expected);
    EXPECT_EQ(PageMetadataLinks::from(c.metadata), c.expected.links);
  }
}

}  // namespace
}  // namespace zembu_common::model::utils
