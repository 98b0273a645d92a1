// The volume handlers against the fake platform: (options, scripted answers) -> the requests sent,
// exact standard output and error, and the error returned.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <zembu/command/volume/volume.hpp>

#include "command_fixture.hpp"

namespace zembu::command::volume {
namespace {

using nlohmann::json;
using opts::utils::OutputList;
using opts::utils::OutputObject;
using zembu::testing::rest_script;
using zembu::testing::success_line;
namespace o = opts::volume;

using Case = zembu::testing::CommandCase;
using VolumeCommand = zembu::testing::CommandTest;

// Wraps the options of one command into the common handler type, so that a single table can hold
// get, create, list and delete cases. The type of `record` selects the `run` overload. The lambda
// owns the record, because the handler is called only after the table has been built and the
// temporary options are gone.
template <class Record>
zembu::testing::Handler running(Record record) {
  return [record = std::move(record)](dispatch::Env& env, const Client& client) {
    return run(record, env, client);
  };
}

// One volume as the platform answers it. The expected outputs are derived from these values: the
// alias store1 appears as STORE1 in the source text data@STORE1/p, and 2024-03-05T14:07:09Z is
// shown as 05-03-24 14:07:09. A change here must be carried into those literals.
json volume(std::string_view id) {
  return {{"id", id},
          {"cache", true},
          {"createdAt", "2024-03-05T14:07:09Z"},
          {"updatedAt", "2024-03-06T09:30:00Z"},
          {"volumeSource", {{"dataStore", {{"alias", "store1"}, {"container", "data"}, {"prefix", "p"}}}}}};
}

/// Page `page` of `pages` of the listing, holding `items`.
json listing_page(int page, int pages, json items) {
  // The total stays 0 even for a page with items, so the cases pass only while the listing goes by
  // the page count: with `pages` 2 a second request is expected, with 1 none.
  json script = rest_script(
      "GET", "/volume",
      {{"json",
        {{"items", std::move(items)},
         {"metadata",
          {{"currentPage", page}, {"pageCount", pages}, {"total", 0}, {"links", json::object()}}}}}});
  // Ties the answer to one page number, written as text like any query value. The expected
  // requests name only "GET /volume", so this is where the page asked for is pinned down.
  script["match"]["query"] = {{"page", std::to_string(page)}};
  return script;
}
// A request without a body is recorded with a null "json", which is why the body defaults to null
// and the key is not left out.
json sent_rest(std::string_view request, json body = nullptr) {
  return {{"rest", request}, {"json", std::move(body)}};
}

TEST_F(VolumeCommand, GetCreateAndList) {
  const json two_pages = json::array({sent_rest("GET /volume"), sent_rest("GET /volume")});
  // Each case gives its name, the handler, the scripted answers, the expected requests (null where
  // none may be sent), standard output, standard error and the error text; fields left off the end
  // keep their defaults. In the list cases an unknown field such as target fills its cells with
  // "field not found" and does not fail the command, while JSON output ignores the chosen fields
  // and prints whole volumes. When page 2 fails, the row already received from page 1 must not be
  // printed.
  const std::vector<Case> cases = {
      {"get: the description",
       running(o::VolumeGet{.id = "uv-1"}),
       {rest_script("GET", "/volume/uv-1", {{"json", volume("uv-1")}})},
       json::array({sent_rest("GET /volume/uv-1")}),
       "\nId:                   uv-1\nKind:                 DataStore\nVolume Source:\n  Settings:\n"
       "    Alias:     store1\n    Archive:   \n    Container: data\n    Prefix:    p\n"
       "Volume Source String: data@STORE1/p\nCache:                true\nCreated At:           05-03-24 "
       "14:07:09\n"
       "Updated At:           06-03-24 09:30:00\n"},
      {"get of an unknown volume prints nothing",
       running(o::VolumeGet{.id = "nope", .output = OutputObject::Json}),
       {rest_script("GET", "/volume/nope", {{"status", 404}, {"json", {{"message", "volume not found"}}}})},
       json::array({sent_rest("GET /volume/nope")}),
       "",
       "",
       "Model Forge error: request error: 404: volume not found"},
      {"an empty id is refused before any request",
       running(o::VolumeGet{.id = ".."}),
       {},
       nullptr,
       "",
       "",
       R"(Model Forge error: Invalid path segment "..": an id or a name in a URL must not be empty, "." or "..")"},
      {"create --standalone: a standalone source, no cache",
       running(o::VolumeCreate{.container = "data", .standalone = true, .output = OutputObject::Json}),
       {rest_script("POST", "/volume", {{"json", {{"id", "uv-2"}}}})},
       json::array({sent_rest("POST /volume", {{"volumeSource", {{"standalone", {{"name", "data"}}}}}})}),
       "{\"id\":\"uv-2\"}\n"},
      {"create on a data store: the texts as given, a .tar prefix not split",
       running(o::VolumeCreate{.container = "data",
                               .alias = "store1",
                               .prefix = "some/path.tar",
                               .cache = true,
                               .output = OutputObject::Yaml}),
       {rest_script("POST", "/volume", {{"json", {{"id", "uv-3"}}}})},
       json::array({sent_rest(
           "POST /volume",
           {{"cache", true},
            {"volumeSource",
             {{"dataStore", {{"alias", "store1"}, {"container", "data"}, {"prefix", "some/path.tar"}}}}}})}),
       "id: uv-3\n"},
      {"list: the rows of every page in one table; source is the source's text",
       running(o::VolumeList{.output = {.fields = {"id", "source", "target"}}}),
       {listing_page(1, 2, json::array({volume("uv-1")})), listing_page(2, 2, json::array({volume("uv-2")}))},
       two_pages,
       "ID   SOURCE_STRING TARGET\nuv-1 data@STORE1/p field not found\nuv-2 data@STORE1/p field not found\n"},
      {"list -o json: the volumes as sent, one array over the pages",
       running(o::VolumeList{.output = {.output = OutputList::Json, .fields = {"id"}}}),
       {listing_page(1, 2, json::array({volume("uv-1")})), listing_page(2, 2, json::array({volume("uv-2")}))},
       two_pages,
       R"([{"cache":true,"createdAt":"2024-03-05T14:07:09Z","updatedAt":"2024-03-06T09:30:00Z","id":"uv-1",)"
       R"("volumeSource":{"dataStore":{"alias":"store1","container":"data","prefix":"p"}}},)"
       R"({"cache":true,"createdAt":"2024-03-05T14:07:09Z","updatedAt":"2024-03-06T09:30:00Z","id":"uv-2",)"
       R"("volumeSource":{"dataStore":{"alias":"store1","container":"data","prefix":"p"}}}])"
       "\n"},
      {"list, none: nothing in a table",
       running(o::VolumeList{}),
       {listing_page(1, 1, json::array())},
       json::array({sent_rest("GET /volume")})},
      {"list -o json, none: an empty array",
       running(o::VolumeList{.output = {.output = OutputList::Json}}),
       {listing_page(1, 1, json::array())},
       json::array({sent_rest("GET /volume")}),
       "[]\n"},
      {"list: a page failing before the table filled prints nothing",
       running(o::VolumeList{}),
       {listing_page(1, 2, json::array({volume("uv-1")})),
        rest_script("GET", "/volume", {{"status", 500}, {"json", {{"message", "boom"}}}})},
       two_pages,
       "",
       "",
       "Model Forge error: request error: 500: boom"},
  };
  for (const Case& c : cases) expect(c);
}

// A failed deletion does not stop the batch: b is answered with 409, c is still requested, and the
// command ends with an error counting 1 failure. The reason for each failure goes to standard
// error, the successes to standard output. A 404 counts as success here, though the same status is
// an error for get.
TEST_F(VolumeCommand, DeleteReportsEachVolumeAndCountsTheFailures) {
  // Status 204 means no content, so this answer has no "json" body.
  const json deleted = {{"status", 204}};
  // The cases fix the order of the steps: every id is checked first, then the question is asked
  // unless `force` is set, and only then are requests sent. So {"a", ""} must not delete a either,
  // and a question that cannot be asked ends in an error, not in a yes.
  const std::vector<Case> cases = {
      {"-f: one after the other, a failure in the middle",
       running(o::VolumeDelete{.id = {"a", "b", "c"}, .force = true}),
       {rest_script("DELETE", "/volume/a", deleted),
        rest_script("DELETE", "/volume/b", {{"status", 409}, {"json", {{"message", "volume in use"}}}}),
        rest_script("DELETE", "/volume/c", deleted)},
       json::array(
           {sent_rest("DELETE /volume/a"), sent_rest("DELETE /volume/b"), sent_rest("DELETE /volume/c")}),
       success_line("a volume deleted !") + success_line("c volume deleted !"),
       "b volume was not deleted : Model Forge error: request error: 409: volume in use\n",
       "1 volume(s) were not successfully deleted !"},
      {"a volume already gone is no failure",
       running(o::VolumeDelete{.id = {"a"}, .force = true}),
       {rest_script("DELETE", "/volume/a", {{"status", 404}, {"json", {{"message", "not found"}}}})},
       json::array({sent_rest("DELETE /volume/a")}),
       success_line("a volume already deleted !")},
      // Before the question too: whatever the answer, nothing would be deleted.
      {"an empty id refuses the whole batch, before any request",
       running(o::VolumeDelete{.id = {"a", ""}}),
       {},
       nullptr,
       "",
       "",
       R"(Model Forge error: Invalid path segment "": an id or a name in a URL must not be empty, "." or "..")"},
      {"-f with no id: nothing to do", running(o::VolumeDelete{.force = true}), {}, nullptr},
      {"without -f and no terminal to ask on: nothing is deleted",
       running(o::VolumeDelete{.id = {"a"}}),
       {},
       nullptr,
       "",
       "",
       "Dialogue error: IO error: not a terminal"},
  };
  for (const Case& c : cases) expect(c);
}

}  // namespace
}  // namespace zembu::command::volume
