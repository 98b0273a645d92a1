// The platform's capability catalogue as its REST interface answers it: compute flavors and data
// regions, presets, notebook frameworks and editors, and QPU flavors. Every list read gets a plain
// JSON array of these records, never a page.
//
// The JSON keys are the platform's, exactly as it spells them (a key in another case or form is an
// unknown key and skipped): three fields keep names of their own behind a JSON key that would
// clash ("type" is `type_prop` or `framework_type`, a preset's "id" is its `image`), and a preset's
// capabilities spell "flavor_types" with an underscore.
#pragma once

#include <cstdint>
#include <descriptor/declared.hpp>
#include <descriptor/trait.hpp>
#include <descriptor/values.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::model::capabilities {

// ---------------------------------------------------------------------------------------------
// Compute flavors and regions

/// The GPU of one unit of a flavor; the platform may leave out any of its fields.
struct GpuInformation {
  std::optional<std::string> gpu_brand;
  std::optional<std::string> gpu_model;
  std::optional<std::uint64_t> gpu_memory;  // bytes

  static constexpr std::string_view type_name = "GpuInformation";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = GpuInformation;
    return zembu_grpc::field_list(field<&T::gpu_brand>(0, "gpu_brand"), field<&T::gpu_model>(0, "gpu_model"),
                                  field<&T::gpu_memory>(0, "gpu_memory"));
  }
  bool operator==(const GpuInformation&) const = default;
};

/// What one unit of a flavor provides: counts of CPUs, bytes and bits per second.
struct ResourcePerUnit {
  std::uint64_t cpu = 0;
  std::uint64_t memory = 0;             // bytes
  std::uint64_t ephemeral_storage = 0;  // bytes of local disk
  std::uint64_t public_network = 0;     // bits per second
  std::uint64_t private_network = 0;    // bits per second

  static constexpr std::string_view type_name = "ResourcePerUnit";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = ResourcePerUnit;
    return zembu_grpc::field_list(field<&T::cpu>(0, "cpu"), field<&T::memory>(0, "memory"),
                                  field<&T::ephemeral_storage>(0, "ephemeral_storage"),
                                  field<&T::public_network>(0, "public_network"),
                                  field<&T::private_network>(0, "private_network"));
  }
  bool operator==(const ResourcePerUnit&) const = default;
};

/// A compute flavor: the kind of machine a job, notebook or app runs on, taken in units. Its `id`
/// is what `--flavor` takes; `type_prop`, `max` and `default_` are the platform's, kept unread.
struct Flavor {
  std::string id;
  std::string description;
  std::string type_prop;
  std::optional<GpuInformation> gpu_information;
  ResourcePerUnit resources_per_unit;
  std::uint64_t max = 0;
  bool default_ = false;

  static constexpr std::string_view type_name = "Flavor";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Flavor;
    return zembu_grpc::field_list(field<&T::id>(0, "id"), field<&T::description>(0, "description"),
                                  field<&T::type_prop>(0, "type_prop").json("type"),
                                  field<&T::gpu_information>(0, "gpu_information"),
                                  field<&T::resources_per_unit>(0, "resources_per_unit"),
                                  field<&T::max>(0, "max"), field<&T::default_>(0, "default"));
  }
  bool operator==(const Flavor&) const = default;
};

/// The one-line summary of a GPU that the flavor table shows: "<model> <brand>", or "~" unless
/// both are known.
struct GpuInformationForTable {
  std::string info;

  static GpuInformationForTable from(const GpuInformation& gpu);
  bool operator==(const GpuInformationForTable&) const = default;
};

/// A GPU entry of the catalogue, shown as table rows only.
struct CapabilitiesGpu {
  std::string model;
  std::int32_t max_gpus = 0;
  bool default_ = false;

  bool operator==(const CapabilitiesGpu&) const = default;
};

/// The name of one data region of the platform's object storage; in JSON, a string.
struct Region {
  std::string name;

  static Region from(std::string_view name) { return Region{std::string(name)}; }
  bool operator==(const Region&) const = default;
};

void json_write(zembu_grpc::json::Emitter& e, const Region& region);
/// A JSON string, taken unchanged; any other value is refused.
bool json_read(zembu_grpc::json::Reader& r, Region& region);

// ---------------------------------------------------------------------------------------------
// Presets. Read leniently: any key may be absent and the array form short, the missing fields
// keeping their defaults; null is refused everywhere. They are read, never written or described.

struct PresetResources {
  std::uint32_t max_gpu = 0;

  static constexpr std::string_view type_name = "PresetResources";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_lenient = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&PresetResources::max_gpu>(0, "max_gpu"));
  }
  bool operator==(const PresetResources&) const = default;
};

struct PresetCapabilities {
  bool volume = false;
  bool exec = false;
  bool log = false;
  bool ssh = false;
  std::vector<std::string> flavor_types;
  PresetResources resources;

  static constexpr std::string_view type_name = "PresetCapabilities";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_lenient = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = PresetCapabilities;
    return zembu_grpc::field_list(field<&T::volume>(0, "volume"), field<&T::exec>(0, "exec"),
                                  field<&T::log>(0, "log"), field<&T::ssh>(0, "ssh"),
                                  field<&T::flavor_types>(0, "flavor_types").json("flavor_types"),
                                  field<&T::resources>(0, "resources"));
  }
  bool operator==(const PresetCapabilities&) const = default;
};

struct PresetPartner {
  std::string id;
  std::string name;
  std::string flavor;

  static constexpr std::string_view type_name = "PresetPartner";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_lenient = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = PresetPartner;
    return zembu_grpc::field_list(field<&T::id>(0, "id"), field<&T::name>(0, "name"),
                                  field<&T::flavor>(0, "flavor"));
  }
  bool operator==(const PresetPartner&) const = default;
};

/// One documentation link of a preset.
struct DocUrl {
  std::string name;
  std::string url;

  static constexpr std::string_view type_name = "DocUrl";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_lenient = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&DocUrl::name>(0, "name"), field<&DocUrl::url>(0, "url"));
  }
  bool operator==(const DocUrl&) const = default;
};

/// A preset of the catalogue. The platform's "id" of a preset is the image it starts from.
struct Preset {
  std::string image;
  std::string name;
  std::string type_prop;
  PresetCapabilities capabilities;
  PresetPartner partner;
  std::vector<DocUrl> doc_url;
  std::vector<std::string> description;
  std::string snippet;

  static constexpr std::string_view type_name = "Preset";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_lenient = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Preset;
    return zembu_grpc::field_list(field<&T::image>(0, "image").json("id"), field<&T::name>(0, "name"),
                                  field<&T::type_prop>(0, "type_prop").json("type"),
                                  field<&T::capabilities>(0, "capabilities"),
                                  field<&T::partner>(0, "partner"), field<&T::doc_url>(0, "doc_url"),
                                  field<&T::description>(0, "description"), field<&T::snippet>(0, "snippet"));
  }
  bool operator==(const Preset&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Notebook frameworks, editors and QPU flavors. Distinct from the protocol's messages of like
// names: their documentation link is one text.

/// A framework that notebooks can run. Absent and empty optional lists are told apart.
struct NotebookFramework {
  std::string id;
  std::string name;
  std::vector<std::string> versions;
  std::string description;
  std::string doc_url;
  std::string logo_url;
  std::optional<std::vector<std::string>> saved_paths;
  std::string framework_type;
  std::optional<std::vector<std::string>> supported_qpus;

  static constexpr std::string_view type_name = "NotebookFramework";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = NotebookFramework;
    return zembu_grpc::field_list(
        field<&T::id>(0, "id"), field<&T::name>(0, "name"), field<&T::versions>(0, "versions"),
        field<&T::description>(0, "description"), field<&T::doc_url>(0, "doc_url"),
        field<&T::logo_url>(0, "logo_url"), field<&T::saved_paths>(0, "saved_paths"),
        field<&T::framework_type>(0, "framework_type").json("type"),
        field<&T::supported_qpus>(0, "supported_qpus"));
  }
  bool operator==(const NotebookFramework&) const = default;
};

/// An editor that notebooks can open.
struct NotebookEditor {
  std::string id;
  std::string name;
  std::vector<std::string> versions;
  std::string description;
  std::string doc_url;
  std::string logo_url;

  static constexpr std::string_view type_name = "NotebookEditor";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = NotebookEditor;
    return zembu_grpc::field_list(field<&T::id>(0, "id"), field<&T::name>(0, "name"),
                                  field<&T::versions>(0, "versions"),
                                  field<&T::description>(0, "description"), field<&T::doc_url>(0, "doc_url"),
                                  field<&T::logo_url>(0, "logo_url"));
  }
  bool operator==(const NotebookEditor&) const = default;
};

/// A quantum processing unit offered to notebooks.
struct CapabilityQPUFlavor {
  std::string id;
  std::string name;
  std::string description;
  std::uint32_t qubits = 0;

  static constexpr std::string_view type_name = "CapabilityQPUFlavor";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = CapabilityQPUFlavor;
    return zembu_grpc::field_list(field<&T::id>(0, "id"), field<&T::name>(0, "name"),
                                  field<&T::description>(0, "description"), field<&T::qubits>(0, "qubits"));
  }
  bool operator==(const CapabilityQPUFlavor&) const = default;
};

/// The older framework record of the notebook capabilities; read and shown as table rows only.
struct CapabilityFramework {
  std::string id;
  std::string name;
  std::vector<std::string> versions;
  std::string description;
  std::string doc_url;

  static constexpr std::string_view type_name = "CapabilityFramework";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = CapabilityFramework;
    return zembu_grpc::field_list(field<&T::id>(0, "id"), field<&T::name>(0, "name"),
                                  field<&T::versions>(0, "versions"),
                                  field<&T::description>(0, "description"), field<&T::doc_url>(0, "doc_url"));
  }
  bool operator==(const CapabilityFramework&) const = default;
};

/// The older editor record of the notebook capabilities, with one version; read and shown as
/// table rows only.
struct CapabilityEditor {
  std::string id;
  std::string name;
  std::string version;
  std::string description;
  std::string doc_url;

  static constexpr std::string_view type_name = "CapabilityEditor";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_exact_keys = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = CapabilityEditor;
    return zembu_grpc::field_list(field<&T::id>(0, "id"), field<&T::name>(0, "name"),
                                  field<&T::version>(0, "version"), field<&T::description>(0, "description"),
                                  field<&T::doc_url>(0, "doc_url"));
  }
  bool operator==(const CapabilityEditor&) const = default;
};

}  // namespace zembu_common::model::capabilities

/// The catalogue records. Their codecs are compiled in codecs_models.cpp only.
#define ZEMBU_COMMON_CAPABILITIES_RECORDS(X)                \
  X(zembu_common::model::capabilities::GpuInformation)      \
  X(zembu_common::model::capabilities::ResourcePerUnit)     \
  X(zembu_common::model::capabilities::Flavor)              \
  X(zembu_common::model::capabilities::PresetResources)     \
  X(zembu_common::model::capabilities::PresetCapabilities)  \
  X(zembu_common::model::capabilities::PresetPartner)       \
  X(zembu_common::model::capabilities::DocUrl)              \
  X(zembu_common::model::capabilities::Preset)              \
  X(zembu_common::model::capabilities::NotebookFramework)   \
  X(zembu_common::model::capabilities::NotebookEditor)      \
  X(zembu_common::model::capabilities::CapabilityQPUFlavor) \
  X(zembu_common::model::capabilities::CapabilityFramework) \
  X(zembu_common::model::capabilities::CapabilityEditor)
ZEMBU_COMMON_CAPABILITIES_RECORDS(ZEMBU_DECLARE_CODECS)

/// The records shown as tables or descriptions. Their views are compiled in capabilities_view.cpp.
#define ZEMBU_COMMON_CAPABILITIES_VIEWS(X)                     \
  ZEMBU_COMMON_CAPABILITIES_RECORDS(X)                         \
  X(zembu_common::model::capabilities::GpuInformationForTable) \
  X(zembu_common::model::capabilities::CapabilitiesGpu)
ZEMBU_COMMON_CAPABILITIES_VIEWS(DESCRIPTOR_DECLARE_VIEW)

/// A region's cell is its name, whatever the column key; its table has the one column REGION.
template <>
struct descriptor::Describe<zembu_common::model::capabilities::Region>
    : descriptor::DescribeDefaults<zembu_common::model::capabilities::Region> {
  static std::vector<std::string> default_headers() { return {"REGION"}; }
  static std::string to_field(const zembu_common::model::capabilities::Region& region, std::string_view key) {
    return Describe<std::string>::to_field(region.name, key);
  }
};
