// What a store answered to one upload request: where the bytes went and the tag it gave them. The
// answers to the segments of a segmented upload are handed back, in order, to complete it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <zembu_common/model/e_tag.hpp>

namespace zembu_common::data::upload_response {

struct UploadResponse {
  /// The container of the stored object or segment.
  std::string container;
  /// The name of the stored object or segment (for a segment, wherever the back end put it).
  std::string object;
  /// The tag the store answered; none when it gave none.
  std::optional<model::e_tag::ETag> e_tag;
  /// The number of bytes sent: the length of the request body.
  std::uint64_t size = 0;

  bool operator==(const UploadResponse&) const = default;
};

}  // namespace zembu_common::data::upload_response
