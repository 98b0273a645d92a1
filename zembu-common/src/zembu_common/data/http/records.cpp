/*
 * Turns JSON bodies into typed entries and a list of manifest segments back into JSON. The readers
 * share one template, so a body that does not fit fails in the same way whichever of them was
 * called, and failures come back as error values for the caller to pass on.
 */
#include <zembu_common/data/http/records.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::data::http::records {

namespace {

template <class Entry>
api::Result<std::vector<Entry>> read_array(std::string_view body) {
  // The same `from_json` instance is handed to `shown_reading` below together with the body, so
  // the entry type must match in both places for the message to fit this read.
  auto entries = zembu_grpc::json::from_json<std::vector<Entry>>(body);
  if (!entries)
    return std::unexpected(
        error::Error::Deserialize{utils::util::shown_reading(std::move(entries.error()), body,
                                                             zembu_grpc::json::from_json<std::vector<Entry>>)
                                      .text(),
                                  {utils::util::shown_body(body)}});
  return std::move(*entries);
}

}  // namespace

api::Result<std::vector<model::data::Object>> read_objects(std::string_view body) {
  return read_array<model::data::Object>(body);
}
api::Result<std::vector<model::data::Container>> read_containers(std::string_view body) {
  return read_array<model::data::Container>(body);
}
api::Result<std::vector<model::data::ManifestSegment>> read_manifest(std::string_view body) {
  return read_array<model::data::ManifestSegment>(body);
}

api::Result<std::string> write_manifest(const std::vector<model::data::ManifestSegment>& segments) {
  auto manifest = zembu_grpc::json::to_json(segments);
  if (!manifest) return std::unexpected(error::Error::Serialize{manifest.error().text()});
  return std::move(*manifest);
}

}  // namespace zembu_common::data::http::records
