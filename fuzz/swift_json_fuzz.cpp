// The Swift API's JSON listings (objects, containers) and static large-object manifests. What is read
// writes back to JSON that reads to the same entries; what is refused keeps at most the first 4 KiB
// of the body for the error.
#include <cstdint>
#include <string_view>
#include <variant>
#include <zembu_common/data/http/records.hpp>
#include <zembu_grpc/json/mapping.hpp>

#include "check.hpp"

namespace {

namespace records = zembu_common::data::http::records;
using zembu_common::data::error::Error;

template <class Entries>
void check(const zembu_common::data::api::Result<Entries>& read,
           zembu_common::data::api::Result<Entries> (*reader)(std::string_view)) {
  if (!read) {
    if (const auto* refused = std::get_if<Error::Deserialize>(&read.error().kind))
      ZEMBU_FUZZ_CHECK(refused->bytes.bytes.size() <= 4096);
    return;
  }
  auto written = zembu_grpc::json::to_json(*read);
  if (!written) return;
  const auto again = reader(*written);
  ZEMBU_FUZZ_CHECK(again.has_value());
  ZEMBU_FUZZ_CHECK(zembu_grpc::json::to_json(*again).value() == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check(records::read_objects(body), &records::read_objects);
  check(records::read_containers(body), &records::read_containers);
  const auto manifest = records::read_manifest(body);
  check(manifest, &records::read_manifest);
  if (manifest) {
    const auto written = records::write_manifest(*manifest);
    ZEMBU_FUZZ_CHECK(written.has_value());
    const auto again = records::read_manifest(*written);
    ZEMBU_FUZZ_CHECK(again.has_value() && again->size() == manifest->size());
  }
  return 0;
}
