#include <variant>
#include <zembu_grpc/volume_describe.hpp>

namespace zembu_grpc {

namespace {

namespace vs = ai::v1::volume_source;

std::string text(const ai::v1::DataStoreVolumeSource& s) {
  std::string out = s.container + '@';
  for (char c : s.alias) out += to_upper(c);
  return out + '/' + s.prefix;
}
std::string text(const ai::v1::PublicGitVolumeSource& s) {
  return s.url;
}
std::string text(const ai::v1::PublicSwiftVolumeSource& s) {
  return s.url;
}
std::string text(const ai::v1::StandaloneVolumeSource& s) {
  return s.name ? *s.name + "@standalone" : "standalone";
}

}  // namespace

std::string volume_source_text(const vs::Settings& settings) {
  return std::visit([](const auto& member) { return text(member.value); }, settings);
}

UserVolumeDescribe UserVolumeDescribe::from(const ai::v1::UserVolume& volume) {
  UserVolumeDescribe out{.id = volume.id,
                         .volume_source = volume.volume_source,
                         .cache = volume.cache,
                         .created_at = volume.created_at,
                         .updated_at = volume.updated_at};
  if (volume.volume_source && volume.volume_source->settings) {
    const vs::Settings& settings = *volume.volume_source->settings;
    out.kind = std::visit(
        [](const auto& member) {
          return std::string(std::remove_cvref_t<decltype(member)>::debug_name.view());
        },
        settings);
    out.volume_source_string = volume_source_text(settings);
  }
  return out;
}

}  // namespace zembu_grpc
