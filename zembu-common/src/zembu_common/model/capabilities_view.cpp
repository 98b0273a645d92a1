// The views of the catalogue records, compiled once.
#include <zembu_common/model/capabilities.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_common::model::capabilities {

// Presets and the older notebook capabilities are shown as table rows only.
ZEMBU_ROW_VIEWS(PresetResources, PresetCapabilities, PresetPartner, DocUrl)

/// The summary's column `info` joins the GPU's own, unprefixed; descriptions leave it out.
constexpr auto describe_view(const GpuInformation*) {
  using namespace zembu_grpc::view;
  // `info` is no field of GpuInformation: the lambda computes it from the whole record through
  // GpuInformationForTable::from.
  return family<GpuInformation>()
      .with<&GpuInformation::gpu_memory>(as(zembu_grpc::display::maybe_human_bytes))
      .append(extra([](const GpuInformation& gpu) { return GpuInformationForTable::from(gpu); }));
}

constexpr auto describe_view(const ResourcePerUnit*) {
  using namespace zembu_grpc::view;
  using T = ResourcePerUnit;
  // Memory and storage are formatted as byte sizes but the two network fields as bit rates, so a
  // new field needs the formatter of its own unit.
  return family<T>()
      .with<&T::cpu>(heading("CPU-PER-UNIT"))
      .with<&T::memory>(heading("MEMORY-PER-UNIT"), as(zembu_grpc::display::human_bytes))
      .with<&T::ephemeral_storage>(as(zembu_grpc::display::human_bytes))
      .with<&T::public_network>(as(zembu_grpc::display::human_bits_speed))
      .with<&T::private_network>(as(zembu_grpc::display::human_bits_speed));
}

constexpr auto describe_view(const Flavor*) {
  using namespace zembu_grpc::view;
  // Columns are picked by field name, not heading: `type_prop` is listed although it is shown as
  // TYPE. Dotted names reach into nested records, so `resources_per_unit.cpu` is the column headed
  // CPU-PER-UNIT and `gpu_information.info` the one the GPU view appends.
  return family<Flavor>()
      .with<&Flavor::type_prop>(heading("TYPE"))
      .default_columns("id", "type_prop", "description", "resources_per_unit.cpu",
                       "resources_per_unit.memory", "gpu_information.info", "default", "max");
}

constexpr auto describe_view(const GpuInformationForTable*) {
  using namespace descriptor::view;
  // Flavor's default columns refer to this name as `gpu_information.info`, so the two must change
  // together.
  return descriptor::record<GpuInformationForTable>(column<&GpuInformationForTable::info>("info"))
      .without_description();
}

constexpr auto describe_view(const CapabilitiesGpu*) {
  using namespace descriptor::view;
  using T = CapabilitiesGpu;
  // `default` is a C++ keyword, so the member carries an underscore and the column name is spelled
  // out without it.
  return descriptor::record<T>(column<&T::model>("model"), column<&T::max_gpus>("max_gpus"),
                               column<&T::default_>("default"))
      .without_description();
}

constexpr auto describe_view(const Preset*) {
  using namespace zembu_grpc::view;
  // `partner.id` is a column of PresetPartner, whose row view is declared at the top.
  return family<Preset>()
      .with<&Preset::type_prop>(heading("TYPE"))
      .default_columns("partner.id", "image", "type_prop", "name")
      .without_description();
}

constexpr auto describe_view(const NotebookFramework*) {
  using namespace zembu_grpc::view;
  return family<NotebookFramework>()
      .with<&NotebookFramework::framework_type>(heading("TYPE"))
      .default_columns("id", "name", "framework_type", "description", "doc_url", "versions");
}

constexpr auto describe_view(const NotebookEditor*) {
  return zembu_grpc::view::family<NotebookEditor>().default_columns("id", "name", "description", "doc_url");
}

ZEMBU_FAMILY_VIEWS(CapabilityQPUFlavor)

constexpr auto describe_view(const CapabilityFramework*) {
  return zembu_grpc::view::family<CapabilityFramework>()
      .default_columns("id", "name", "doc_url", "versions")
      .without_description();
}

constexpr auto describe_view(const CapabilityEditor*) {
  return zembu_grpc::view::family<CapabilityEditor>()
      .default_columns("id", "name", "doc_url")
      .without_description();
}

}  // namespace zembu_common::model::capabilities

// This has to follow the overloads above: their return types are deduced, so they cannot be used
// before they are defined.
ZEMBU_COMMON_CAPABILITIES_VIEWS(ZEMBU_DEFINE_VIEW)
