/*
 * Turns volumes and their sources into one-line texts and into the records that views display. The
 * variant held by a source picks its text_form overload through volume_source_text, and the
 * overload for a whole volume builds on that text. The two `from` functions copy a protocol
 * message into a record and fill the source parts only when the message holds them.
 */
#include <string>
#include <type_traits>
#include <variant>
#include <zembu_grpc/volume_describe.hpp>

namespace zembu_grpc {

namespace {

namespace v1 = ai::v1;
namespace vs = v1::volume_source;

/// The protocol code's name of a one-of's set variant ("DataStore").
template <class Settings>
std::string variant_name(const Settings& settings) {
  return std::visit(
      [](const auto& member) {
        return std::string(std::remove_cvref_t<decltype(member)>::debug_name.view());
      },
      settings);
}

}  // namespace

// Container "data", alias "tos" and prefix "a/b" give "data@TOS/a/b". The "/" is written even when
// the prefix is empty.
std::string text_form(const v1::DataStoreVolumeSource& source) {
  std::string out = source.container + '@';
  for (char c : source.alias) out += to_upper(c);
  return out + '/' + source.prefix;
}
std::string text_form(const v1::PublicGitVolumeSource& source) {
  return source.url;
}
std::string text_form(const v1::PublicSwiftVolumeSource& source) {
  return source.url;
}
std::string text_form(const v1::StandaloneVolumeSource& source) {
  return source.name ? *source.name + "@standalone" : "standalone";
}
// Gives only the variant's name, unlike volume_source_text, which writes the contents of the same
// settings.
std::string text_form(const vs::Settings& settings) {
  return variant_name(settings);
}
std::string text_form(const v1::volume_target::Settings& settings) {
  return variant_name(settings);
}
std::string text_form(v1::volume_permission::VolumePermission permission) {
  return display::enum_cell(permission);
}

// A volume without a set source gives the fixed message alone, with no mount path or cache mark.
// Otherwise the parts are joined by ":", as in "standalone:/mnt:7:cache" for a permission numbered
// 7 that has no name.
std::string text_form(const v1::Volume& volume) {
  if (!volume.volume_source || !volume.volume_source->settings) return "Cannot get volume_source";
  std::string out = volume_source_text(*volume.volume_source->settings);
  if (!volume.mount_path.empty()) {
    // The permission as a --volume value spells it; a number the client has no name for stays a
    // number rather than reading as "unknown".
    std::string word(as_str_name(volume.permission));
    if (word.empty()) word = std::to_string(to_i32(volume.permission));
    for (char& c : word) c = to_lower(c);
    out += ':' + volume.mount_path + ':' + word;
  }
  // Outside the mount path test, so a volume with no mount path can still read "standalone:cache".
  if (volume.cache) out += ":cache";
  return out;
}

// The visitor is compiled for every variant, so a source type added to the one-of needs a
// text_form overload that accepts its value.
std::string volume_source_text(const vs::Settings& settings) {
  return std::visit([](const auto& member) { return text_form(member.value); }, settings);
}

// Takes the raw number so that one outside 0 to 3 can still be shown, as its digits. These words
// are for display and are separate from the spelling text_form writes for a volume.
display::DescribedStyledContent volume_permission(std::int32_t permission) {
  std::string text;
  switch (permission) {
    case 0:
      text = "UNKNOWN";
      break;
    case 1:
      text = "Read Only";
      break;
    case 2:
      text = "Read & Write";
      break;
    case 3:
      text = "Read & Write & Delete";
      break;
    default:
      text = std::to_string(permission);
  }
  return display::plain(std::move(text));
}

// Source and target are assigned only when their message is present; otherwise the record keeps
// its own defaults.
VolumeDescribe VolumeDescribe::from(const v1::Volume& volume) {
  VolumeDescribe out{.mount = {.mount_path = volume.mount_path,
                               .permission = volume_permission(to_i32(volume.permission)).rendered()},
                     .cache = volume.cache};
  if (volume.volume_source) out.source = volume.volume_source->settings;
  if (volume.volume_target) out.target = volume.volume_target->settings;
  return out;
}

// The kind and the source text come from the same settings and are set together; without settings
// both stay at their defaults, while the other fields are still copied.
UserVolumeDescribe UserVolumeDescribe::from(const v1::UserVolume& volume) {
  UserVolumeDescribe out{.id = volume.id,
                         .volume_source = volume.volume_source,
                         .cache = volume.cache,
                         .created_at = volume.created_at,
                         .updated_at = volume.updated_at};
  if (volume.volume_source && volume.volume_source->settings) {
    const vs::Settings& settings = *volume.volume_source->settings;
    out.kind = variant_name(settings);
    out.volume_source_string = volume_source_text(settings);
  }
  return out;
}

}  // namespace zembu_grpc
