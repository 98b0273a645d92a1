// The S3 answers read as XML: listings, the error document, the answers of multipart uploads and
// copies. Each reader accepts only its own root element, so no body is ever read by two of them (an
// HTML page from a proxy is never an empty listing); a listed size is the whole number the body
// spells.
#include <charconv>
#include <cstdint>
#include <string_view>
#include <zembu_common/data/s3/xml.hpp>

#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace xml = zembu_common::data::s3::xml;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  int readers = 0;
  if (xml::error_document(body)) ++readers;
  if (const auto page = xml::object_page(body)) {
    ++readers;
    for (const auto& object : page->objects) {
      if (object.size) {
        // The size came from digits alone: written back, it is one of the body's texts.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, *object.size).ptr;
        ZEMBU_FUZZ_CHECK(body.find(std::string_view(digits, end)) != std::string_view::npos);
      }
    }
  } else {
    (void)xml::deserialize_error(page.error(), body);
  }
  if (xml::buckets(body)) ++readers;
  if (xml::upload_id(body)) ++readers;
  if (xml::e_tag(body, "CompleteMultipartUploadResult")) ++readers;
  if (xml::e_tag(body, "CopyObjectResult")) ++readers;
  ZEMBU_FUZZ_CHECK(readers <= 1);
  return 0;
}
