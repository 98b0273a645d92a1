// Display records of volumes: flat records built from the volume messages for printing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

/// The text form of a volume source: "container@ALIAS/prefix" for a data store, the URL of a public
/// repository or container, "name@standalone" (or "standalone") for a standalone volume.
std::string volume_source_text(const ai::v1::volume_source::Settings& settings);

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
