// The rest of the catalogue: notebook frameworks, the partners that provide catalogue entries
// (with their contracts), and the QPU flavors a notebook can use, with the specifications,
// requests and lists of their services.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

// ---------------------------------------------------------------------------------------------
// Frameworks

/// One notebook framework of the catalogue. `supported_qpus` holds QPU-flavor ids and is kept by
/// the platform for frameworks of the QPU type only.
struct Framework {
  std::string description;
  // Optional keeps an address that was never given apart from one given as empty text. A plain
  // string such as `name` holds empty text in both cases.
  std::optional<std::string> doc_url;
  std::string id;
  std::optional<std::string> logo_url;
  std::string name;
  // Part of the stored record only: neither CreateFramework nor UpdateFramework has this field, so
  // neither can choose or change the partner.
  std::string partner_id;
  std::vector<std::string> saved_paths;
  // Free text rather than an enumeration. Nothing in this struct checks it against
  // `supported_qpus`.
  std::optional<std::string> type;
  std::vector<std::string> supported_qpus;

  static constexpr std::string_view type_name = "Framework";
  // Each entry ties a member to its protocol tag and field name. The tag identifies the field in
  // the encoded message, so a tag in use must keep its number and a new field needs an unused one.
  // Reordering the members above leaves the tags as they are.
  static constexpr auto fields() {
    return field_list(field<&Framework::description>(1, "description"),
                      field<&Framework::doc_url>(2, "doc_url"), field<&Framework::id>(3, "id"),
                      field<&Framework::logo_url>(4, "logo_url"), field<&Framework::name>(5, "name"),
                      field<&Framework::partner_id>(6, "partner_id"),
                      field<&Framework::saved_paths>(7, "saved_paths"), field<&Framework::type>(8, "type"),
                      field<&Framework::supported_qpus>(9, "supported_qpus"));
  }
  // Compares member by member: an unset optional differs from one holding empty text, and lists
  // with the same entries in another order are unequal.
  bool operator==(const Framework&) const = default;
};

/// The specification of a new framework; the partner is the caller's.
struct CreateFramework {
  std::string description;
  std::optional<std::string> doc_url;
  // Chosen by the caller at creation. UpdateFramework has no `id`, so an update cannot rename the
  // framework's id; FrameworkUpdateRequest uses it to select the record.
  std::string id;
  std::optional<std::string> logo_url;
  std::string name;
  std::vector<std::string> saved_paths;
  std::optional<std::string> type;
  std::vector<std::string> supported_qpus;

  static constexpr std::string_view type_name = "CreateFramework";
  // The tags are this message's own. With no `partner_id`, `saved_paths` is 6 here but 7 in
  // Framework, `type` is 7 instead of 8, and `supported_qpus` 8 instead of 9. Entries copied from
  // the other table would carry the wrong tags.
  static constexpr auto fields() {
    return field_list(
        field<&CreateFramework::description>(1, "description"),
        field<&CreateFramework::doc_url>(2, "doc_url"), field<&CreateFramework::id>(3, "id"),
        field<&CreateFramework::logo_url>(4, "logo_url"), field<&CreateFramework::name>(5, "name"),
        field<&CreateFramework::saved_paths>(6, "saved_paths"), field<&CreateFramework::type>(7, "type"),
        field<&CreateFramework::supported_qpus>(8, "supported_qpus"));
  }
  bool operator==(const CreateFramework&) const = default;
};

/// The changes to a framework: an unset field leaves the stored value alone. An empty list cannot
/// be told apart from "unchanged" on the wire, hence `reset_saved_paths` to clear the saved paths.
struct UpdateFramework {
  // Optional although Framework holds a plain string: with a plain string, a change to empty text
  // would look the same as no change.
  std::optional<std::string> description;
  std::optional<std::string> doc_url;
  std::optional<std::string> logo_url;
  std::optional<std::string> name;
  // An empty list here means no change, so an update that only sets `name`, for example, keeps the
  // stored paths.
  std::vector<std::string> saved_paths;
  // To clear the stored paths, leave `saved_paths` empty and set this to true.
  std::optional<bool> reset_saved_paths;
  std::optional<std::string> type;
  std::vector<std::string> supported_qpus;

  static constexpr std::string_view type_name = "UpdateFramework";
  // Numbered on its own again. Without `id`, `logo_url` is 3 and `name` 4, one less than in
  // CreateFramework. `reset_saved_paths` then takes 6, which brings `type` and `supported_qpus`
  // back to 7 and 8, the same as there.
  static constexpr auto fields() {
    return field_list(
        field<&UpdateFramework::description>(1, "description"),
        field<&UpdateFramework::doc_url>(2, "doc_url"), field<&UpdateFramework::logo_url>(3, "logo_url"),
        field<&UpdateFramework::name>(4, "name"), field<&UpdateFramework::saved_paths>(5, "saved_paths"),
        field<&UpdateFramework::reset_saved_paths>(6, "reset_saved_paths"),
        field<&UpdateFramework::type>(7, "type"),
        field<&UpdateFramework::supported_qpus>(8, "supported_qpus"));
  }
  bool operator==(const UpdateFramework&) const = default;
};

// Wraps the specification of a new framework. A default-built request holds no specification at
// all, which is not equal to one holding a CreateFramework with empty fields.
struct FrameworkCreateRequest {
  std::optional<CreateFramework> framework_spec;

  static constexpr std::string_view type_name = "FrameworkCreateRequest";
  static constexpr auto fields() {
    return field_list(field<&FrameworkCreateRequest::framework_spec>(1, "framework_spec"));
  }
  bool operator==(const FrameworkCreateRequest&) const = default;
};

/// Names one framework (get and delete).
using FrameworkSimpleRequest = IdRequest<"FrameworkSimpleRequest">;

/// Lists the frameworks, only those of `type` when it is set.
struct FrameworkListRequest {
  std::optional<std::string> type;

  static constexpr std::string_view type_name = "FrameworkListRequest";
  static constexpr auto fields() { return field_list(field<&FrameworkListRequest::type>(1, "type")); }
  bool operator==(const FrameworkListRequest&) const = default;
};

// Pairs the id of an existing framework with the changes to it. The id selects the record and is
// not itself one of the changes.
struct FrameworkUpdateRequest {
  std::string id;
  std::optional<UpdateFramework> framework_update_spec;

  static constexpr std::string_view type_name = "FrameworkUpdateRequest";
  static constexpr auto fields() {
    return field_list(field<&FrameworkUpdateRequest::id>(1, "id"),
                      field<&FrameworkUpdateRequest::framework_update_spec>(2, "framework_update_spec"));
  }
  bool operator==(const FrameworkUpdateRequest&) const = default;
};

/// A page of frameworks.
struct FrameworkList {
  std::vector<Framework> items;
  // Can be unset, so test it before reading: dereferencing an empty optional is undefined
  // behaviour.
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "FrameworkList";
  static constexpr auto fields() {
    return field_list(field<&FrameworkList::items>(1, "items"),
                      field<&FrameworkList::metadata>(2, "metadata"));
  }
  bool operator==(const FrameworkList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Partners

/// One terms-of-service document.
struct TermsOfServiceLocale {
  std::string url;

  static constexpr std::string_view type_name = "TermsOfServiceLocale";
  static constexpr auto fields() { return field_list(field<&TermsOfServiceLocale::url>(1, "url")); }
  bool operator==(const TermsOfServiceLocale&) const = default;
};

/// A partner's contract, with its terms of service keyed by locale.
struct Contract {
  std::string id;
  // Kept as text and not parsed into a time here; the view in framework_view.cpp presents it as a
  // date.
  std::string created_at;
  std::string updated_at;
  // Holds at most one document per locale and iterates in key order, not in order of arrival. Look
  // a locale up with `find`, since `operator[]` would insert an empty document for a missing one
  // and change the contract's equality.
  std::map<std::string, TermsOfServiceLocale> terms_of_service;
  // Unset when the contract carries no signing time, so callers need not read a meaning into empty
  // text.
  std::optional<std::string> signed_at;

  static constexpr std::string_view type_name = "Contract";
  static constexpr auto fields() {
    return field_list(field<&Contract::id>(1, "id"), field<&Contract::created_at>(2, "created_at"),
                      field<&Contract::updated_at>(3, "updated_at"),
                      field<&Contract::terms_of_service>(4, "terms_of_service"),
                      field<&Contract::signed_at>(5, "signed_at"));
  }
  bool operator==(const Contract&) const = default;
};

/// A catalogue partner; `project_uuid` is the platform project that belongs to it.
struct Partner {
  // Separate from `id` below: the two have their own tags, 1 and 5, and must not be swapped when a
  // partner is looked up or compared.
  std::string uuid;
  std::string created_at;
  std::string updated_at;
  std::string project_uuid;
  std::string id;
  std::string name;
  std::string description;
  // Embedded by value, so copying a partner also copies its contract and all its terms of service.
  std::optional<Contract> contract;

  static constexpr std::string_view type_name = "Partner";
  static constexpr auto fields() {
    return field_list(field<&Partner::uuid>(1, "uuid"), field<&Partner::created_at>(2, "created_at"),
                      field<&Partner::updated_at>(3, "updated_at"),
                      field<&Partner::project_uuid>(4, "project_uuid"), field<&Partner::id>(5, "id"),
                      field<&Partner::name>(6, "name"), field<&Partner::description>(7, "description"),
                      field<&Partner::contract>(8, "contract"));
  }
  bool operator==(const Partner&) const = default;
};

/// A page of partners.
struct PartnerList {
  std::vector<Partner> items;
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "PartnerList";
  static constexpr auto fields() {
    return field_list(field<&PartnerList::items>(1, "items"), field<&PartnerList::metadata>(2, "metadata"));
  }
  bool operator==(const PartnerList&) const = default;
};

// ---------------------------------------------------------------------------------------------
// QPU flavors: the protocol spells QPU in capitals, the type names do not.

/// One kind of quantum processing unit, with its qubit capacity.
struct QpuFlavor {
  std::string id;
  std::string name;
  std::string description;
  // The initialiser matters: without it a default-initialised flavor would hold an indeterminate
  // number. A 0 does not tell whether a count was given.
  std::uint32_t qubits = 0;
  std::string partner_id;

  static constexpr std::string_view type_name = "QpuFlavor";
  // The protocol's spelling, kept beside the C++ one. Protobuf names are case sensitive, so
  // `QpuFlavor` would not name the protocol's type.
  static constexpr std::string_view proto_name = "QPUFlavor";
  static constexpr auto fields() {
    return field_list(field<&QpuFlavor::id>(1, "id"), field<&QpuFlavor::name>(2, "name"),
                      field<&QpuFlavor::description>(3, "description"),
                      field<&QpuFlavor::qubits>(4, "qubits"), field<&QpuFlavor::partner_id>(5, "partner_id"));
  }
  bool operator==(const QpuFlavor&) const = default;
};

/// The specification of a new QPU flavor.
struct CreateQpuFlavor {
  std::string id;
  std::string name;
  std::string description;
  std::uint32_t qubits = 0;

  static constexpr std::string_view type_name = "CreateQpuFlavor";
  static constexpr std::string_view proto_name = "CreateQPUFlavor";
  // Tags 1 to 4 agree with QpuFlavor, because the field missing here, `partner_id`, has the last
  // tag there.
  static constexpr auto fields() {
    return field_list(field<&CreateQpuFlavor::id>(1, "id"), field<&CreateQpuFlavor::name>(2, "name"),
                      field<&CreateQpuFlavor::description>(3, "description"),
                      field<&CreateQpuFlavor::qubits>(4, "qubits"));
  }
  bool operator==(const CreateQpuFlavor&) const = default;
};

/// The changes to a QPU flavor: an unset field leaves the stored value alone.
struct UpdateQpuFlavor {
  std::optional<std::string> name;
  std::optional<std::string> description;
  // Optional so that 0 stays distinct from no change: unset keeps the stored count, while a set 0
  // is a change to 0.
  std::optional<std::uint32_t> qubits;

  static constexpr std::string_view type_name = "UpdateQpuFlavor";
  static constexpr std::string_view proto_name = "UpdateQPUFlavor";
  // Without `id` each tag is one lower than in QpuFlavor: `name` is 1 instead of 2, `description`
  // 2 instead of 3 and `qubits` 3 instead of 4.
  static constexpr auto fields() {
    return field_list(field<&UpdateQpuFlavor::name>(1, "name"),
                      field<&UpdateQpuFlavor::description>(2, "description"),
                      field<&UpdateQpuFlavor::qubits>(3, "qubits"));
  }
  bool operator==(const UpdateQpuFlavor&) const = default;
};

// Wraps the specification of a new flavor, unset until the caller fills it in.
struct QpuFlavorCreateRequest {
  std::optional<CreateQpuFlavor> qpu_flavor_spec;

  static constexpr std::string_view type_name = "QpuFlavorCreateRequest";
  static constexpr std::string_view proto_name = "QPUFlavorCreateRequest";
  static constexpr auto fields() {
    return field_list(field<&QpuFlavorCreateRequest::qpu_flavor_spec>(1, "qpu_flavor_spec"));
  }
  bool operator==(const QpuFlavorCreateRequest&) const = default;
};

/// Names one QPU flavor (get and delete).
struct QpuFlavorSimpleRequest {
  // A struct of its own, where FrameworkSimpleRequest is an alias of IdRequest: this message needs
  // both a C++ and a protocol name, and IdRequest is given just one.
  std::string id;

  static constexpr std::string_view type_name = "QpuFlavorSimpleRequest";
  static constexpr std::string_view proto_name = "QPUFlavorSimpleRequest";
  static constexpr auto fields() { return field_list(field<&QpuFlavorSimpleRequest::id>(1, "id")); }
  bool operator==(const QpuFlavorSimpleRequest&) const = default;
};

// Pairs the id of an existing flavor with its changes; UpdateQpuFlavor has no id of its own, so
// without this one the changes would name no record.
struct QpuFlavorUpdateRequest {
  std::string id;
  std::optional<UpdateQpuFlavor> qpu_flavor_update_spec;

  static constexpr std::string_view type_name = "QpuFlavorUpdateRequest";
  static constexpr std::string_view proto_name = "QPUFlavorUpdateRequest";
  static constexpr auto fields() {
    return field_list(field<&QpuFlavorUpdateRequest::id>(1, "id"),
                      field<&QpuFlavorUpdateRequest::qpu_flavor_update_spec>(2, "qpu_flavor_update_spec"));
  }
  bool operator==(const QpuFlavorUpdateRequest&) const = default;
};

/// A page of QPU flavors.
struct QpuFlavorList {
  std::vector<QpuFlavor> items;
  // As in the other lists, check that this is set before reading it.
  std::optional<PaginatedMetadata> metadata;

  static constexpr std::string_view type_name = "QpuFlavorList";
  static constexpr std::string_view proto_name = "QPUFlavorList";
  static constexpr auto fields() {
    return field_list(field<&QpuFlavorList::items>(1, "items"),
                      field<&QpuFlavorList::metadata>(2, "metadata"));
  }
  bool operator==(const QpuFlavorList&) const = default;
};

}  // namespace zembu_grpc::ai::v1

/// Every message of this header, once. Their codecs are compiled in framework_codecs.cpp only; the
/// tests that run over every message iterate this same list.
#define ZEMBU_V1_FRAMEWORK_MESSAGES(X)          \
  X(zembu_grpc::ai::v1::Framework)              \
  X(zembu_grpc::ai::v1::CreateFramework)        \
  X(zembu_grpc::ai::v1::UpdateFramework)        \
  X(zembu_grpc::ai::v1::FrameworkCreateRequest) \
  X(zembu_grpc::ai::v1::FrameworkListRequest)   \
  X(zembu_grpc::ai::v1::FrameworkUpdateRequest) \
  X(zembu_grpc::ai::v1::FrameworkList)          \
  X(zembu_grpc::ai::v1::TermsOfServiceLocale)   \
  X(zembu_grpc::ai::v1::Contract)               \
  X(zembu_grpc::ai::v1::Partner)                \
  X(zembu_grpc::ai::v1::PartnerList)            \
  X(zembu_grpc::ai::v1::QpuFlavor)              \
  X(zembu_grpc::ai::v1::CreateQpuFlavor)        \
  X(zembu_grpc::ai::v1::UpdateQpuFlavor)        \
  X(zembu_grpc::ai::v1::QpuFlavorCreateRequest) \
  X(zembu_grpc::ai::v1::QpuFlavorSimpleRequest) \
  X(zembu_grpc::ai::v1::QpuFlavorUpdateRequest) \
  X(zembu_grpc::ai::v1::QpuFlavorList)          \
  X(zembu_grpc::ai::v1::FrameworkSimpleRequest)
ZEMBU_V1_FRAMEWORK_MESSAGES(ZEMBU_DECLARE_CODECS)
ZEMBU_V1_FRAMEWORK_MESSAGES(ZEMBU_DECLARE_VIEW)
