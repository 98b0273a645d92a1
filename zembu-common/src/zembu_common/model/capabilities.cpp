/*
 * Joins a GPU's model and brand into one table cell, and maps a region to and from a bare JSON
 * string.
 */
#include <zembu_common/model/capabilities.hpp>

namespace zembu_common::model::capabilities {

GpuInformationForTable GpuInformationForTable::from(const GpuInformation& gpu) {
  // Both optionals are dereferenced below, so this check must come first.
  if (!gpu.gpu_model || !gpu.gpu_brand) return {std::string(descriptor::kAbsent)};
  return {*gpu.gpu_model + ' ' + *gpu.gpu_brand};
}

void json_write(zembu_grpc::json::Emitter& e, const Region& region) {
  e.string(region.name);
}

bool json_read(zembu_grpc::json::Reader& r, Region& region) {
  return zembu_grpc::json::read_text(r, region.name, "a string");
}

}  // namespace zembu_common::model::capabilities
