// The catalogue records as the platform's REST answers carry them, and as the printer writes them:
// exact keys, the first missing key named, numbers in range, null only where a field may be
// absent (and nowhere in presets, whose every key may be absent).
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/model/capabilities.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

namespace zembu_common::model::capabilities {
namespace {

using zembu_grpc::debug_text;

/// The debug text of the record read from `json`, or "error: " and the reader's error.
template <class T>
std::string outcome(std::string_view json) {
  // The reader's error text is compared word for word, with its line and column, so these tests
  // also fix the wording and the positions.
  auto read = zembu_grpc::json::from_json<T>(json);
  if (!read) return "error: " + read.error().text();
  // The branch is chosen at compile time, so the loop is instantiated only for vectors and a
  // single record goes straight to debug_text.
  if constexpr (zembu_grpc::is_vector<T>::value) {
    std::string all;
    // A ";" follows every element, the last one too: two records give "a;b;" and an empty list
    // gives "". Expected texts for lists must be built the same way.
    for (const auto& item : *read) all += debug_text(item) + ";";
    return all;
  } else {
    return debug_text(*read);
  }
}
/// The outcome of a record read whole.
template <class T>
std::string ok(const T& record) {
  // Expected values pass through the same debug_text as the values read, so a mismatch shows both
  // records in the same form. A difference that debug_text does not print would go unnoticed here;
  // the written-and-read-back checks compare with == instead.
  return debug_text(record);
}
// Builds the same "error: " prefix as outcome, so a refused input can never match the text
// expected of a record that was read.
std::string error(std::string_view text) {
  return "error: " + std::string(text);
}

/// The part of `text` from `first` up to `end` (or to its end).
std::string between(const std::string& text, std::string_view first, std::string_view end) {
  // `first` must occur in `text`: otherwise `from` is npos and substr throws std::out_of_range.
  const auto from = text.find(first);
  // The search for `end` starts at `from`, so an earlier occurrence is ignored. When `end` is
  // missing, find gives npos, and npos minus `from` is still larger than what remains, so substr
  // stops at the end of the text.
  return text.substr(from, text.find(end, from) - from);
}

// One row of a reading table: the input, and the full text outcome must give for it, built with ok
// or error (list rows join several ok texts with ";").
struct Case {
  std::string json;
  std::string expected;
};

// T cannot be deduced from the cases, so each caller names it. It may be a record or a vector of
// records, since outcome handles both.
template <class T>
void expect_reads(const std::vector<Case>& cases) {
  // EXPECT_EQ does not stop the loop, so one run reports every failing row, and the streamed input
  // tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(outcome<T>(c.json), c.expected) << c.json;
}

const std::string kResources =
    R"({"cpu": 8, "memory": 34359738368, "ephemeralStorage": 0, "publicNetwork": 1000000000,
        "privateNetwork": 18446744073709551615})";
// The record that kResources must read as. The two are kept in step by hand, so a number changed
// in one has to be changed in the other.
const ResourcePerUnit kResourcesRecord{.cpu = 8,
                                       .memory = 34359738368,
                                       .ephemeral_storage = 0,
                                       .public_network = 1000000000,
                                       .private_network = 18446744073709551615ull};

/// A flavor object with `gpu` (a member text, or nothing) before the resources and `tail` after.
std::string flavor_json(std::string_view gpu, std::string_view tail = R"(, "max": 4, "default": false)") {
  // The pieces are joined without separators: a non-empty `gpu` has to end with a comma and `tail`
  // has to begin with one. An empty `gpu` still leaves valid JSON, because the text before it
  // already ends with a comma.
  return R"({"id": "l4-1", "description": "one L4", "type": "gpu", )" + std::string(gpu) +
         R"("resourcesPerUnit": )" + kResources + std::string(tail) + "}";
}
// The record flavor_json describes with its default tail. std::nullopt stands for a key that is
// absent or null, while GpuInformation{} stands for an object that is present but sets nothing;
// the tests keep the two apart.
Flavor flavor(std::optional<GpuInformation> gpu) {
  return {.id = "l4-1",
          .description = "one L4",
          .type_prop = "gpu",
          .gpu_information = std::move(gpu),
          .resources_per_unit = kResourcesRecord,
          .max = 4,
          .default_ = false};
}

// A flavor is read from an object or from an array in field order. An object may leave out
// gpuInformation, but an array needs all seven places, with null holding the place of an absent
// value: six elements are an invalid length, and an eighth is reported as trailing characters.
TEST(FlavorJson, Reads) {
  const GpuInformation l4{.gpu_brand = "NVIDIA", .gpu_model = "L4", .gpu_memory = 24696061952};
  // Values are checked as they are met and missing keys only at the closing brace: `{"id": "a",
  // "default": null}` is refused for the null, although description is missing too. A repeated key
  // is reported at the end of its second name, before its value is looked at. Numbers written with
  // a fraction or exponent are refused even when whole (12.0, 1e2), and 18446744073709551616, one
  // past the u64 range, arrives as a floating point number and is refused as such.
  expect_reads<Flavor>({
      {flavor_json(
           R"("gpuInformation": {"gpuBrand": "NVIDIA", "gpuModel": "L4", "gpuMemory": 24696061952}, )"),
       ok(flavor(l4))},
      {flavor_json(""), ok(flavor(std::nullopt))},
      {flavor_json(R"("gpuInformation": null, )"), ok(flavor(std::nullopt))},
      {flavor_json(R"("gpuInformation": {}, )"), ok(flavor(GpuInformation{}))},
      {flavor_json(R"("gpuInformation": {"gpuBrand": null, "gpuModel": "L4", "gpuMemory": 0}, )"),
       ok(flavor(GpuInformation{.gpu_model = "L4", .gpu_memory = 0}))},
      // Unknown keys are skipped whatever they hold; keys in another case or form are unknown.
      {flavor_json(R"("ID": 1, "gpu_information": {"x": [1, {"y": null}]}, "extra": [[]], )"),
       ok(flavor(std::nullopt))},
      {R"(["l4-1", "one L4", "gpu", null, [8, 34359738368, 0, 1000000000, 18446744073709551615], 4, false])",
       ok(flavor(std::nullopt))},
      {R"(["l4-1", "one L4", "gpu", [null, "L4", 0], )" + kResources + ", 4, false]",
       ok(flavor(GpuInformation{.gpu_model = "L4", .gpu_memory = 0}))},

      {"{}", error("missing field `id` at line 1 column 2")},
      {R"({"id": "a", "description": "", "max": 1, "default": true})",
       error("missing field `type` at line 1 column 57")},
      {flavor_json("", R"(, "default": false)"), error("missing field `max` at line 2 column 66")},
      {flavor_json("", R"(, "max": 4)"), error("missing field `default` at line 2 column 58")},
      {flavor_json("", R"(, "max": 4, "default": false, "default": null)"),
       error("duplicate field `default` at line 2 column 86")},
      {R"({"id": "a", "description": "", "type": "", "resourcesPerUnit": null, "max": 1, "default": true})",
       error("invalid type: null, expected struct ResourcePerUnit at line 1 column 67")},
      {R"({"id": "a", "default": null})",
       error("invalid type: null, expected a boolean at line 1 column 27")},
      {R"({"id": null})", error("invalid type: null, expected a string at line 1 column 11")},
      {R"({"resourcesPerUnit": {"cpu": 1, "memory": 1, "ephemeralStorage": 1, "publicNetwork": 1}})",
       error("missing field `privateNetwork` at line 1 column 87")},
      {flavor_json(R"("gpuInformation": {"gpuMemory": 2.5}, )"),
       error("invalid type: floating point `2.5`, expected u64 at line 1 column 90")},
      {flavor_json(R"("gpuInformation": {"gpuMemory": -1}, )"),
       error("invalid value: integer `-1`, expected u64 at line 1 column 89")},
      {flavor_json(R"("gpuInformation": {"gpuMemory": "1"}, )"),
       error("invalid type: string \"1\", expected u64 at line 1 column 90")},
      {R"({"max": 12.0})", error("invalid type: floating point `12.0`, expected u64 at line 1 column 12")},
      {R"({"max": 1e2})", error("invalid type: floating point `100.0`, expected u64 at line 1 column 11")},
      {R"({"max": 18446744073709551616})",
       error("invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 28")},
      {R"({"id": "a", "id": "a"})", error("duplicate field `id` at line 1 column 16")},
      {R"({"gpuInformation": {"gpuModel": "a", "gpuModel": "a"}})",
       error("duplicate field `gpuModel` at line 1 column 47")},
      {R"({"gpuInformation": null, "gpuInformation": {}})",
       error("duplicate field `gpuInformation` at line 1 column 41")},
      {R"("l4-1")", error("invalid type: string \"l4-1\", expected struct Flavor at line 1 column 6")},
      {R"({"gpuInformation": 5})",
       error("invalid type: integer `5`, expected struct GpuInformation at line 1 column 20")},
      {R"(["l4-1", "one L4", "gpu", null, [8, 1, 0, 1, 1], 4])",
       error("invalid length 6, expected struct Flavor with 7 elements at line 1 column 51")},
      {R"(["a", "", "", [null, null], [], 4, false])",
       error("invalid length 2, expected struct GpuInformation with 3 elements at line 1 column 26")},
      {R"(["a", "", "", null, [1, 1, 1, 1], 4, false])",
       error("invalid length 4, expected struct ResourcePerUnit with 5 elements at line 1 column 32")},
      {R"(["a", "", "", null, [1, 1, 1, 1, 1], 4, false, 1])",
       error("trailing characters at line 1 column 48")},
  });
}

// A list is read all or nothing: a bad element yields its own error, with the position counted in
// the whole document, and none of the good elements before it.
TEST(FlavorJson, ListsFailWholeOnOneBadElement) {
  const std::string good = flavor_json("");
  // The position of the bad element can be traced: the second line of `good` has 76 characters and
  // `, {"id": "b"}` adds 13, which gives column 89, the brace where the missing description is
  // noticed. An object in place of the list is refused at column 0, before anything in it is
  // consumed.
  expect_reads<std::vector<Flavor>>({
      {"[]", ""},
      {"[" + good + ", " + good + "]", ok(flavor(std::nullopt)) + ";" + ok(flavor(std::nullopt)) + ";"},
      {"[" + good + R"(, {"id": "b"}])", error("missing field `description` at line 2 column 89")},
      {"{}", error("invalid type: map, expected a sequence at line 1 column 0")},
  });
}

// A Region is a bare string in JSON and YAML, with no object around it, so a number or null in the
// list is refused as not being a string.
TEST(RegionJson, StringsOnly) {
  auto regions = zembu_grpc::json::from_json<std::vector<Region>>(R"(["gra", "bhs"])");
  // ASSERT rather than EXPECT, because the next lines dereference the result and must not run
  // after a failed read.
  ASSERT_TRUE(regions);
  EXPECT_EQ(*regions, (std::vector<Region>{Region::from("gra"), Region::from("bhs")}));
  EXPECT_EQ(zembu_grpc::json::to_json(*regions).value(), R"(["gra","bhs"])");
  EXPECT_EQ(zembu_grpc::yaml::to_yaml(*regions).value(), "- gra\n- bhs\n");
  // Holds the bare error text, without the "error: " prefix that Case rows carry, because this
  // loop calls from_json directly instead of going through outcome.
  struct Bad {
    const char* json;
    const char* text;
  };
  for (const Bad& c :
       {Bad{R"(["gra", 1])", "invalid type: integer `1`, expected a string at line 1 column 9"},
        Bad{R"([null])", "invalid type: null, expected a string at line 1 column 5"},
        Bad{R"("gra")", "invalid type: string \"gra\", expected a sequence at line 1 column 5"}}) {
    auto read = zembu_grpc::json::from_json<std::vector<Region>>(c.json);
    // error() is called only when the read failed. A read that wrongly succeeds gives "ok", which
    // matches none of the expected texts, so the row fails.
    EXPECT_EQ(read ? "ok" : read.error().text(), c.text) << c.json;
  }
}

// The writer follows the field order and leaves no key out: an absent optional is written as null.
// The expected texts are exact, so a reordered field or an added space fails the test.
TEST(FlavorJson, WrittenWithEveryKeyInOrder) {
  const Flavor gpu_flavor =
      flavor(GpuInformation{.gpu_brand = "NVIDIA", .gpu_model = "L4", .gpu_memory = 24696061952});
  // The adjacent raw strings are joined by the compiler and none contains a line break, so the
  // expected JSON is a single compact line.
  EXPECT_EQ(zembu_grpc::json::to_json(gpu_flavor).value(),
            R"({"id":"l4-1","description":"one L4","type":"gpu","gpuInformation":{"gpuBrand":"NVIDIA",)"
            R"("gpuModel":"L4","gpuMemory":24696061952},"resourcesPerUnit":{"cpu":8,"memory":34359738368,)"
            R"("ephemeralStorage":0,"publicNetwork":1000000000,"privateNetwork":18446744073709551615},)"
            R"("max":4,"default":false})");
  // The two flavors differ only in gpuInformation: std::nullopt is written as null, while an empty
  // GpuInformation is written as an object whose three keys are null. That difference is what lets
  // both read back unchanged.
  EXPECT_EQ(zembu_grpc::json::to_json(std::vector{flavor(std::nullopt), flavor(GpuInformation{})}).value(),
            R"([{"id":"l4-1","description":"one L4","type":"gpu","gpuInformation":null,"resourcesPerUnit":)"
            R"({"cpu":8,"memory":34359738368,"ephemeralStorage":0,"publicNetwork":1000000000,)"
            R"("privateNetwork":18446744073709551615},"max":4,"default":false},)"
            R"({"id":"l4-1","description":"one L4","type":"gpu","gpuInformation":{"gpuBrand":null,)"
            R"("gpuModel":null,"gpuMemory":null},"resourcesPerUnit":{"cpu":8,"memory":34359738368,)"
            R"("ephemeralStorage":0,"publicNetwork":1000000000,"privateNetwork":18446744073709551615},)"
            R"("max":4,"default":false}])");
  // YAML uses the same keys and order as JSON, with nested records indented by two spaces.
  EXPECT_EQ(zembu_grpc::yaml::to_yaml(gpu_flavor).value(),
            "id: l4-1\n"
            "description: one L4\n"
            "type: gpu\n"
            "gpuInformation:\n"
            "  gpuBrand: NVIDIA\n"
            "  gpuModel: L4\n"
            "  gpuMemory: 24696061952\n"
            "resourcesPerUnit:\n"
            "  cpu: 8\n"
            "  memory: 34359738368\n"
            "  ephemeralStorage: 0\n"
            "  publicNetwork: 1000000000\n"
            "  privateNetwork: 18446744073709551615\n"
            "max: 4\n"
            "default: false\n");
  // Only the GPU part is compared. The cut stops just before resourcesPerUnit, so the line break
  // ending the last GPU line belongs to the expected text.
  EXPECT_EQ(between(zembu_grpc::yaml::to_yaml(flavor(GpuInformation{.gpu_model = "M"})).value(),
                    "gpuInformation", "resourcesPerUnit"),
            "gpuInformation:\n  gpuBrand: null\n  gpuModel: M\n  gpuMemory: null\n");
  EXPECT_EQ(
      between(zembu_grpc::yaml::to_yaml(flavor(std::nullopt)).value(), "gpuInformation", "resourcesPerUnit"),
      "gpuInformation: null\n");
  // What is written reads back as the same flavor.
  for (const Flavor& f : {gpu_flavor, flavor(std::nullopt), flavor(GpuInformation{})})
    EXPECT_EQ(zembu_grpc::json::from_json<Flavor>(zembu_grpc::json::to_json(f).value()).value(), f);
}

// Defaults fill in only for what is left out. A null is a value of the wrong type for every field
// tried here, so it is refused rather than taken as absent.
TEST(PresetJson, AbsentKeysAndShortArraysKeepDefaultsNullIsRefused) {
  // The member names do not always match the keys: `image` is read from "id" and `type_prop` from
  // "type". max_gpu is set to 4294967295, the largest u32.
  const Preset full{
      .image = "img",
      .name = "Torch",
      .type_prop = "notebook",
      .capabilities = {.volume = true,
                       .exec = false,
                       .log = true,
                       .ssh = true,
                       .flavor_types = {"gpu", "cpu"},
                       .resources = {.max_gpu = 4294967295u}},
      .partner = {.id = "p1", .name = "Partner", .flavor = "gold"},
      .doc_url = {{.name = "A", .url = "u1"}, {.name = "B", .url = "u2"}},
      .description = {"a", "b"},
      .snippet = "zembu notebook run",
  };
  // Arrays may stop early, so `["i", "n"]` sets image and name only, but a ninth element is still
  // refused as trailing characters. Inside capabilities the key is flavor_types, while resources
  // uses maxGpu; the other spelling of either is skipped and leaves the default. 4294967296 is an
  // invalid value rather than a floating point number, because it is still read as an integer and
  // only then found too large for u32.
  expect_reads<Preset>({
      {R"({"id": "img", "name": "Torch", "type": "notebook",
           "capabilities": {"volume": true, "exec": false, "log": true, "ssh": true,
                            "flavor_types": ["gpu", "cpu"], "resources": {"maxGpu": 4294967295}},
           "partner": {"id": "p1", "name": "Partner", "flavor": "gold"},
           "docUrl": [{"name": "A", "url": "u1"}, ["B", "u2"]], "description": ["a", "b"],
           "snippet": "zembu notebook run"})",
       ok(full)},
      {"{}", ok(Preset{})},
      {"[]", ok(Preset{})},
      {R"(["i", "n"])", ok(Preset{.image = "i", .name = "n"})},
      {R"({"id": "a"})", ok(Preset{.image = "a"})},
      // Keys that differ from the record's in case or form are unknown, and skipped.
      {R"({"ID": "x", "image": "x", "type_prop": "t",
           "capabilities": {"flavorTypes": ["x"], "max_gpu": 3, "resources": {"max_gpu": 2, "MaxGpu": 1}}})",
       ok(Preset{})},
      {R"({"name": "n", "partner": {"name": "n"}})", ok(Preset{.name = "n", .partner = {.name = "n"}})},
      {R"({"capabilities": [true, true]})", ok(Preset{.capabilities = {.volume = true, .exec = true}})},

      {R"({"name": "n", "name": "n"})", error("duplicate field `name` at line 1 column 20")},
      {R"({"partner": null})",
       error("invalid type: null, expected struct PresetPartner at line 1 column 16")},
      {R"({"name": null})", error("invalid type: null, expected a string at line 1 column 13")},
      {R"({"docUrl": [null]})", error("invalid type: null, expected struct DocUrl at line 1 column 16")},
      {R"({"capabilities": {"resources": {"maxGpu": 4294967296}}})",
       error("invalid value: integer `4294967296`, expected u32 at line 1 column 52")},
      {R"({"capabilities": {"resources": {"maxGpu": -1}}})",
       error("invalid value: integer `-1`, expected u32 at line 1 column 44")},
      {R"({"capabilities": {"resources": {"maxGpu": 1.5}}})",
       error("invalid type: floating point `1.5`, expected u32 at line 1 column 45")},
      {R"({"capabilities": {"ssh": "true"}})",
       error("invalid type: string \"true\", expected a boolean at line 1 column 31")},
      {R"({"description": "a"})",
       error("invalid type: string \"a\", expected a sequence at line 1 column 19")},
      {R"(["", "", "", {}, {}, [], [], "", 1])", error("trailing characters at line 1 column 34")},
      {"5", error("invalid type: integer `5`, expected struct Preset at line 1 column 1")},
  });
  // An empty object is a complete preset, so it counts as a list element of its own. In the second
  // row that good first element does not save the list from the null after it.
  expect_reads<std::vector<Preset>>({
      {R"([{}, {"id": "b"}])", ok(Preset{}) + ";" + ok(Preset{.image = "b"}) + ";"},
      {R"([{}, {"snippet": null}])", error("invalid type: null, expected a string at line 1 column 21")},
  });
}

// Returns a fresh record on each call, so a test can reset fields on its copy without affecting
// the others.
NotebookFramework torch() {
  // supported_qpus names its vector type on purpose: it makes the optional hold an empty list,
  // written as []. A plain {} would leave the optional without a value, which is written as null.
  return {.id = "torch",
          .name = "PyTorch",
          .versions = {"2.1", "2.2"},
          .description = "Deep learning",
          .doc_url = "https://docs.example.org/torch",
          .logo_url = "https://img.example.org/torch.svg",
          .saved_paths = std::vector<std::string>{"/workspace"},
          .framework_type = "notebook",
          .supported_qpus = std::vector<std::string>{}};
}

TEST(CatalogueJson, Reads) {
  const std::string framework_keys =
      R"("id": "torch", "name": "PyTorch", "versions": ["2.1", "2.2"], "description": "Deep learning",
         "docUrl": "https://docs.example.org/torch", "logoUrl": "https://img.example.org/torch.svg")";
  // With both optional lists unset, this is the record expected when savedPaths and supportedQpus
  // are left out and also when they are null.
  NotebookFramework without_lists = torch();
  without_lists.saved_paths.reset();
  without_lists.supported_qpus.reset();
  // A null still counts as an occurrence of its key, so savedPaths given twice as null is a
  // duplicate. frameworkType is not a key of the record, so between two "type" keys it is skipped
  // and the error names type. As an array the record needs all nine places, even though two of the
  // keys may be absent from an object.
  expect_reads<NotebookFramework>({
      {"{" + framework_keys + R"(, "savedPaths": ["/workspace"], "type": "notebook", "supportedQpus": []})",
       ok(torch())},
      {"{" + framework_keys + R"(, "type": "notebook", "extra": {"savedPaths": null}})", ok(without_lists)},
      {"{" + framework_keys + R"(, "savedPaths": null, "type": "notebook", "supportedQpus": null})",
       ok(without_lists)},
      {R"(["torch", "PyTorch", ["2.1", "2.2"], "Deep learning", "https://docs.example.org/torch",
          "https://img.example.org/torch.svg", ["/workspace"], "notebook", []])",
       ok(torch())},
      {"{" + framework_keys + "}", error("missing field `type` at line 2 column 100")},
      {"{" + framework_keys + R"(, "type": "t", "frameworkType": "t", "type": "t"})",
       error("duplicate field `type` at line 2 column 142")},
      {R"({"savedPaths": null, "savedPaths": null})",
       error("duplicate field `savedPaths` at line 1 column 33")},
      {R"({"logoUrl": null})", error("invalid type: null, expected a string at line 1 column 16")},
      {R"({"versions": ["2.1", 2]})",
       error("invalid type: integer `2`, expected a string at line 1 column 22")},
      {R"({"savedPaths": "/workspace"})",
       error("invalid type: string \"/workspace\", expected a sequence at line 1 column 27")},
      {R"(["torch", "PyTorch", [], "", "", "", null, "notebook"])",
       error("invalid length 8, expected struct NotebookFramework with 9 elements at line 1 column 54")},
      {"[]", error("invalid length 0, expected struct NotebookFramework with 9 elements at line 1 column 2")},
      {"null", error("invalid type: null, expected struct NotebookFramework at line 1 column 4")},
  });
  // The editor record has no type, so that key is skipped here, although a notebook framework
  // requires it. An empty list or string satisfies a required key; only leaving the key out is an
  // error.
  expect_reads<NotebookEditor>({
      {R"({"id": "jl", "name": "JupyterLab", "versions": [], "description": "", "docUrl": "d", "logoUrl": "l",
          "type": "ignored"})",
       ok(NotebookEditor{.id = "jl", .name = "JupyterLab", .doc_url = "d", .logo_url = "l"})},
      {R"({"id": "jl", "name": "JupyterLab", "versions": [], "description": "", "docUrl": "d"})",
       error("missing field `logoUrl` at line 1 column 84")},
      {R"(["jl", "JupyterLab", [], "", "d"])",
       error("invalid length 5, expected struct NotebookEditor with 6 elements at line 1 column 33")},
  });
  // 4294967295 is the largest u32; the refused rows below try the next number up, 4294967296, and
  // -1.
  const CapabilityQPUFlavor qpu{.id = "q", .name = "Q", .description = "d", .qubits = 4294967295u};
  expect_reads<CapabilityQPUFlavor>({
      {R"({"id": "q", "name": "Q", "description": "d", "qubits": 4294967295})", ok(qpu)},
      {R"(["q", "Q", "d", 4294967295])", ok(qpu)},
      {R"(["q", "Q", "d"])",
       error("invalid length 3, expected struct CapabilityQPUFlavor with 4 elements at line 1 column 15")},
      {R"(["q", "Q", "d", 1, 2])", error("trailing characters at line 1 column 20")},
      {R"({"qubits": -1})", error("invalid value: integer `-1`, expected u32 at line 1 column 13")},
      {R"({"qubits": 4294967296})",
       error("invalid value: integer `4294967296`, expected u32 at line 1 column 21")},
      {R"({"qubits": 2.5})", error("invalid type: floating point `2.5`, expected u32 at line 1 column 14")},
      {R"({"qubits": 12.0})", error("invalid type: floating point `12.0`, expected u32 at line 1 column 15")},
      {R"({"qubits": "4"})", error("invalid type: string \"4\", expected u32 at line 1 column 14")},
      {R"({"qubits": 1, "qubits": 1})", error("duplicate field `qubits` at line 1 column 22")},
  });
  // logoUrl is not part of this record, so even the number 5 is skipped there without a type
  // check. A single string is not accepted as a list of one version.
  expect_reads<CapabilityFramework>({
      {R"({"id": "f", "name": "F", "versions": ["1"], "description": "d", "docUrl": "u", "logoUrl": 5})",
       ok(CapabilityFramework{
           .id = "f", .name = "F", .versions = {"1"}, .description = "d", .doc_url = "u"})},
      {R"({"id": "f", "name": "F", "versions": "1"})",
       error("invalid type: string \"1\", expected a sequence at line 1 column 40")},
      {R"(["f"])",
       error("invalid length 1, expected struct CapabilityFramework with 5 elements at line 1 column 5")},
  });
  // This record has one `version` string where the framework has a `versions` list. A "versions"
  // key is therefore unknown, and the error names the missing version instead of a wrong type.
  expect_reads<CapabilityEditor>({
      {R"(["e", "E", "4.0", "d", "u"])",
       ok(CapabilityEditor{.id = "e", .name = "E", .version = "4.0", .description = "d", .doc_url = "u"})},
      {R"({"id": "e", "name": "E", "versions": ["4.0"], "description": "d", "docUrl": "u"})",
       error("missing field `version` at line 1 column 80")},
  });
  // Each element may choose its own form, so an array and an object can stand side by side in one
  // list and give equal records.
  expect_reads<std::vector<CapabilityQPUFlavor>>({
      {R"([["q", "Q", "d", 4294967295], {"id": "q", "name": "Q", "description": "d", "qubits": 4294967295}])",
       ok(qpu) + ";" + ok(qpu) + ";"},
      {R"([["q", "Q", "d", 1], ["q", "Q", "d", -1]])",
       error("invalid value: integer `-1`, expected u32 at line 1 column 39")},
  });
}

// Framework lists keep three states apart when written: filled, empty as [], and absent as null.
TEST(CatalogueJson, WrittenWithEveryKeyInOrder) {
  NotebookFramework without_lists = torch();
  without_lists.saved_paths.reset();
  without_lists.supported_qpus.reset();
  EXPECT_EQ(zembu_grpc::json::to_json(torch()).value(),
            R"({"id":"torch","name":"PyTorch","versions":["2.1","2.2"],"description":"Deep learning",)"
            R"("docUrl":"https://docs.example.org/torch","logoUrl":"https://img.example.org/torch.svg",)"
            R"("savedPaths":["/workspace"],"type":"notebook","supportedQpus":[]})");
  EXPECT_EQ(zembu_grpc::json::to_json(without_lists).value(),
            R"({"id":"torch","name":"PyTorch","versions":["2.1","2.2"],"description":"Deep learning",)"
            R"("docUrl":"https://docs.example.org/torch","logoUrl":"https://img.example.org/torch.svg",)"
            R"("savedPaths":null,"type":"notebook","supportedQpus":null})");
  // The versions are quoted because a bare 2.1 would be a number in YAML, not a string. A filled
  // list is written one item per line, an empty one as [] beside its key.
  EXPECT_EQ(zembu_grpc::yaml::to_yaml(torch()).value(),
            "id: torch\n"
            "name: PyTorch\n"
            "versions:\n"
            "- '2.1'\n"
            "- '2.2'\n"
            "description: Deep learning\n"
            "docUrl: https://docs.example.org/torch\n"
            "logoUrl: https://img.example.org/torch.svg\n"
            "savedPaths:\n"
            "- /workspace\n"
            "type: notebook\n"
            "supportedQpus: []\n");
  // The output has no blank line, so "\n\n" is not found and the cut runs to the end of the text.
  // This also checks that nothing is written after supportedQpus.
  EXPECT_EQ(between(zembu_grpc::yaml::to_yaml(without_lists).value(), "savedPaths", "\n\n"),
            "savedPaths: null\ntype: notebook\nsupportedQpus: null\n");
  // Plain strings left unset are written as "" and not as null, since null is kept for optional
  // fields; the reader would refuse a null there.
  EXPECT_EQ(zembu_grpc::json::to_json(NotebookEditor{.id = "jl", .versions = {"4"}}).value(),
            R"({"id":"jl","name":"","versions":["4"],"description":"","docUrl":"","logoUrl":""})");
  EXPECT_EQ(
      zembu_grpc::json::to_json(std::vector{CapabilityQPUFlavor{.id = "q", .qubits = 4294967295u}}).value(),
      R"([{"id":"q","name":"","description":"","qubits":4294967295}])");
  // An empty string is quoted in YAML, because a key with nothing after it would mean null.
  EXPECT_EQ(zembu_grpc::yaml::to_yaml(CapabilityQPUFlavor{.id = "q", .qubits = 7}).value(),
            "id: q\nname: ''\ndescription: ''\nqubits: 7\n");
  // Compares the records themselves with ==. torch() holds an empty supported_qpus and
  // without_lists holds none, so the round trip has to preserve both [] and null.
  for (const NotebookFramework& f : {torch(), without_lists})
    EXPECT_EQ(zembu_grpc::json::from_json<NotebookFramework>(zembu_grpc::json::to_json(f).value()).value(),
              f);
}

}  // namespace
}  // namespace zembu_common::model::capabilities
