/*
 * Builds data store locations and sets one as a volume's push target; the const& overload of
 * with_target copies the volume and passes the copy to the && overload, which does the replacing.
 */
#include <utility>
#include <zembu_grpc/ai/v1/volume.hpp>

namespace zembu_grpc::ai::v1 {

DataStoreVolumeSource DataStoreVolumeSource::make(std::string container, std::string alias,
                                                  std::string prefix, std::optional<std::string> archive) {
  return {.alias = std::move(alias),
          .archive = std::move(archive).value_or(std::string{}),
          .container = std::move(container),
          .internal = false,
          .prefix = std::move(prefix)};
}

Volume Volume::with_target(DataStoreVolumeSource target) const& {
  return Volume(*this).with_target(std::move(target));
}

Volume Volume::with_target(DataStoreVolumeSource target) && {
  // An earlier target is dropped whole, never merged.
  volume_target = VolumeTarget{.settings = volume_target::TargetDataStore{std::move(target)}};
  return std::move(*this);
}

}  // namespace zembu_grpc::ai::v1
