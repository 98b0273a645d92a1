// The views of the display records of this library, compiled once.
#include <zembu_grpc/app_update_image.hpp>
#include <zembu_grpc/view.hpp>
#include <zembu_grpc/volume_describe.hpp>

namespace zembu_grpc {

/// A row of tables only: its description is empty.
constexpr auto describe_view(const AppUpdateImage*) {
  using namespace zembu_grpc::view;
  return family<AppUpdateImage>().with<&AppUpdateImage::url>(hidden());
}

// The pointer parameter is unnamed and never read: its type alone selects the overload, so a null
// pointer serves. The same holds for the other views here.
constexpr auto describe_view(const VolumeMountDescribe*) {
  using namespace descriptor::view;
  return descriptor::record<VolumeMountDescribe>(column<&VolumeMountDescribe::mount_path>("mount_path"),
                                                 column<&VolumeMountDescribe::permission>("permission"));
}

constexpr auto describe_view(const VolumeDescribe*) {
  using namespace descriptor::view;
  // Four columns are declared, but `mount` is missing from the default ones, so a new column must
  // be added to that list as well to be among them.
  return descriptor::record<VolumeDescribe>(
             column<&VolumeDescribe::source>("source"), column<&VolumeDescribe::target>("target"),
             column<&VolumeDescribe::mount>("mount"), column<&VolumeDescribe::cache>("cache"))
      .default_columns("source", "target", "cache");
}

constexpr auto describe_view(const UserVolumeDescribe*) {
  using namespace zembu_grpc::view;
  using D = UserVolumeDescribe;
  // The defaults `id`, `kind` and `cache` have no entry of their own in this chain, so those names
  // rest on what family<D>() supplies.
  return family<D>()
      .with<&D::volume_source>(heading("SOURCE"))
      .with<&D::volume_source_string>(heading("SOURCE_STRING"))
      .with<&D::created_at>(as(date))
      .with<&D::updated_at>(as(date))
      .default_columns("id", "kind", "cache", "volume_source_string", "updated_at");
}

}  // namespace zembu_grpc

// These lists stay below the describe_view overloads, which are thus declared before the macros
// expand.
ZEMBU_APP_UPDATE_IMAGE_MESSAGES(ZEMBU_DEFINE_VIEW)
ZEMBU_VOLUME_DESCRIBE_MESSAGES(ZEMBU_DEFINE_VIEW)
ZEMBU_VOLUME_DISPLAY_RECORDS(ZEMBU_DEFINE_VIEW)
