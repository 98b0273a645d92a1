// The catalogue reads against the fake platform: one GET each, filters always sent, and the data
// regions read without the token.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/ai/capabilities.hpp>
#include <zembu_testing/platform_fixture.hpp>

#include "rest_cases.hpp"

namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace m = zembu_common::model::capabilities;
using nlohmann::json;
using zembu::testing::outcome;
using zembu::testing::Pairs;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::error::Error;
using zembu_common::testing::json_of;
using zembu_common::testing::RestCase;
using zembu_common::testing::RestOperationsTest;
namespace dez = zembu_common::ai::dez;

using CapabilitiesOperationsTest = RestOperationsTest;

/// What names an entry of the catalogue.
template <class T>
std::string key_of(const T& entry) {
  // The default for catalogue types that have an id. The two plain overloads below win over this
  // template for their own types.
  return entry.id;
}
// A preset keeps its name in image, yet the scripted answers hold it under "id": {"id": "p1"} must
// come out as "p1". The cases thereby check that the model maps that key to this field.
std::string key_of(const m::Preset& preset) {
  return preset.image;
}
// A region has a name and no id; in the answers it is a bare string such as "gra", not an object.
std::string key_of(const m::Region& region) {
  return region.name;
}

/// A list as "list" and the entries' keys; one entry as its key.
template <class T>
std::string shown(const std::expected<std::vector<T>, Error>& got) {
  // Chosen for vectors because it is more specialised than the overload below. An empty list reads
  // "list" with nothing after it, which keeps it apart from an error. The key_of overloads must
  // stay declared above: these types live in another namespace, so a later overload in this one
  // would not be found from the template.
  return outcome(got, [](const std::vector<T>& list) {
    std::string keys = "list";
    for (const T& entry : list) keys += " " + key_of(entry);
    return keys;
  });
}
template <class T>
std::string shown(const std::expected<T, Error>& got) {
  // The key comes from the decoded answer, not from the argument: asking for "l4/x" and being
  // answered with l4 gives "l4".
  return outcome(got, [](const T& entry) { return key_of(entry); });
}

// The fields are positional: name, call, verb, path, query, body, scripted answer, outcome, and
// last whether the token is sent. An empty filter still has to appear in the query as a key with
// an empty value, so those cases list it and do not use an empty Pairs.
std::vector<RestCase> cases() {
  // The answers are made from the models themselves, so a case names just the fields it cares
  // about and the other fields the model writes come along with their defaults.
  const json kFlavor = json_of(m::Flavor{.id = "l4", .max = 4});
  const json kFramework = json_of(m::NotebookFramework{.id = "fw", .framework_type = "ai"});
  const json kEditor = json_of(m::NotebookEditor{.id = "ed"});
  // The older reads have their own models and live under /notebook/capabilities, while the newer
  // ones use /capabilities/notebook. The ids ofw and oed differ from fw and ed, so a mix-up
  // between the two families shows in the outcome.
  const json kOldFramework = json_of(m::CapabilityFramework{.id = "ofw"});
  const json kOldEditor = json_of(m::CapabilityEditor{.id = "oed"});
  // Read by id as "q/1" but answered as "qpu". The slash must reach the path as %2F, or the
  // request would address a deeper path.
  const json kQpu = json_of(m::CapabilityQPUFlavor{.id = "qpu", .qubits = 5});
  return {
      {"quotas",
       [](const DezClient& c) {
         // Quotas have no key, so they bypass shown and are recognised by one number. The answer
         // gives storage as the text "1024", the way protobuf's JSON form writes 64-bit integers,
         // and it has to decode to the number 1024.
         return outcome(dez::capabilities_get_quotas(c),
                        [](const v1::ProjectQuotas& q) { return "storage " + std::to_string(q.storage); });
       },
       "GET", "/capabilities/quota", Pairs{}, nullptr, json{{"resources", {{"gpu", 4}}}, {"storage", "1024"}},
       "storage 1024"},
      {"flavors", [](const DezClient& c) { return shown(dez::capabilities_get_flavors(c)); }, "GET",
       "/capabilities/flavor", Pairs{}, nullptr, json::array({kFlavor}), "list l4"},
      {"flavor", [](const DezClient& c) { return shown(dez::capabilities_get_flavor(c, "l4/x")); }, "GET",
       "/capabilities/flavor/l4%2Fx", Pairs{}, nullptr, kFlavor, "l4"},
      {"presets", [](const DezClient& c) { return shown(dez::capabilities_get_presets(c)); }, "GET",
       "/capabilities/preset", Pairs{}, nullptr, json::array({{{"id", "p1"}}}), "list p1"},
      {"preset", [](const DezClient& c) { return shown(dez::capabilities_get_preset(c, "p1")); }, "GET",
       "/capabilities/preset/p1", Pairs{}, nullptr, json{{"id", "p1"}}, "p1"},
      {"data regions", [](const DezClient& c) { return shown(dez::capabilities_get_data_regions(c)); }, "GET",
       "/capabilities/data/region", Pairs{}, nullptr, json::array({"gra", "bhs"}), "list gra bhs",
       /*authenticated=*/false},
      {"older frameworks",
       [](const DezClient& c) { return shown(dez::capabilities_get_notebook_frameworks(c, "jupyter")); },
       "GET", "/notebook/capabilities/framework", Pairs{{"compatibleWithEditor", "jupyter"}}, nullptr,
       json::array({kOldFramework}), "list ofw"},
      {"older framework",
       [](const DezClient& c) { return shown(dez::capabilities_get_notebook_framework(c, "ofw")); }, "GET",
       "/notebook/capabilities/framework/ofw", Pairs{}, nullptr, kOldFramework, "ofw"},
      {"older editors, no filter",
       [](const DezClient& c) { return shown(dez::capabilities_get_notebook_editors(c, "")); }, "GET",
       "/notebook/capabilities/editor", Pairs{{"compatibleWithFramework", ""}}, nullptr, json::array(),
       "list"},
      {"older editor",
       [](const DezClient& c) { return shown(dez::capabilities_get_notebook_editor(c, "oed")); }, "GET",
       "/notebook/capabilities/editor/oed", Pairs{}, nullptr, kOldEditor, "oed"},
      {"app images", [](const DezClient& c) { return shown(dez::list_capabilities_app_images(c)); }, "GET",
       "/capabilities/app/image", Pairs{}, nullptr, json::array({{{"id", "a1"}, {"partnerName", "P"}}}),
       "list a1"},
      {"job images", [](const DezClient& c) { return shown(dez::list_capabilities_job_images(c)); }, "GET",
       "/capabilities/job/image", Pairs{}, nullptr, json::array({{{"id", "j1"}, {"docUrl", "u"}}}),
       "list j1"},
      {"editors", [](const DezClient& c) { return shown(dez::list_capabilities_notebook_editors(c, "fw")); },
       "GET", "/capabilities/notebook/editor", Pairs{{"compatibleWithFramework", "fw"}}, nullptr,
       json::array({kEditor}), "list ed"},
      {"editor", [](const DezClient& c) { return shown(dez::get_capabilities_notebook_editor(c, "ed")); },
       "GET", "/capabilities/notebook/editor/ed", Pairs{}, nullptr, kEditor, "ed"},
      {"frameworks, no filter",
       [](const DezClient& c) { return shown(dez::list_capabilities_notebook_frameworks(c, "", "")); }, "GET",
       "/capabilities/notebook/framework", Pairs{{"compatibleWithEditor", ""}, {"type", ""}}, nullptr,
       json::array({kFramework}), "list fw"},
      {"frameworks, both filters",
       [](const DezClient& c) { return shown(dez::list_capabilities_notebook_frameworks(c, "ed", "ai")); },
       "GET", "/capabilities/notebook/framework", Pairs{{"compatibleWithEditor", "ed"}, {"type", "ai"}},
       nullptr, json::array(), "list"},
      {"framework",
       [](const DezClient& c) { return shown(dez::get_capabilities_notebook_framework(c, "fw")); }, "GET",
       "/capabilities/notebook/framework/fw", Pairs{}, nullptr, kFramework, "fw"},
      {"QPU flavors", [](const DezClient& c) { return shown(dez::list_capabilities_qpu_flavors(c, "")); },
       "GET", "/capabilities/qpu", Pairs{{"compatibleWithFramework", ""}}, nullptr, json::array({kQpu}),
       "list qpu"},
      {"QPU flavor", [](const DezClient& c) { return shown(dez::get_capabilities_qpu_flavor(c, "q/1")); },
       "GET", "/capabilities/qpu/q%2F1", Pairs{}, nullptr, kQpu, "qpu"},
  };
}

// Each read: its one request, what the caller gets, a body that does not decode, no token (the
// data regions are read all the same, without one), and a refusal.
TEST_F(CapabilitiesOperationsTest, EachReadIsOneRestRequest) {
  // Only the data regions case turns the token off; the other cases leave that field at its
  // default.
  expect_every_check(cases());
}

// The data regions never carry the token, also when the client holds one, and a client without a
// project id sends none.
TEST_F(CapabilitiesOperationsTest, DataRegionsAreReadWithoutTheToken) {
  script_rest("GET", "/capabilities/data/region", {{"json", json::array({"gra"})}});
  // Not const, unlike the client in the last test, because its project id is removed before the
  // call.
  DezClient c = client(false);
  c.project_id.reset();
  EXPECT_EQ(shown(dez::capabilities_get_data_regions(c)), "list gra");
  // Taken after the call, when the request has been recorded. The keys of a json object are
  // compared exactly, so the header names below must be spelled in the lower case in which the
  // fake platform records them.
  const json headers = requests("rest")[0]["headers"];
  EXPECT_FALSE(headers.contains("authorization")) << headers.dump();
  EXPECT_FALSE(headers.contains("x-project-id")) << headers.dump();
}

// A list read answered with a page is no list: the caller gets the body as received.
TEST_F(CapabilitiesOperationsTest, ListAnsweredWithAnObjectCarriesTheBody) {
  // The empty items are deliberate: a reader that unwrapped the page would return an empty list,
  // shown as "list", and hide the mismatch.
  const std::string body = R"({"items":[],"metadata":{}})";
  // Scripted as "body" and not as "json", so the text goes out exactly as written and can be
  // compared character by character with what the error carries.
  script_rest("GET", "/capabilities/flavor", {{"body", body}});
  EXPECT_EQ(shown(dez::capabilities_get_flavors(client(false))), "undecodable: " + body);
}

// An id that would name the collection or its parent is refused before any request.
TEST_F(CapabilitiesOperationsTest, IdsThatAddressAnotherResourceAreRefused) {
  const DezClient c = client(false);
  // Each of these would resolve to something other than an entry: the empty id and "." to the
  // listing, ".." to the level above it.
  for (const char* id : {"", ".", ".."}) {
    SCOPED_TRACE(id);
    // The seven reads that take an id, older and newer ones alike. The list is built in full
    // before the first check, so all seven calls have run by then. A new read by id belongs here.
    for (const std::string& got :
         {shown(dez::capabilities_get_flavor(c, id)), shown(dez::capabilities_get_preset(c, id)),
          shown(dez::capabilities_get_notebook_framework(c, id)),
          shown(dez::capabilities_get_notebook_editor(c, id)),
          shown(dez::get_capabilities_notebook_editor(c, id)),
          shown(dez::get_capabilities_notebook_framework(c, id)),
          shown(dez::get_capabilities_qpu_flavor(c, id))})
      EXPECT_TRUE(got.starts_with("error: Invalid path segment")) << got;
  }
  // Checked once after the loop, so it covers the 21 calls made with the three ids.
  EXPECT_TRUE(requests("").empty());
}

}  // namespace
