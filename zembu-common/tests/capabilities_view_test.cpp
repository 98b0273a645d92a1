// Tables and descriptions of the catalogue records: flavors with their GPU summary and per-unit
// sizes and speeds, regions, presets, notebook frameworks, editors and QPU flavors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include <view_testing.hpp>
#include <zembu_common/model/capabilities.hpp>

namespace zembu_common::model::capabilities {
namespace {

using zembu_grpc::testing::description;
using zembu_grpc::testing::heading;
using zembu_grpc::testing::shape;
using Keys = std::vector<std::string>;

/// The table the printer shows for `items` under the type's default columns.
template <class T>
std::string table(const std::vector<T>& items) {
  // The empty column list `{}` stands for the default columns. A failed call is only recorded
  // (EXPECT), because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns a string.
  descriptor::StringWriter out;
  EXPECT_TRUE(descriptor::Describer::describe_list_with_header(items, {}, out, descriptor::Context{}));
  return out.text();
}

// Sizes are shown in powers of 1024 and speeds in powers of 1000. 25769803776 is 24 × 1024³ and
// shows as 24.0 GiB, 25000000000 shows as 25.0 Gbps, and 999 stays just under the first step, so
// it shows as plain 999 bps.
const Flavor kL4{
    .id = "l4-1",
    .description = "one L4",
    .type_prop = "gpu",
    .gpu_information = GpuInformation{.gpu_brand = "NVIDIA", .gpu_model = "L4", .gpu_memory = 25769803776},
    .resources_per_unit = {.cpu = 22,
                           .memory = 96636764160,
                           .ephemeral_storage = 429496729600,
                           .public_network = 25000000000,
                           .private_network = 999},
    .max = 4,
    .default_ = false};
// Has no GPU record at all. 1536 bytes and 1500 bits per second both come out as 1.5, the first in
// KiB and the second in kbps, so mixing up the two bases would show here.
const Flavor kCpu{.id = "cpu",
                  .description = "CPU",
                  .type_prop = "cpu",
                  .resources_per_unit = {.cpu = 1, .memory = 1536, .public_network = 1500},
                  .max = 12,
                  .default_ = true};
// The GPU record is present but none of its fields is set. This is the counterpart of kCpu, where
// the record itself is absent; the two differ in the cell for the bare key and in the description.
const Flavor kEmptyGpu{.id = "g", .gpu_information = GpuInformation{}};

// `info` is not stored in GpuInformation: it is made from the model and the brand, yet it counts
// as a column beside the real fields.
const Keys kGpuKeys = {"gpu_brand", "gpu_model", "gpu_memory", "info"};
const Keys kResourceKeys = {"cpu", "memory", "ephemeral_storage", "public_network", "private_network"};

// Pins three things per type: every column key in order, the columns shown when none are chosen,
// and the label width of the description. Renaming or reordering a field changes what users can
// select, so it has to be changed here too.
TEST(CapabilitiesView, KeysDefaultColumnsAndWidths) {
  struct Row {
    const char* type;
    zembu_grpc::testing::Shape actual;
    Keys headers;
    std::optional<Keys> defaults = std::nullopt;  // none: every column
    std::size_t width = 0;                        // 0: not described
  };
  // Keys of nested records carry the field name as a prefix, as in `gpu_information.gpu_brand`,
  // and the member `default_` has the key `default`, since that word is reserved in C++. The width
  // is the longest label with its colon: "Resources Per Unit:" gives 19 for Flavor, "Gpu Memory:"
  // gives 11 and "Ephemeral Storage:" gives 18.
  const Row rows[] = {
      {"Flavor",
       shape<Flavor>(),
       {"id", "description", "type_prop", "gpu_information.gpu_brand", "gpu_information.gpu_model",
        "gpu_information.gpu_memory", "gpu_information.info", "resources_per_unit.cpu",
        "resources_per_unit.memory", "resources_per_unit.ephemeral_storage",
        "resources_per_unit.public_network", "resources_per_unit.private_network", "max", "default"},
       Keys{"id", "type_prop", "description", "resources_per_unit.cpu", "resources_per_unit.memory",
            "gpu_information.info", "default", "max"},
       19},
      {"GpuInformation", shape<GpuInformation>(), kGpuKeys, std::nullopt, 11},
      {"ResourcePerUnit", shape<ResourcePerUnit>(), kResourceKeys, std::nullopt, 18},
      {"GpuInformationForTable", shape<GpuInformationForTable>(), {"info"}},
      {"CapabilitiesGpu", shape<CapabilitiesGpu>(), {"model", "max_gpus", "default"}},
      {"Preset",
       shape<Preset>(),
       {"image", "name", "type_prop", "capabilities.volume", "capabilities.exec", "capabilities.log",
        "capabilities.ssh", "capabilities.flavor_types", "capabilities.resources.max_gpu", "partner.id",
        "partner.name", "partner.flavor", "doc_url", "description", "snippet"},
       Keys{"partner.id", "image", "type_prop", "name"}},
      {"PresetCapabilities",
       shape<PresetCapabilities>(),
       {"volume", "exec", "log", "ssh", "flavor_types", "resources.max_gpu"}},
      {"PresetResources", shape<PresetResources>(), {"max_gpu"}},
      {"PresetPartner", shape<PresetPartner>(), {"id", "name", "flavor"}},
      {"DocUrl", shape<DocUrl>(), {"name", "url"}},
      {"NotebookFramework",
       shape<NotebookFramework>(),
       {"id", "name", "versions", "description", "doc_url", "logo_url", "saved_paths", "framework_type",
        "supported_qpus"},
       Keys{"id", "name", "framework_type", "description", "doc_url", "versions"},
       15},
      {"NotebookEditor",
       shape<NotebookEditor>(),
       {"id", "name", "versions", "description", "doc_url", "logo_url"},
       Keys{"id", "name", "description", "doc_url"},
       12},
      {"CapabilityQPUFlavor",
       shape<CapabilityQPUFlavor>(),
       {"id", "name", "description", "qubits"},
       std::nullopt,
       12},
      {"CapabilityFramework",
       shape<CapabilityFramework>(),
       {"id", "name", "versions", "description", "doc_url"},
       Keys{"id", "name", "doc_url", "versions"}},
      {"CapabilityEditor",
       shape<CapabilityEditor>(),
       {"id", "name", "version", "description", "doc_url"},
       Keys{"id", "name", "doc_url"}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.actual.headers, r.headers) << r.type;
    // A row without its own defaults expects the default columns to equal the full key list, order
    // included.
    EXPECT_EQ(r.actual.default_headers, r.defaults.value_or(r.headers)) << r.type;
    if (r.width) {
      EXPECT_EQ(r.actual.width, r.width) << r.type;
    }
  }
  // Region stands outside the rows because its single column is named by the fixed upper-case text
  // REGION, not by a field key.
  EXPECT_EQ(descriptor::default_headers<Region>(), Keys{"REGION"});
}

// A few keys have headings of their own; the others fall back to the whole key in upper case, dots
// included. So `resources_per_unit.cpu` gives CPU-PER-UNIT while its sibling `public_network`
// keeps the long dotted form. For Preset, `type_prop.x` still gives TYPE, so what follows a plain
// field's name is ignored.
TEST(CapabilitiesView, Headings) {
  struct Case {
    std::string heading;
    std::string expected;
  };
  const Case cases[] = {
      {heading<Flavor>("type_prop"), "TYPE"},
      {heading<Flavor>("resources_per_unit.cpu"), "CPU-PER-UNIT"},
      {heading<Flavor>("resources_per_unit.memory"), "MEMORY-PER-UNIT"},
      {heading<Flavor>("resources_per_unit.public_network"), "RESOURCES_PER_UNIT.PUBLIC_NETWORK"},
      {heading<Flavor>("gpu_information.info"), "GPU_INFORMATION.INFO"},
      {heading<Flavor>("gpu_information.gpu_brand"), "GPU_INFORMATION.GPU_BRAND"},
      {heading<Flavor>("type"), "TYPE"},  // no heading of its own: the key upper-cased
      {heading<ResourcePerUnit>("cpu"), "CPU-PER-UNIT"},
      {heading<Preset>("type_prop"), "TYPE"},
      {heading<Preset>("type_prop.x"), "TYPE"},
      {heading<Preset>("capabilities.ssh"), "CAPABILITIES.SSH"},
      {heading<Preset>("partner.id"), "PARTNER.ID"},
      {heading<NotebookFramework>("framework_type"), "TYPE"},
      {heading<NotebookFramework>("supported_qpus"), "SUPPORTED_QPUS"},
      {heading<CapabilityEditor>("version"), "VERSION"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.heading, c.expected);
}

// Each column is as wide as its widest cell or heading, and the last one is not padded. The third
// row tells two kinds of nothing apart: empty text leaves a blank cell, while a GPU summary that
// cannot be made shows `~`. Zero bytes print as `0 B`, without a decimal.
TEST(FlavorView, DefaultTable) {
  EXPECT_EQ(table(std::vector{kL4, kCpu, kEmptyGpu}),
            "ID   TYPE DESCRIPTION CPU-PER-UNIT MEMORY-PER-UNIT GPU_INFORMATION.INFO DEFAULT MAX\n"
            "l4-1 gpu  one L4      22           90.0 GiB        L4 NVIDIA            false   4\n"
            "cpu  cpu  CPU         1            1.5 KiB         ~                    true    12\n"
            "g                     0            0 B             ~                    false   0\n");
}

TEST(FlavorView, Cells) {
  struct Case {
    const Flavor& flavor;
    std::string key;
    std::string cell;
  };
  // A plain field ignores the rest of the path, so `id.anything` is the id. A nested record needs
  // a key of its own after the dot: the bare `gpu_information` is not found when the record is
  // present, but gives `~` when the optional is empty, as in kCpu. `type` is not found because the
  // key is `type_prop`, even though the heading reads TYPE.
  const Case cases[] = {
      {kL4, "id.anything", "l4-1"},
      {kL4, "type_prop", "gpu"},
      {kL4, "type", "field not found"},
      {kL4, "gpu_information.gpu_brand", "NVIDIA"},
      {kL4, "gpu_information.gpu_memory", "24.0 GiB"},
      {kL4, "gpu_information", "field not found"},
      {kL4, "gpu_information.nothing", "field not found"},
      {kL4, "resources_per_unit", "field not found"},
      {kL4, "resources_per_unit.ephemeral_storage", "400.0 GiB"},
      {kL4, "resources_per_unit.public_network", "25.0 Gbps"},
      {kL4, "resources_per_unit.private_network", "999 bps"},
      {kL4, "max", "4"},
      {kCpu, "resources_per_unit.public_network", "1.5 kbps"},
      {kCpu, "gpu_information", "~"},
      {kCpu, "gpu_information.gpu_model", "~"},
      {kCpu, "gpu_information.info", "~"},
      {kEmptyGpu, "gpu_information.gpu_brand", "~"},
      {kEmptyGpu, "gpu_information.gpu_memory", "~"},
      {kEmptyGpu, "gpu_information", "field not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor::to_field(c.flavor, c.key), c.cell) << c.key;
}

TEST(FlavorView, GpuSummaryNeedsModelAndBrand) {
  struct Case {
    GpuInformation gpu;
    std::string info;
  };
  // The summary is the model, a space, then the brand, and both must be set. Set but empty texts
  // count as set, which leaves just the space; a missing model or brand gives `~` whatever else is
  // known.
  const Case cases[] = {
      {{.gpu_brand = "B", .gpu_model = "M"}, "M B"},
      {{.gpu_brand = "", .gpu_model = ""}, " "},
      {{.gpu_brand = "B"}, "~"},
      {{.gpu_model = "M", .gpu_memory = 1}, "~"},
      {{}, "~"},
  };
  for (const auto& c : cases) {
    // The summary is reached in two ways, through the table record and through the `info` cell of
    // GpuInformation, and both must agree.
    EXPECT_EQ(GpuInformationForTable::from(c.gpu).info, c.info);
    EXPECT_EQ(descriptor::to_field(c.gpu, "info"), c.info);
  }
  // The brand still shows in its own cell when the summary cannot be made.
  EXPECT_EQ(descriptor::to_field(GpuInformation{.gpu_brand = "B"}, "gpu_brand"), "B");
  // The table record answers to `info` and has no fallback for other keys.
  EXPECT_EQ(descriptor::to_field(GpuInformationForTable{"M B"}, "other"), "field not found");
}

// A nested record opens an indented block whose values line up by the block's own width, not by
// the outer one. The derived `info` has no line, since the description lists the brand and model
// themselves.
TEST(FlavorView, Descriptions) {
  EXPECT_EQ(description(kL4),
            "\nId:                 l4-1"
            "\nDescription:        one L4"
            "\nType Prop:          gpu"
            "\nGpu Information:"
            "\n  Gpu Brand:  NVIDIA"
            "\n  Gpu Model:  L4"
            "\n  Gpu Memory: 24.0 GiB"
            "\nResources Per Unit:"
            "\n  Cpu:               22"
            "\n  Memory:            90.0 GiB"
            "\n  Ephemeral Storage: 400.0 GiB"
            "\n  Public Network:    25.0 Gbps"
            "\n  Private Network:   999 bps"
            "\nMax:                4"
            "\nDefault:            false\n");
  // An absent record collapses to `~` on its own line, whereas the empty record below still opens
  // its block with `~` for each field. Only that part is searched for, and the whole text is
  // printed if it is not found.
  const std::string cpu = description(kCpu);
  EXPECT_NE(cpu.find("\nGpu Information:    ~\nResources Per Unit:\n"), std::string::npos) << cpu;
  const std::string empty_gpu = description(kEmptyGpu);
  EXPECT_NE(empty_gpu.find("\n  Gpu Brand:  ~\n  Gpu Model:  ~\n  Gpu Memory: ~\n"), std::string::npos)
      << empty_gpu;
}

// A region is just a name, so its cell is the same for whatever key is asked.
TEST(RegionView, OneColumnOfNames) {
  EXPECT_EQ(table(std::vector{Region::from("gra"), Region::from("bhs")}), "REGION\ngra\nbhs\n");
  EXPECT_EQ(descriptor::to_field(Region::from("gra"), "any.key"), "gra");
}

TEST(CapabilitiesGpuView, Cells) {
  // A negative count must keep its sign; -1 is printed as it stands, not turned into a word or a
  // large unsigned number.
  const CapabilitiesGpu gpu{.model = "L4", .max_gpus = -1, .default_ = true};
  EXPECT_EQ(table(std::vector{gpu}), "MODEL MAX_GPUS DEFAULT\nL4    -1       true\n");
  EXPECT_EQ(descriptor::to_field(gpu, "gpu"), "field not found");
}

TEST(PresetView, Cells) {
  // The partner and the type are left out, so their columns stay blank in the table below. Two
  // links and two flavor types are enough to show how lists are joined.
  const Preset links{
      .image = "a",
      .name = "Torch",
      .capabilities = {.ssh = true, .flavor_types = {"gpu", "cpu"}, .resources = {.max_gpu = 4}},
      .doc_url = {{.name = "A", .url = "u1"}, {.name = "B", .url = "u2"}},
      .description = {"a", "b"}};
  struct Case {
    const Preset& preset;
    std::string key;
    std::string cell;
  };
  const Preset empty{};
  // For a list of records the rest of the key is asked of each element and the answers are joined
  // with commas: `doc_url.url` gives `u1,u2`. The bare `doc_url` therefore says "field not found"
  // once per link, and an empty list gives an empty cell whatever the key.
  const Case cases[] = {
      {links, "image", "a"},
      {links, "id", "field not found"},
      {links, "type", "field not found"},
      {links, "name.anything", "Torch"},
      {links, "doc_url.url", "u1,u2"},
      {links, "doc_url.name", "A,B"},
      {links, "doc_url", "field not found,field not found"},
      {links, "description", "a,b"},
      {links, "capabilities.flavor_types", "gpu,cpu"},
      {links, "capabilities.ssh", "true"},
      {links, "capabilities.exec.x", "false"},
      {links, "capabilities.resources.max_gpu", "4"},
      {links, "capabilities.resources.max_gpu.x", "4"},
      {links, "capabilities", "field not found"},
      {links, "capabilities.resources", "field not found"},
      {links, "partner", "field not found"},
      {links, "", "field not found"},
      {empty, "doc_url", ""},
      {empty, "doc_url.url", ""},
      {empty, "description", ""},
      {empty, "capabilities.resources.max_gpu", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor::to_field(c.preset, c.key), c.cell) << c.key;
  // The first row is 22 spaces: the columns of 10, 5 and 4 characters with one space after each.
  // The unpadded last column adds nothing.
  EXPECT_EQ(table(std::vector{empty, links}),
            "PARTNER.ID IMAGE TYPE NAME\n                      \n           a          Torch\n");
}

// `saved_paths` is set to an empty list while `supported_qpus` is not set at all, so that the two
// states can be compared in cells and in the description.
const NotebookFramework kTorch{.id = "torch",
                               .name = "PyTorch",
                               .versions = {"2.1", "2.2"},
                               .description = "Deep learning",
                               .doc_url = "https://docs.example.org/torch",
                               .logo_url = "https://img.example.org/torch.svg",
                               .saved_paths = std::vector<std::string>{},
                               .framework_type = "notebook"};

TEST(CatalogueView, FrameworkTableAndCells) {
  const NotebookFramework bare{.id = "x",
                               .saved_paths = std::vector<std::string>{"/a", "/b"},
                               .supported_qpus = std::vector<std::string>{"q"}};
  // `bare` has values in `saved_paths` and `supported_qpus`, yet its row shows only the id,
  // because neither is a default column.
  EXPECT_EQ(table(std::vector{kTorch, bare}),
            "ID    NAME    TYPE     DESCRIPTION   DOC_URL                        VERSIONS\n"
            "torch PyTorch notebook Deep learning https://docs.example.org/torch 2.1,2.2\n"
            "x                                                                   \n");
  struct Case {
    const NotebookFramework& framework;
    std::string key;
    std::string cell;
  };
  // An optional list that is set but empty gives an empty cell, and one that is not set gives `~`.
  // `versions` is a plain list, so it can only be empty.
  const Case cases[] = {
      {kTorch, "type", "field not found"}, {kTorch, "framework_type", "notebook"},
      {kTorch, "name.x", "PyTorch"},       {kTorch, "versions.x", "2.1,2.2"},
      {kTorch, "saved_paths", ""},  // present and empty
      {kTorch, "supported_qpus", "~"},     {bare, "saved_paths", "/a,/b"},
      {bare, "supported_qpus", "q"},       {bare, "versions", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor::to_field(c.framework, c.key), c.cell) << c.key;
  // 4294967295 is the largest 32-bit unsigned value; printing it through a signed type of that
  // size would give -1.
  const CapabilityQPUFlavor qpu{.id = "q", .name = "Q", .description = "d", .qubits = 4294967295u};
  EXPECT_EQ(table(std::vector{qpu}), "ID NAME DESCRIPTION QUBITS\nq  Q    d           4294967295\n");
  EXPECT_EQ(descriptor::to_field(qpu, "qubits.x"), "4294967295");
  // The versions of both editor types stay out of the default table, so the "4" here and the "1"
  // below do not appear; CapabilityFramework does show its versions.
  EXPECT_EQ(table(std::vector{NotebookEditor{.id = "jl", .versions = {"4"}}}),
            "ID NAME DESCRIPTION DOC_URL\njl                  \n");
  EXPECT_EQ(table(std::vector{CapabilityEditor{.id = "e", .version = "1", .doc_url = "u"}}),
            "ID NAME DOC_URL\ne       u\n");
  EXPECT_EQ(table(std::vector{CapabilityFramework{.id = "f", .versions = {"1", "2"}}}),
            "ID NAME DOC_URL VERSIONS\nf               1,2\n");
}

TEST(CatalogueView, Descriptions) {
  // A list is written as one `- ` line per item, under its label. Unlike in cells, an empty list
  // and an unset one look the same here: `saved_paths` and `supported_qpus` both give `~`.
  EXPECT_EQ(description(kTorch),
            "\nId:             torch"
            "\nName:           PyTorch"
            "\nVersions:"
            "\n- 2.1"
            "\n- 2.2"
            "\nDescription:    Deep learning"
            "\nDoc Url:        https://docs.example.org/torch"
            "\nLogo Url:       https://img.example.org/torch.svg"
            "\nSaved Paths:    ~"
            "\nFramework Type: notebook"
            "\nSupported Qpus: ~\n");
  // Empty text leaves the label with its padding and nothing after it, while the empty `versions`
  // list gets `~`.
  EXPECT_EQ(description(NotebookEditor{.id = "jl", .name = "JupyterLab", .versions = {}}),
            "\nId:          jl"
            "\nName:        JupyterLab"
            "\nVersions:    ~"
            "\nDescription: "
            "\nDoc Url:     "
            "\nLogo Url:    \n");
  EXPECT_EQ(description(CapabilityQPUFlavor{.id = "q", .name = "Q", .description = "d", .qubits = 5}),
            "\nId:          q"
            "\nName:        Q"
            "\nDescription: d"
            "\nQubits:      5\n");
}

}  // namespace
}  // namespace zembu_common::model::capabilities
