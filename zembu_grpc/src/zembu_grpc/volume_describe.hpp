// Display records of volumes: flat records built from the volume messages for printing, and the
// text forms of a volume and its parts.
#pragma once

#include <cstdint>
#include <descriptor/style.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

/// The text form of a volume source: "container@ALIAS/prefix" for a data store, the URL of a public
/// repository or container, "name@standalone" (or "standalone") for a standalone volume.
std::string volume_source_text(const ai::v1::volume_source::Settings& settings);

/// The text forms of the volume messages. A source record gives what volume_source_text() gives for
/// it; a one-of gives its variant's name ("DataStore", "TargetDataStore"); a permission its name
/// ("Ro"), "Unknown" for 0 and for a number without a name.
std::string text_form(const ai::v1::DataStoreVolumeSource& source);
std::string text_form(const ai::v1::PublicGitVolumeSource& source);
std::string text_form(const ai::v1::PublicSwiftVolumeSource& source);
std::string text_form(const ai::v1::StandaloneVolumeSource& source);
std::string text_form(const ai::v1::volume_source::Settings& settings);
std::string text_form(const ai::v1::volume_target::Settings& settings);
std::string text_form(ai::v1::volume_permission::VolumePermission permission);
/// A volume in the layout of a --volume value: "data@STORE1/:/workspace/data:rw:cache". Without a
/// mount path only the source and ":cache"; a permission without a name shows its number; a volume
/// without source settings is "Cannot get volume_source".
std::string text_form(const ai::v1::Volume& volume);

/// How a permission number reads, plain to the eye (SGR 0 ... SGR 0): "Read Only", "Read & Write",
/// "Read & Write & Delete", "UNKNOWN" for 0, and the number itself for one without a name.
display::DescribedStyledContent volume_permission(std::int32_t permission);

/// Where and how a volume is mounted.
struct VolumeMountDescribe {
  std::string mount_path;
  descriptor::Styled permission;  // volume_permission(), its escapes written in
  bool operator==(const VolumeMountDescribe&) const = default;
};

/// What a workload's volume shows in the description of its specification.
struct VolumeDescribe {
  std::optional<ai::v1::volume_source::Settings> source;  // absent only when the platform sent none
  std::optional<ai::v1::volume_target::Settings> target;
  VolumeMountDescribe mount;
  bool cache = false;

  static VolumeDescribe from(const ai::v1::Volume& volume);
  bool operator==(const VolumeDescribe&) const = default;
};

/// The flat record the volume commands print for a user volume. Its JSON and YAML form uses the
/// field names as keys and writes every key each time, unset values as null.
struct UserVolumeDescribe {
  std::string id;
  std::optional<std::string> kind;  // the name of the source's variant ("DataStore", ...)
  std::optional<ai::v1::VolumeSource> volume_source;
  std::optional<std::string> volume_source_string;  // the source's text form
  bool cache = false;
  std::string created_at;
  std::string updated_at;

  /// The record of `volume`; `kind` and `volume_source_string` are set when its source has settings.
  static UserVolumeDescribe from(const ai::v1::UserVolume& volume);

  static constexpr std::string_view package = "";
  static constexpr std::string_view type_name = "UserVolumeDescribe";
  static constexpr auto fields() {
    return field_list(
        field<&UserVolumeDescribe::id>(0, "id").always(),
        field<&UserVolumeDescribe::kind>(0, "kind").always(),
        field<&UserVolumeDescribe::volume_source>(0, "volume_source").json("volume_source").always(),
        field<&UserVolumeDescribe::volume_source_string>(0, "volume_source_string")
            .json("volume_source_string")
            .always(),
        field<&UserVolumeDescribe::cache>(0, "cache").always(),
        field<&UserVolumeDescribe::created_at>(0, "created_at").json("created_at").always(),
        field<&UserVolumeDescribe::updated_at>(0, "updated_at").json("updated_at").always());
  }
  bool operator==(const UserVolumeDescribe&) const = default;
};

}  // namespace zembu_grpc

/// Every message of this header, once. Their codecs are compiled in volume_describe_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_VOLUME_DESCRIBE_MESSAGES(X) X(zembu_grpc::UserVolumeDescribe)
ZEMBU_VOLUME_DESCRIBE_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_VOLUME_DESCRIBE_MESSAGES(ZEMBU_DECLARE_VIEW)
/// The records of this header that are only ever described, never written as JSON or YAML.
#define ZEMBU_VOLUME_DISPLAY_RECORDS(X) X(zembu_grpc::VolumeMountDescribe) X(zembu_grpc::VolumeDescribe)
ZEMBU_VOLUME_DISPLAY_RECORDS(ZEMBU_DECLARE_VIEW)
