// Storage mounted into a workload: where a mount's data comes from, where it is mounted, where its
// content is pushed back to, the platform's report on a mounted volume, and the standalone volumes
// a user keeps on the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

namespace volume_permission {
/// What a workload may do on a mounted volume.
ZEMBU_ENUM(VolumePermission, (UNKNOWN, 0), (RO, 1), (RW, 2), (RWD, 3))
}  // namespace volume_permission

namespace user_volume_op_lock_operation {
/// The operation a lock on a user volume guards; the names are mixed in case and compared exactly.
ZEMBU_ENUM(UserVolumeOpLockOperation, (UNKNOWN, 0), (MoveToTrash, 1), (TestUserVolumeOpLockX, 2),
           (TestUserVolumeOpLockY, 3))
}  // namespace user_volume_op_lock_operation

/// Scopes the volume permissions.
struct VolumePermission {
  static constexpr std::string_view type_name = "VolumePermission";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const VolumePermission&) const = default;
};

/// Scopes the operations of user-volume locks.
struct UserVolumeOpLockOperation {
  static constexpr std::string_view type_name = "UserVolumeOpLockOperation";
  static constexpr auto fields() { return field_list(); }
  bool operator==(const UserVolumeOpLockOperation&) const = default;
};

/// A location in a declared data store: the store's alias, a container in it and an object prefix
/// in the container. Serves as a mount's source and as the target its content is pushed to.
struct DataStoreVolumeSource {
  std::string alias;
  std::string archive;
  std::string container;
  bool internal = false;
  std::string prefix;

  /// A location from the texts as given (no validation, empty texts accepted); no archive gives an
  /// empty one, and the location is never internal.
  static DataStoreVolumeSource make(std::string container, std::string alias, std::string prefix,
                                    std::optional<std::string> archive);

  static constexpr std::string_view type_name = "DataStoreVolumeSource";
  static constexpr auto fields() {
    return field_list(field<&DataStoreVolumeSource::alias>(1, "alias"),
                      field<&DataStoreVolumeSource::archive>(2, "archive"),
                      field<&DataStoreVolumeSource::container>(3, "container"),
                      field<&DataStoreVolumeSource::internal>(4, "internal"),
                      field<&DataStoreVolumeSource::prefix>(5, "prefix"));
  }
  bool operator==(const DataStoreVolumeSource&) const = default;
};

/// A public git repository.
struct PublicGitVolumeSource {
  std::string url;

  static constexpr std::string_view type_name = "PublicGitVolumeSource";
  static constexpr auto fields() { return field_list(field<&PublicGitVolumeSource::url>(1, "url")); }
  bool operator==(const PublicGitVolumeSource&) const = default;
};

/// A public Swift container.
struct PublicSwiftVolumeSource {
  std::string url;

  static constexpr std::string_view type_name = "PublicSwiftVolumeSource";
  static constexpr auto fields() { return field_list(field<&PublicSwiftVolumeSource::url>(1, "url")); }
  bool operator==(const PublicSwiftVolumeSource&) const = default;
};

/// A standalone platform volume, by name; no name and an empty name are different sources.
struct StandaloneVolumeSource {
  std::optional<std::string> name;

  static constexpr std::string_view type_name = "StandaloneVolumeSource";
  static constexpr auto fields() { return field_list(field<&StandaloneVolumeSource::name>(1, "name")); }
  bool operator==(const StandaloneVolumeSource&) const = default;
};

namespace volume_source {
using DataStore = OneOfMember<"data_store", 1, DataStoreVolumeSource>;
using PublicGit = OneOfMember<"public_git", 3, PublicGitVolumeSource>;
using PublicSwift = OneOfMember<"public_swift", 4, PublicSwiftVolumeSource>;
using Standalone = OneOfMember<"standalone", 5, StandaloneVolumeSource>;
/// Where a volume's data comes from.
using Settings = std::variant<DataStore, PublicGit, PublicSwift, Standalone>;
}  // namespace volume_source

namespace volume_target {
using TargetDataStore = OneOfMember<"target_data_store", 1, DataStoreVolumeSource>;
/// Where a volume's content is pushed back to.
using Settings = std::variant<TargetDataStore>;
}  // namespace volume_target

/// Where the data of a volume comes from. Field 2 is not used.
struct VolumeSource {
  std::optional<volume_source::Settings> settings;

  static constexpr std::string_view type_name = "VolumeSource";
  static constexpr auto fields() { return field_list(oneof<&VolumeSource::settings>("settings")); }
  bool operator==(const VolumeSource&) const = default;
};

/// Where the content of a volume is pushed back to.
struct VolumeTarget {
  std::optional<volume_target::Settings> settings;

  static constexpr std::string_view type_name = "VolumeTarget";
  static constexpr auto fields() { return field_list(oneof<&VolumeTarget::settings>("settings")); }
  bool operator==(const VolumeTarget&) const = default;
};

/// One mount of a workload. Besides the source and target one-ofs it carries the same kinds of
/// source and target as plain fields; every field is independent of the others. Field 10 is not
/// used.
struct Volume {
  // Each volume has one source at most: the sources are boxed, so that lists of volumes stay small.
  bool cache = false;
  std::string mount_path;
  volume_permission::VolumePermission permission{};
  Boxed<VolumeSource> volume_source;
  Boxed<VolumeTarget> volume_target;
  std::string container;
  std::string prefix;
  std::string region;
  Boxed<DataStoreVolumeSource> data_store;
  Boxed<PublicGitVolumeSource> public_git;
  Boxed<PublicSwiftVolumeSource> public_swift;
  Boxed<StandaloneVolumeSource> standalone;
  Boxed<DataStoreVolumeSource> target_data_store;

  /// The volume with `volume_target` replaced by one that holds `target`; every other field, the
  /// plain `target_data_store` included, is kept.
  [[nodiscard]] Volume with_target(DataStoreVolumeSource target) const&;
  [[nodiscard]] Volume with_target(DataStoreVolumeSource target) &&;

  static constexpr std::string_view type_name = "Volume";
  static constexpr auto fields() {
    return field_list(
        field<&Volume::cache>(1, "cache"), field<&Volume::mount_path>(2, "mount_path"),
        field<&Volume::permission>(3, "permission"), field<&Volume::volume_source>(4, "volume_source"),
        field<&Volume::volume_target>(5, "volume_target"), field<&Volume::container>(6, "container"),
        field<&Volume::prefix>(7, "prefix"), field<&Volume::region>(8, "region"),
        field<&Volume::data_store>(9, "data_store"), field<&Volume::public_git>(11, "public_git"),
        field<&Volume::public_swift>(12, "public_swift"), field<&Volume::standalone>(13, "standalone"),
        field<&Volume::target_data_store>(14, "target_data_store"));
  }
  bool operator==(const Volume&) const = default;
};

/// The platform's report on one mounted volume. The pull and push times are the platform's texts,
/// absent when none took place.
struct VolumeStatus {
  std::string id;
  std::optional<std::string> last_pulled_created_at;
  std::optional<std::string> last_pushed_created_at;
  std::string mount_path;
  std::string user_volume_id;

  static constexpr std::string_view type_name = "VolumeStatus";
  static constexpr auto fields() {
    return field_list(field<&VolumeStatus::id>(1, "id"),
                      field<&VolumeStatus::last_pulled_created_at>(2, "last_pulled_created_at"),
                      field<&VolumeStatus::last_pushed_created_at>(3, "last_pushed_created_at"),
                      field<&VolumeStatus::mount_path>(4, "mount_path"),
                      field<&VolumeStatus::user_volume_id>(5, "user_volume_id"));
  }
  bool operator==(const VolumeStatus&) const = default;
};

/// A standalone volume of the user, as the platform lists it.
struct UserVolume {
  bool cache = false;
  std::string created_at;
  std::string updated_at;
  std::string id;
  std::optional<VolumeSource> volume_source;
  std::optional<VolumeTarget> volume_target;
  std::optional<DataStoreVolumeSource> data_store;
  std::optional<PublicGitVolumeSource> public_git;
  std::optional<PublicSwiftVolumeSource> public_swift;
  std::optional<StandaloneVolumeSource> standalone;
  std::optional<DataStoreVolumeSource> target_data_store;

  static constexpr std::string_view type_name = "UserVolume";
  static constexpr auto fields() {
    return field_list(
        field<&UserVolume::cache>(0, "cache"), field<&UserVolume::created_at>(0, "created_at"),
        field<&UserVolume::updated_at>(0, "updated_at"), field<&UserVolume::id>(0, "id"),
        field<&UserVolume::volume_source>(0, "volume_source"),
        field<&UserVolume::volume_target>(0, "volume_target"),
        field<&UserVolume::data_store>(0, "data_store"), field<&UserVolume::public_git>(0, "public_git"),
        field<&UserVolume::public_swift>(0, "public_swift"), field<&UserVolume::standalone>(0, "standalone"),
        field<&UserVolume::target_data_store>(0, "target_data_store"));
  }
  bool operator==(const UserVolume&) const = default;
};

/// The specification of a standalone volume to create; an unset `cache` differs from false.
struct UserVolumeCreate {
  std::optional<bool> cache;
  std::optional<VolumeSource> volume_source;
  std::optional<DataStoreVolumeSource> data_store;
  std::optional<PublicGitVolumeSource> public_git;
  std::optional<PublicSwiftVolumeSource> public_swift;
  std::optional<StandaloneVolumeSource> standalone;

  static constexpr std::string_view type_name = "UserVolumeCreate";
  static constexpr auto fields() {
    return field_list(field<&UserVolumeCreate::cache>(0, "cache"),
                      field<&UserVolumeCreate::volume_source>(0, "volume_source"),
                      field<&UserVolumeCreate::data_store>(0, "data_store"),
                      field<&UserVolumeCreate::public_git>(0, "public_git"),
                      field<&UserVolumeCreate::public_swift>(0, "public_swift"),
                      field<&UserVolumeCreate::standalone>(0, "standalone"));
  }
  bool operator==(const UserVolumeCreate&) const = default;
};

/// A lock on an operation on a user volume, held until the platform's time text `until`. Its JSON
/// form knows the operation id as `operationId` only.
struct UserVolumeOpLock {
  std::string until;
  user_volume_op_lock_operation::UserVolumeOpLockOperation operation{};
  std::string operation_id;

  static constexpr std::string_view type_name = "UserVolumeOpLock";
  static constexpr auto fields() {
    return field_list(field<&UserVolumeOpLock::until>(0, "until"),
                      field<&UserVolumeOpLock::operation>(0, "operation"),
                      field<&UserVolumeOpLock::operation_id>(0, "operation_id").json_only());
  }
  bool operator==(const UserVolumeOpLock&) const = default;
};

/// One page of user volumes.
struct VolumeList {
  std::vector<UserVolume> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "VolumeList";
  static constexpr auto fields() {
    return field_list(field<&VolumeList::items>(0, "items"), field<&VolumeList::metadata>(0, "metadata"));
  }
  bool operator==(const VolumeList&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in volume_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_VOLUME_MESSAGES(X)                \
  X(zembu_grpc::ai::v1::VolumePermission)          \
  X(zembu_grpc::ai::v1::UserVolumeOpLockOperation) \
  X(zembu_grpc::ai::v1::DataStoreVolumeSource)     \
  X(zembu_grpc::ai::v1::PublicGitVolumeSource)     \
  X(zembu_grpc::ai::v1::PublicSwiftVolumeSource)   \
  X(zembu_grpc::ai::v1::StandaloneVolumeSource)    \
  X(zembu_grpc::ai::v1::VolumeSource)              \
  X(zembu_grpc::ai::v1::VolumeTarget)              \
  X(zembu_grpc::ai::v1::Volume)                    \
  X(zembu_grpc::ai::v1::VolumeStatus)              \
  X(zembu_grpc::ai::v1::UserVolume)                \
  X(zembu_grpc::ai::v1::UserVolumeCreate)          \
  X(zembu_grpc::ai::v1::UserVolumeOpLock)          \
  X(zembu_grpc::ai::v1::VolumeList)
ZEMBU_V1_VOLUME_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_VOLUME_MESSAGES(ZEMBU_DECLARE_VIEW)
