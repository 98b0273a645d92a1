// The capabilities handlers against the fake platform: each subcommand reads its catalogue entry or
// list, with its filters always sent (empty when not given), and prints it in the chosen form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <zembu/command/capabilities/capabilities.hpp>

#include "command_fixture.hpp"

namespace zembu::command::capabilities {
namespace {

using nlohmann::json;
using opts::utils::OutputList;
using opts::utils::OutputObject;
namespace o = opts::capabilities;

using Case = zembu::testing::CommandCase;
using CapabilitiesCommand = zembu::testing::CommandTest;

// Runs capabilities handlers against scripted answers and compares the requests made, the text
// printed and the error returned. `running` turns an options record into a handler, `get` scripts
// the answer to one request, and `sent` describes the request expected in return. The constants
// serve as platform answers, and each test gathers its rows in a table before passing them one by
// one to the fixture's `expect`. The path is therefore written twice in a row, once for the answer
// and once for the check.
template <class Record>
zembu::testing::Handler running(Record record) {
  // The closure owns its record, since the handler is stored in a case and called long after the
  // temporary passed in is gone. It is not `mutable`, so `run` receives the record as const.
  return [record = std::move(record)](dispatch::Env& env, const Client& client) {
    // Overload resolution on the record's type picks the handler, so a new record type needs a
    // matching `run` and no change here.
    return run(record, env, client);
  };
}

/// A GET of `path` whose query holds exactly the pairs of `query` among others, answered `answer`.
json get(std::string_view path, json answer, json query = nullptr, int status = 200) {
  // The JSON library reads a braced list of name and value pairs as an object, so this builds the
  // reply with its `status` and `json` keys.
  json script = zembu::testing::rest_script("GET", path, {{"status", status}, {"json", std::move(answer)}});
  // A null query adds no condition. `{{"compatibleWithFramework", ""}}` does add one: the
  // parameter must be there with an empty value, so a handler that dropped an unset filter would
  // not match.
  if (!query.is_null()) script["match"]["query"] = std::move(query);
  return script;
}
// One request without a body: `/capabilities/qpu` gives `[{"rest": "GET /capabilities/qpu",
// "json": null}]`. The query is not part of it, so filters are checked through `get` alone.
json sent(std::string_view path) {
  return json::array({{{"rest", "GET " + std::string(path)}, {"json", nullptr}}});
}

const json kQpu = {{"id", "q1"}, {"name", "Qubit one"}, {"description", "small"}, {"qubits", 5}};
const json kEditor = {{"id", "jupyter"},    {"name", "JupyterLab"}, {"versions", {"4"}},
                      {"description", "d"}, {"docUrl", ""},         {"logoUrl", ""}};
// `json::array()` is needed for the empty list, because empty braces would not make an array.
const json kVsCode = {{"id", "vscode"},    {"name", "VS Code"}, {"versions", json::array()},
                      {"description", ""}, {"docUrl", ""},      {"logoUrl", ""}};
// `savedPaths` and `supportedQpus` are absent here and printed as null. The id is `tf` although
// the row asks for `fw`, which shows that the output comes from the answer and not from the
// argument.
const json kFramework = {{"id", "tf"},   {"name", "TensorFlow"}, {"versions", {"2.15"}}, {"description", ""},
                         {"docUrl", ""}, {"logoUrl", ""},        {"type", "gpu"}};
// `gpuInformation` is left out and appears as null in the YAML. `nlohmann::json` sorts its keys,
// yet the output starts with `id`, so the printed order is not that of this object.
const json kFlavor = {
    {"id", "f1"},
    {"description", "one GPU"},
    {"type", "gpu"},
    {"resourcesPerUnit",
     {{"cpu", 8}, {"memory", 1024}, {"ephemeralStorage", 0}, {"publicNetwork", 0}, {"privateNetwork", 0}}},
    {"max", 4},
    {"default", true}};

// Table columns are as wide as their longest cell plus one space: `Qubit one` has 9 characters, so
// `NAME` is padded to 10. An empty list prints nothing as a table but `[]` as JSON.
TEST_F(CapabilitiesCommand, EachSubcommandReadsItsEntryAndPrintsIt) {
  // A row gives a label, the handler, the scripted answers, the expected requests and the expected
  // output. Trailing fields left out keep their defaults, as in the row for an empty flavor table.
  const std::vector<Case> cases = {
      {"quota: a description by default",
       running(o::Quota{}),
       {get("/capabilities/quota", json::object())},
       sent("/capabilities/quota"),
       "\nResources: ~\nStorage:   0 B\n"},
      {"qpu-flavor get: a description by default",
       running(o::CapabilitiesQPUFlavorGet{.id = "q1"}),
       {get("/capabilities/qpu/q1", kQpu)},
       sent("/capabilities/qpu/q1"),
       "\nId:          q1\nName:        Qubit one\nDescription: small\nQubits:      5\n"},
      {"qpu-flavor get -o json: one compact line",
       running(o::CapabilitiesQPUFlavorGet{.id = "q1", .output = OutputObject::Json}),
       {get("/capabilities/qpu/q1", kQpu)},
       sent("/capabilities/qpu/q1"),
       R"({"id":"q1","name":"Qubit one","description":"small","qubits":5})"
       "\n"},
      {"qpu-flavor list: a table of the default columns, the filter sent empty",
       running(o::CapabilitiesQPUFlavorList{}),
       {get("/capabilities/qpu", json::array({kQpu}), {{"compatibleWithFramework", ""}})},
       sent("/capabilities/qpu"),
       "ID NAME      DESCRIPTION QUBITS\nq1 Qubit one small       5\n"},
      {"flavor get -o yaml",
       running(o::FlavorGet{.id = "f1", .output = OutputObject::Yaml}),
       {get("/capabilities/flavor/f1", kFlavor)},
       sent("/capabilities/flavor/f1"),
       "id: f1\ndescription: one GPU\ntype: gpu\ngpuInformation: null\nresourcesPerUnit:\n  cpu: 8\n"
       "  memory: 1024\n  ephemeralStorage: 0\n  publicNetwork: 0\n  privateNetwork: 0\nmax: 4\ndefault: "
       "true\n"},
      {"flavor list, none: nothing at all in a table",
       running(o::FlavorList{}),
       {get("/capabilities/flavor", json::array())},
       sent("/capabilities/flavor")},
      {"flavor list -o json, none: an empty array",
       running(o::FlavorList{.output = {OutputList::Json}}),
       {get("/capabilities/flavor", json::array())},
       sent("/capabilities/flavor"),
       "[]\n"},
      {"framework list: both filters sent, empty when not given",
       running(o::CapabilitiesFrameworkList{.framework_type = "gpu", .output = {OutputList::Json}}),
       {get("/capabilities/notebook/framework", json::array({kFramework}),
            {{"compatibleWithEditor", ""}, {"type", "gpu"}})},
       sent("/capabilities/notebook/framework"),
       R"([{"id":"tf","name":"TensorFlow","versions":["2.15"],"description":"","docUrl":"","logoUrl":"",)"
       R"("savedPaths":null,"type":"gpu","supportedQpus":null}])"
       "\n"},
      {"framework get -o json",
       running(o::CapabilitiesFrameworkGet{.id = "fw", .output = OutputObject::Json}),
       {get("/capabilities/notebook/framework/fw", kFramework)},
       sent("/capabilities/notebook/framework/fw"),
       R"({"id":"tf","name":"TensorFlow","versions":["2.15"],"description":"","docUrl":"","logoUrl":"",)"
       R"("savedPaths":null,"type":"gpu","supportedQpus":null})"
       "\n"},
      {"editor list: the platform's order kept",
       running(o::EditorList{.compatible_with_framework = "fw", .output = {OutputList::Json}}),
       {get("/capabilities/notebook/editor", json::array({kVsCode, kEditor}),
            {{"compatibleWithFramework", "fw"}})},
       sent("/capabilities/notebook/editor"),
       R"([{"id":"vscode","name":"VS Code","versions":[],"description":"","docUrl":"","logoUrl":""},)"
       R"({"id":"jupyter","name":"JupyterLab","versions":["4"],"description":"d","docUrl":"","logoUrl":""}])"
       "\n"},
      {"editor get -o json",
       running(o::EditorGet{.id = "jupyter", .output = OutputObject::Json}),
       {get("/capabilities/notebook/editor/jupyter", kEditor)},
       sent("/capabilities/notebook/editor/jupyter"),
       R"({"id":"jupyter","name":"JupyterLab","versions":["4"],"description":"d","docUrl":"","logoUrl":""})"
       "\n"},
      {"app list -o json",
       running(o::AppList{.output = {OutputList::Json}}),
       {get("/capabilities/app/image", json::array({{{"id", "img1"}}}))},
       sent("/capabilities/app/image"),
       R"([{"id":"img1"}])"
       "\n"},
  };
  // GoogleTest creates one fixture object per test, not per row, so all the rows run on the same
  // one.
  for (const Case& c : cases) expect(c);
}

// Three points of failure: the platform answers 404, the answer is an object where a list is
// expected, or the id is rejected locally.
TEST_F(CapabilitiesCommand, AFailedReadPrintsNothing) {
  // The 404 row passes `nullptr` as its query just to reach the status parameter. The empty id row
  // scripts no answer and expects no request.
  const std::vector<Case> cases = {
      {"an unknown id: the platform's message",
       running(o::FlavorGet{.id = "nope"}),
       {get("/capabilities/flavor/nope", {{"message", "flavor not found"}}, nullptr, 404)},
       sent("/capabilities/flavor/nope"),
       "",
       "",
       "Model Forge error: request error: 404: flavor not found"},
      {"an answer that does not read",
       running(o::EditorList{}),
       {get("/capabilities/notebook/editor", {{"items", 1}})},
       sent("/capabilities/notebook/editor"),
       "",
       "",
       "Model Forge error: deserialize error: invalid type: map, expected a sequence at line 1 column 0, "
       R"(string is {"items": 1})"},
      {"an empty id is refused before any request",
       running(o::CapabilitiesQPUFlavorGet{.id = ""}),
       {},
       nullptr,
       "",
       "",
       R"(Model Forge error: Invalid path segment "": an id or a name in a URL must not be empty, "." or "..")"},
  };
  for (const Case& c : cases) expect(c);
}

}  // namespace
}  // namespace zembu::command::capabilities
