// One page of a list answer, whichever road it came by: the items in the platform's order and where
// the page stands in the whole list. REST answers are read straight into a page; gRPC list replies
// are converted into one, so that no caller can tell the roads apart.
#pragma once

#include <concepts>
#include <cstdint>
#include <descriptor/trait.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/message.hpp>
#include <zembu_grpc/time.hpp>

namespace zembu_common::model::utils {

/// An instant of the platform's REST records, held to the nanosecond. Its JSON form is an RFC 3339
/// text, read with any offset and written in UTC with "Z" (see time::format_rfc3339); tables and
/// descriptions show it as the other dates ("%d-%m-%y %H:%M:%S").
struct DateTime {
  zembu_grpc::time::NanoTime time{};

  /// The instant of an RFC 3339 text; nothing when it does not read or lies outside 1677 to 2262.
  static std::optional<DateTime> parse(std::string_view text);
  std::string text() const { return zembu_grpc::time::format_rfc3339(time); }
  /// The same with exactly three fraction digits ("2024-05-17T09:12:44.000Z").
  std::string millis_text() const { return zembu_grpc::time::format_rfc3339_millis(time); }
  /// The instant as tables and descriptions show dates ("17-05-24 09:12:44").
  zembu_grpc::display::DescribedDateTime described() const;
  auto operator<=>(const DateTime&) const = default;
};

/// "~" when absent, else the date as tables show it.
zembu_grpc::display::OptionDescribedDateTime option_described(const std::optional<DateTime>& value);

void json_write(zembu_grpc::json::Emitter& e, const DateTime& date);
/// A JSON string holding an RFC 3339 date and time with its offset; any other value is refused.
bool json_read(zembu_grpc::json::Reader& r, DateTime& date);

/// The link to the next page; present (even empty) when the list goes on beyond this page.
struct PageMetadataLinks {
  std::optional<std::string> next;

  static constexpr std::string_view type_name = "PageMetadataLinks";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&PageMetadataLinks::next>(0, "next"));
  }
  bool operator==(const PageMetadataLinks&) const = default;

  /// The next link of a gRPC list reply's metadata: its `links.next` when set, an empty one
  /// included; none without metadata, links or next.
  static PageMetadataLinks from(const std::optional<zembu_grpc::ai::v1::PaginatedMetadata>& metadata) {
    if (!metadata || !metadata->links) return {};
    return {metadata->links->next};
  }
};

/// Where a page stands in the whole list, as the platform reports it.
struct PageMetadata {
  std::uint32_t current_page = 0;
  std::uint32_t page_count = 0;  // the number of the last page
  std::uint32_t total = 0;
  PageMetadataLinks links;

  static constexpr std::string_view type_name = "PageMetadata";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = PageMetadata;
    // The REST answer spells the keys in camelCase only.
    return zembu_grpc::field_list(field<&T::current_page>(0, "current_page"),
                                  field<&T::page_count>(0, "page_count"), field<&T::total>(0, "total"),
                                  field<&T::links>(0, "links"));
  }
  bool operator==(const PageMetadata&) const = default;

  /// The metadata of a gRPC list reply; all zero and no next link when the reply has none.
  static PageMetadata from(const std::optional<zembu_grpc::ai::v1::PaginatedMetadata>& metadata) {
    if (!metadata) return {};
    return {metadata->current_page, metadata->page_count, metadata->total, PageMetadataLinks::from(metadata)};
  }
};

/// One page of a list result.
template <class T>
struct Page {
  using item_type = T;

  std::vector<T> items;
  PageMetadata metadata;

  static constexpr std::string_view type_name = "Page";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&Page::items>(0, "items"), field<&Page::metadata>(0, "metadata"));
  }
  bool operator==(const Page&) const = default;

  /// The page of a gRPC list reply (`items` and an optional `metadata`), taken whole.
  template <class List>
  requires requires(List list) {
    { std::move(list.items) } -> std::convertible_to<std::vector<T>>;
    PageMetadata::from(list.metadata);
  }
  static Page from(List list) { return Page{std::move(list.items), PageMetadata::from(list.metadata)}; }
};

/// The body of a refused REST answer: a JSON object whose "message" is a text (other keys skipped)
/// or, read in table order, an array of that one text. A body of any other shape has no message of
/// its own; the sender then shows the body itself.
struct ResponseError {
  std::string message;

  static constexpr std::string_view type_name = "ResponseError";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&ResponseError::message>(0, "message"));
  }
  /// The message alone.
  const std::string& text() const { return message; }
  bool operator==(const ResponseError&) const = default;
};

/// A status detail shown by its message alone.
struct Info {
  std::string message;
  bool operator==(const Info&) const = default;
};

/// The GPUs a value has used, each identifier once, in no particular order: specialised by the
/// types that know them (a job, an app's replica history).
template <class T>
struct GpuIds;

template <class T>
requires requires(const T& value) {
  { GpuIds<T>::get_used_gpu(value) } -> std::same_as<std::vector<std::string>>;
}
std::vector<std::string> get_used_gpu(const T& value) {
  return GpuIds<T>::get_used_gpu(value);
}

}  // namespace zembu_common::model::utils

/// The paging records. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_PAGE_RECORDS(X)               \
  X(zembu_common::model::utils::PageMetadataLinks) \
  X(zembu_common::model::utils::PageMetadata)
ZEMBU_COMMON_PAGE_RECORDS(ZEMBU_DECLARE_CODECS)
DESCRIPTOR_DECLARE_VIEW(zembu_common::model::utils::Info)  // compiled in utils.cpp

/// The error body of a refused REST answer. Its codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_ERROR_BODY_RECORDS(X) X(zembu_common::model::utils::ResponseError)
ZEMBU_COMMON_ERROR_BODY_RECORDS(ZEMBU_DECLARE_CODECS)

namespace descriptor {

/// Every key shows the date, as the other dates show.
template <>
struct Describe<zembu_common::model::utils::DateTime>
    : DescribeDefaults<zembu_common::model::utils::DateTime> {
  static std::string to_field(const zembu_common::model::utils::DateTime& date, std::string_view);
};

}  // namespace descriptor
