// The administration requests of the catalogue: partner images and their versions (with the
// mirror-status update), frameworks and QPU flavors. The specifications they carry and the records
// the services answer with are ai.v1 messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1_admin {

// ---------------------------------------------------------------------------------------------
// Partner images

/// Lists the images of one partner.
struct AdminImagePartnerRequest {
  // A plain string has no unset state, so a partner left out and an empty partner are the same
  // value here. The framework and QPU list requests hold it as an optional because there the
  // partner is a filter that may be absent.
  std::string partner_id;

  static constexpr std::string_view type_name = "AdminImagePartnerRequest";
  static constexpr std::string_view package = kPackage;
  // The one table that ties a member to its field number and protocol name. The number identifies
  // the field on the wire, so a number already in use must not be changed or given to another
  // member. A new member also needs an entry here: the comparison below would pick it up by
  // itself, but this table would not.
  static constexpr auto fields() {
    return field_list(field<&AdminImagePartnerRequest::partner_id>(1, "partner_id"));
  }
  bool operator==(const AdminImagePartnerRequest&) const = default;
};

// Creates an image under one partner. The specification stays a nested ai.v1 message beside the
// partner instead of having its fields copied into the request, so a change to the specification
// needs no change here.
struct AdminImageCreateRequest {
  std::string partner_id;
  // Absent and present-but-default are different states: a request with no specification does not
  // compare equal to one holding a default-constructed `CreateImage`.
  std::optional<v1::CreateImage> image_spec;

  static constexpr std::string_view type_name = "AdminImageCreateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminImageCreateRequest::partner_id>(1, "partner_id"),
                      field<&AdminImageCreateRequest::image_spec>(2, "image_spec"));
  }
  // Compares member by member, including whether the specification is present. It depends on
  // `v1::CreateImage` having its own equality; without that, this defaulted operator would be
  // deleted and comparing two requests would not compile.
  bool operator==(const AdminImageCreateRequest&) const = default;
};

/// Names one image of a partner (get and delete).
struct AdminImageSimpleRequest {
  // The struct is an aggregate of two strings, so the declaration order matters to positional
  // initialisation: `{"p1", "i1"}` means partner "p1", image "i1". Swapping the members would
  // still compile and silently exchange the two identifiers.
  std::string partner_id;
  std::string image_id;

  static constexpr std::string_view type_name = "AdminImageSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminImageSimpleRequest::partner_id>(1, "partner_id"),
                      field<&AdminImageSimpleRequest::image_id>(2, "image_id"));
  }
  bool operator==(const AdminImageSimpleRequest&) const = default;
};

// Changes an existing image. The two identifiers say which image is meant, and the changes travel
// apart from them in the nested specification.
struct AdminImageUpdateRequest {
  std::string partner_id;
  std::string image_id;
  std::optional<v1::UpdateImage> image_update_spec;

  static constexpr std::string_view type_name = "AdminImageUpdateRequest";
  static constexpr std::string_view package = kPackage;
  // The numbers 1 and 2 have the same meaning as in `AdminImageSimpleRequest`, and the
  // specification follows as 3.
  static constexpr auto fields() {
    return field_list(field<&AdminImageUpdateRequest::partner_id>(1, "partner_id"),
                      field<&AdminImageUpdateRequest::image_id>(2, "image_id"),
                      field<&AdminImageUpdateRequest::image_update_spec>(3, "image_update_spec"));
  }
  bool operator==(const AdminImageUpdateRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Image versions

/// Lists the versions of one image.
struct AdminImageVersionListRequest {
  std::string partner_id;
  std::string image_id;

  static constexpr std::string_view type_name = "AdminImageVersionListRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminImageVersionListRequest::partner_id>(1, "partner_id"),
                      field<&AdminImageVersionListRequest::image_id>(2, "image_id"));
  }
  bool operator==(const AdminImageVersionListRequest&) const = default;
};

// Adds a version to an existing image, which is named by partner and image. There is no tag beside
// them, unlike in the requests that name an existing version.
struct AdminImageVersionCreateRequest {
  std::string partner_id;
  std::string image_id;
  std::optional<v1::CreateImageVersion> version_spec;

  static constexpr std::string_view type_name = "AdminImageVersionCreateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminImageVersionCreateRequest::partner_id>(1, "partner_id"),
                      field<&AdminImageVersionCreateRequest::image_id>(2, "image_id"),
                      field<&AdminImageVersionCreateRequest::version_spec>(3, "version_spec"));
  }
  bool operator==(const AdminImageVersionCreateRequest&) const = default;
};

/// Names one version by its partner, image and tag (get, mirror and delete).
struct AdminImageVersionSimpleRequest {
  std::string partner_id;
  std::string image_id;
  // Third part of the key: the request names a version by the tag together with its partner and
  // image, not by the tag alone. `AdminImageVersionUpdateMirrorStatusRequest` takes the other
  // route and names a version by UUID.
  std::string tag;

  static constexpr std::string_view type_name = "AdminImageVersionSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminImageVersionSimpleRequest::partner_id>(1, "partner_id"),
                      field<&AdminImageVersionSimpleRequest::image_id>(2, "image_id"),
                      field<&AdminImageVersionSimpleRequest::tag>(3, "tag"));
  }
  bool operator==(const AdminImageVersionSimpleRequest&) const = default;
};

// Changes an existing version, named by the same three identifiers as in
// `AdminImageVersionSimpleRequest`; the changes themselves are in the nested specification.
struct AdminImageVersionUpdateRequest {
  std::string partner_id;
  std::string image_id;
  std::string tag;
  std::optional<v1::UpdateImageVersion> version_update_spec;

  static constexpr std::string_view type_name = "AdminImageVersionUpdateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    // The tag takes number 3, so the specification is number 4 here, while in the create request,
    // which has no tag, the specification is number 3.
    return field_list(field<&AdminImageVersionUpdateRequest::partner_id>(1, "partner_id"),
                      field<&AdminImageVersionUpdateRequest::image_id>(2, "image_id"),
                      field<&AdminImageVersionUpdateRequest::tag>(3, "tag"),
                      field<&AdminImageVersionUpdateRequest::version_update_spec>(4, "version_update_spec"));
  }
  bool operator==(const AdminImageVersionUpdateRequest&) const = default;
};

/// A new mirror status of a version, and a size sent with it. Its JSON keys are capitalised,
/// and the size travels in JSON as a decimal text.
struct AdminUpdateImageMirrorStatus {
  std::optional<v1::ImageMirrorStatus> mirror_status;
  // Unset differs from a size of 0. The range is the full 64 bits, which explains the text form in
  // JSON: a reader that keeps numbers as doubles is exact only up to 2^53, so 9007199254740993
  // would come back as 9007199254740992.
  std::optional<std::uint64_t> size;

  static constexpr std::string_view type_name = "AdminUpdateImageMirrorStatus";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    // `json` sets only the JSON key; the field keeps its number and its protocol name. The status
    // is thus field 1, "mirror_status" in the protocol and "MirrorStatus" in JSON.
    return field_list(
        field<&AdminUpdateImageMirrorStatus::mirror_status>(1, "mirror_status").json("MirrorStatus"),
        field<&AdminUpdateImageMirrorStatus::size>(2, "size").json("Size"));
  }
  bool operator==(const AdminUpdateImageMirrorStatus&) const = default;
};

/// Sets the mirror status of the version whose UUID is `uuid`.
struct AdminImageVersionUpdateMirrorStatusRequest {
  std::string uuid;
  // The nested update has optional members of its own, so three cases stay distinct: no update, an
  // update with nothing set, and an update with a status or a size.
  std::optional<AdminUpdateImageMirrorStatus> status_update;

  static constexpr std::string_view type_name = "AdminImageVersionUpdateMirrorStatusRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminImageVersionUpdateMirrorStatusRequest::uuid>(1, "uuid"),
                      field<&AdminImageVersionUpdateMirrorStatusRequest::status_update>(2, "status_update"));
  }
  bool operator==(const AdminImageVersionUpdateMirrorStatusRequest&) const = default;
};

/// Names one version by its UUID alone; no method carries it.
struct AdminImageVersionUuidSimpleRequest {
  std::string uuid;

  static constexpr std::string_view type_name = "AdminImageVersionUuidSimpleRequest";
  // The protocol writes UUID in capitals where the C++ type name has "Uuid", so the two spellings
  // are kept apart. Messages whose spellings agree declare `type_name` alone.
  static constexpr std::string_view proto_name = "AdminImageVersionUUIDSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminImageVersionUuidSimpleRequest::uuid>(1, "uuid"));
  }
  bool operator==(const AdminImageVersionUuidSimpleRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Frameworks: the partner travels under the JSON key "partner-id"

/// Lists the frameworks, of one type and one partner when they are set.
struct AdminFrameworkListRequest {
  // An empty text is a set value, not the same as no filter. Leave the optional unset to list
  // without regard to the type.
  std::optional<std::string> type;
  std::optional<std::string> partner_id;

  static constexpr std::string_view type_name = "AdminFrameworkListRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    // The hyphenated key has to be given explicitly because it cannot be the name of a C++ member.
    // The image requests set no such key for their `partner_id`, so the same member name does not
    // mean the same JSON key across this header.
    return field_list(field<&AdminFrameworkListRequest::type>(1, "type"),
                      field<&AdminFrameworkListRequest::partner_id>(2, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminFrameworkListRequest&) const = default;
};

/// Names one framework (get and delete).
struct AdminFrameworkSimpleRequest {
  std::string id;
  // Optional here and in the update request, but a plain string in the create request.
  std::optional<std::string> partner_id;

  static constexpr std::string_view type_name = "AdminFrameworkSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminFrameworkSimpleRequest::id>(1, "id"),
                      field<&AdminFrameworkSimpleRequest::partner_id>(2, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminFrameworkSimpleRequest&) const = default;
};

// Creates a framework for a partner. The specification comes first and the partner second, the
// reverse of `AdminImageCreateRequest`, in declaration order and in field numbers alike.
struct AdminFrameworkCreateRequest {
  std::optional<v1::CreateFramework> framework_spec;
  std::string partner_id;

  static constexpr std::string_view type_name = "AdminFrameworkCreateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminFrameworkCreateRequest::framework_spec>(1, "framework_spec"),
                      field<&AdminFrameworkCreateRequest::partner_id>(2, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminFrameworkCreateRequest&) const = default;
};

// Changes the framework named by `id`. The partner is optional and comes last, after the
// specification.
struct AdminFrameworkUpdateRequest {
  std::string id;
  std::optional<v1::UpdateFramework> framework_update_spec;
  std::optional<std::string> partner_id;

  static constexpr std::string_view type_name = "AdminFrameworkUpdateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    // The partner is number 3 here but 2 in the other framework requests, so an entry copied from
    // one of them needs its number checked.
    return field_list(field<&AdminFrameworkUpdateRequest::id>(1, "id"),
                      field<&AdminFrameworkUpdateRequest::framework_update_spec>(2, "framework_update_spec"),
                      field<&AdminFrameworkUpdateRequest::partner_id>(3, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminFrameworkUpdateRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// QPU flavors: the protocol spells QPU in capitals, the type names do not

/// Lists the QPU flavors, of one partner when it is set.
struct AdminQpuFlavorListRequest {
  std::optional<std::string> partner_id;

  static constexpr std::string_view type_name = "AdminQpuFlavorListRequest";
  static constexpr std::string_view proto_name = "AdminQPUFlavorListRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    // With no type filter before it, the partner is number 1, while in `AdminFrameworkListRequest`
    // it is number 2.
    return field_list(field<&AdminQpuFlavorListRequest::partner_id>(1, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminQpuFlavorListRequest&) const = default;
};

/// Names one QPU flavor (get and delete).
struct AdminQpuFlavorSimpleRequest {
  std::string id;
  std::optional<std::string> partner_id;

  static constexpr std::string_view type_name = "AdminQpuFlavorSimpleRequest";
  static constexpr std::string_view proto_name = "AdminQPUFlavorSimpleRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminQpuFlavorSimpleRequest::id>(1, "id"),
                      field<&AdminQpuFlavorSimpleRequest::partner_id>(2, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminQpuFlavorSimpleRequest&) const = default;
};

// Creates a QPU flavor for a partner, laid out like `AdminFrameworkCreateRequest`: specification
// as field 1, partner as field 2 and not optional.
struct AdminQpuFlavorCreateRequest {
  std::optional<v1::CreateQpuFlavor> qpu_flavor_spec;
  std::string partner_id;

  static constexpr std::string_view type_name = "AdminQpuFlavorCreateRequest";
  static constexpr std::string_view proto_name = "AdminQPUFlavorCreateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(field<&AdminQpuFlavorCreateRequest::qpu_flavor_spec>(1, "qpu_flavor_spec"),
                      field<&AdminQpuFlavorCreateRequest::partner_id>(2, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminQpuFlavorCreateRequest&) const = default;
};

// Changes the QPU flavor named by `id`, with the same layout as `AdminFrameworkUpdateRequest`:
// identifier, specification, then the optional partner.
struct AdminQpuFlavorUpdateRequest {
  std::string id;
  std::optional<v1::UpdateQpuFlavor> qpu_flavor_update_spec;
  std::optional<std::string> partner_id;

  static constexpr std::string_view type_name = "AdminQpuFlavorUpdateRequest";
  static constexpr std::string_view proto_name = "AdminQPUFlavorUpdateRequest";
  static constexpr std::string_view package = kPackage;
  static constexpr auto fields() {
    return field_list(
        field<&AdminQpuFlavorUpdateRequest::id>(1, "id"),
        field<&AdminQpuFlavorUpdateRequest::qpu_flavor_update_spec>(2, "qpu_flavor_update_spec"),
        field<&AdminQpuFlavorUpdateRequest::partner_id>(3, "partner_id").json("partner-id"));
  }
  bool operator==(const AdminQpuFlavorUpdateRequest&) const = default;
};

}  // namespace zembu_grpc::ai::v1_admin

/// Every message of this header, once. Their codecs are compiled in catalogue_codecs.cpp only.
#define ZEMBU_V1_ADMIN_CATALOGUE_MESSAGES(X)                              \
  X(zembu_grpc::ai::v1_admin::AdminImagePartnerRequest)                   \
  X(zembu_grpc::ai::v1_admin::AdminImageCreateRequest)                    \
  X(zembu_grpc::ai::v1_admin::AdminImageSimpleRequest)                    \
  X(zembu_grpc::ai::v1_admin::AdminImageUpdateRequest)                    \
  X(zembu_grpc::ai::v1_admin::AdminImageVersionListRequest)               \
  X(zembu_grpc::ai::v1_admin::AdminImageVersionCreateRequest)             \
  X(zembu_grpc::ai::v1_admin::AdminImageVersionSimpleRequest)             \
  X(zembu_grpc::ai::v1_admin::AdminImageVersionUpdateRequest)             \
  X(zembu_grpc::ai::v1_admin::AdminUpdateImageMirrorStatus)               \
  X(zembu_grpc::ai::v1_admin::AdminImageVersionUpdateMirrorStatusRequest) \
  X(zembu_grpc::ai::v1_admin::AdminImageVersionUuidSimpleRequest)         \
  X(zembu_grpc::ai::v1_admin::AdminFrameworkListRequest)                  \
  X(zembu_grpc::ai::v1_admin::AdminFrameworkSimpleRequest)                \
  X(zembu_grpc::ai::v1_admin::AdminFrameworkCreateRequest)                \
  X(zembu_grpc::ai::v1_admin::AdminFrameworkUpdateRequest)                \
  X(zembu_grpc::ai::v1_admin::AdminQpuFlavorListRequest)                  \
  X(zembu_grpc::ai::v1_admin::AdminQpuFlavorSimpleRequest)                \
  X(zembu_grpc::ai::v1_admin::AdminQpuFlavorCreateRequest)                \
  X(zembu_grpc::ai::v1_admin::AdminQpuFlavorUpdateRequest)
// The list runs once per macro: declarations here, definitions in catalogue_codecs.cpp and
// catalogue_view.cpp. A new message must therefore be added to the list, and also to
// `ZEMBU_ROW_VIEWS` in catalogue_view.cpp, which names the messages separately. The entries are
// fully qualified because the list is expanded outside the namespace.
ZEMBU_V1_ADMIN_CATALOGUE_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_ADMIN_CATALOGUE_MESSAGES(ZEMBU_DECLARE_VIEW)
