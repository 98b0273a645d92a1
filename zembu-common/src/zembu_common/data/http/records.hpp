// The JSON bodies of the Swift API that the back end reads, each read in one place: object and
// container listings, and the raw manifest of a static large object.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/model/data.hpp>

namespace zembu_common::data::http::records {

/// A JSON array of entries; Deserialize with the reader's message as util::shown_reading shows it
/// and the body as util::shown_body shows it (each masked, then its first 4 KiB).
api::Result<std::vector<model::data::Object>> read_objects(std::string_view body);
api::Result<std::vector<model::data::Container>> read_containers(std::string_view body);
api::Result<std::vector<model::data::ManifestSegment>> read_manifest(std::string_view body);
/// The static manifest of `segments` in compact JSON; Serialize when it cannot be written.
api::Result<std::string> write_manifest(const std::vector<model::data::ManifestSegment>& segments);

}  // namespace zembu_common::data::http::records
