// The partner catalogue operations (images and their versions, frameworks, QPU flavors) on each
// road: the exact texts of their debug events, which the changes leave out on success, and the
// bodies that keep what the caller set (a product 0, a reset flag that is false, nothing at all).
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/ai/framework.hpp>
#include <zembu_common/ai/image.hpp>
#include <zembu_testing/platform_fixture.hpp>

namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace dez = zembu_common::ai::dez;
using nlohmann::json;
using zembu::testing::OperationCase;
using zembu::testing::OperationsTest;
using zembu::testing::outcome;
using zembu::testing::page_ids;
using zembu::testing::Pairs;
using zembu_common::ai::dez::DezClient;
using zembu_common::ai::error::Error;
using Product = v1::product_type::ProductType;

using CatalogueOperationsTest = OperationsTest;

// The one item carries both an id and a tag because this page answers two sorts of listing:
// kListing reads the ids ("page r of 1") and the version listing reads the tags ("tags r"). Drop
// either key and one of them loses its text.
const json kRestPage = {
    {"items", {{{"id", "r"}, {"tag", "r"}}}},
    {"metadata", {{"currentPage", 1}, {"pageCount", 1}, {"total", 1}, {"links", json::object()}}}};
// The braces matter: nlohmann reads a list of name and value pairs as an object, so {{"id", "g"}}
// is one record, and the further pair around it makes items an array holding that record. With one
// pair less, items would itself be an object. There is no metadata here, hence the page count 0 in
// "page g of 0".
const json kGrpcList = {{"items", {{{"id", "g"}}}}};

// Turns a result into text, so that a single string column of the case table can hold what
// operations of different return types give. The record's id tells the roads apart: the gRPC
// answers say "g" and the REST answers say "r", so "id r" proves that the REST answer was the one
// returned.
template <class T>
std::string id_of(const std::expected<T, Error>& result) {
  return outcome(result, [](const T& record) { return "id " + record.id; });
}
// Image versions are told apart by their tag, so their cases compare "tag g" and "tag r" where the
// other records compare ids.
std::string tag_of(const std::expected<v1::ImageVersion, Error>& result) {
  return outcome(result, [](const v1::ImageVersion& version) { return "tag " + version.tag; });
}

/// What the operations of one kind answer and how they end on each road.
struct Kind {
  // The gRPC reply message. It must agree with grpc_outcome below, which is the text the case's
  // call makes of it: {"id": "g"} gives "id g".
  json grpc_answer;
  const char* grpc_outcome;
  const char* rest_method;
  json rest_answer;  // null: 204 without a body
  // The text expected once the REST answer has been read. It has to differ from grpc_outcome
  // wherever the answers carry data, or a case could not show which road produced the result.
  const char* rest_outcome;
  const char* refusal;  // the gRPC status after which the REST road is taken
};
/// A read: the record's id on both roads.
const Kind kRead{{{"id", "g"}}, "id g", "GET", {{"id", "r"}}, "id r", "UNAVAILABLE"};
/// A listing: the page's ids, the gRPC reply without paging metadata.
const Kind kListing{kGrpcList, "page g of 0", "GET", kRestPage, "page r of 1", "UNAVAILABLE"};
/// A creation: sent over REST only after a call the platform did not know, as it is never sent twice.
const Kind kCreation{{{"id", "g"}}, "id g", "POST", {{"id", "r"}}, "id r", "UNIMPLEMENTED"};

/// One case of an operation of `kind`.
OperationCase of_kind(const Kind& kind, const char* name, std::function<std::string(const DezClient&)> call,
                      std::string method, json request, std::string result_text, const char* path, json body,
                      std::string failure, std::string rest, Pairs query = {}) {
  // The values go in by position, in the same order as the cases written out by hand in
  // image_cases(). Many neighbours are strings, so swapping two of them, such as failure and rest,
  // would still compile and only show up as a failing comparison. The parameters are moved because
  // they belong to this call, while the answers are copied because the kinds are shared constants
  // used by many cases.
  return {name,
          std::move(call),
          std::move(method),
          std::move(request),
          kind.grpc_answer,
          std::move(result_text),
          kind.grpc_outcome,
          kind.rest_method,
          path,
          std::move(query),
          std::move(body),
          kind.rest_answer,
          std::move(failure),
          std::move(rest),
          kind.rest_outcome,
          kind.refusal};
}

/// A change, a deletion or a mirroring: no success event; 204 without a body is success.
OperationCase change(const char* name, std::function<std::string(const DezClient&)> call, std::string method,
                     json request, const char* rest_method, const char* path, json body, std::string failure,
                     std::string rest, const char* refusal = "UNAVAILABLE") {
  // A change has no record to show, so both outcomes are the plain "done" and the gRPC reply is an
  // empty object. The Kind can be a local, as of_kind copies its JSON values and its other members
  // point to string literals. The refusal is a parameter because mirroring must not be repeated
  // over REST after UNAVAILABLE and passes UNIMPLEMENTED.
  const Kind kind{json::object(), "done", rest_method, nullptr, "done", refusal};
  // The query is left to of_kind's default, an empty list: none of the changes in this catalogue
  // sends query parameters. One that did would need a further parameter here.
  return of_kind(kind, name, std::move(call), std::move(method), std::move(request), "", path,
                 std::move(body), std::move(failure), std::move(rest));
}

// Images use the shared kinds, while listing, getting and creating versions are written out in
// full, because kListing, kRead and kCreation expect ids and a version is shown by its tag.
// Changes to versions return no record, so change() serves them as well.
std::vector<OperationCase> image_cases() {
  // The lookup of "i/1" checks the escaping: the gRPC request carries the id as it is, but the
  // REST path must be /image/i%2F1. Unescaped, the slash would split the id into two path segments
  // and address something else.
  return {
      of_kind(
          kListing, "list images", [](const DezClient& c) { return page_ids(dez::list_images(c)); },
          "/ai.v1.ImageService/ImageList", json::object(), "gRPC result for list images : ImageList { ",
          "/image", nullptr, "Error listing images through gRPC : ", "List images using REST API"),
      of_kind(
          kCreation, "create an image with product 0, which is left out",
          [](const DezClient& c) {
            // On a creation the product 0 is the default and says nothing, so both expected bodies
            // hold the id alone. The update below treats the same value differently.
            return id_of(dez::create_image(c, {.id = "i1", .product = Product::UNKNOWN}));
          },
          "/ai.v1.ImageService/ImageCreate", {{"image_spec", {{"id", "i1"}}}},
          "gRPC result for create image : Image { ", "/image", {{"id", "i1"}},
          "Error creating image through gRPC : ", "Create image using REST API"),
      of_kind(
          kRead, "get an image", [](const DezClient& c) { return id_of(dez::get_image(c, "i/1")); },
          "/ai.v1.ImageService/ImageGet", {{"id", "i/1"}}, "gRPC result for get image : Image { ",
          "/image/i%2F1", nullptr, "Error getting image through gRPC : ", "Get image using REST API"),
      change(
          "set the product to 0, which is sent",
          [](const DezClient& c) {
            // In an update an absent field means "leave it as it is", so a product that was set
            // must be sent even when it is 0. Both bodies therefore expect {"product": "UNKNOWN"},
            // whereas the next case sets nothing and expects an empty object. Dropping the value
            // as a default would make the two requests the same.
            return outcome(dez::update_image(c, "i1", {.product = Product::UNKNOWN}));
          },
          "/ai.v1.ImageService/ImageUpdate", {{"id", "i1"}, {"image_update_spec", {{"product", "UNKNOWN"}}}},
          "PATCH", "/image/i1", {{"product", "UNKNOWN"}},
          "Error updating image through gRPC : ", "Update image using REST API"),
      change(
          "change nothing", [](const DezClient& c) { return outcome(dez::update_image(c, "i1", {})); },
          "/ai.v1.ImageService/ImageUpdate", {{"id", "i1"}, {"image_update_spec", json::object()}}, "PATCH",
          "/image/i1", json::object(), "Error updating image through gRPC : ", "Update image using REST API"),
      change(
          "delete an image", [](const DezClient& c) { return outcome(dez::delete_image(c, "i1")); },
          "/ai.v1.ImageService/ImageDelete", {{"id", "i1"}}, "DELETE", "/image/i1", nullptr,
          "Error deleting image through gRPC : ", "Delete image using REST API"),
      {"list versions",
       [](const DezClient& c) {
         // page_ids would show ids, and the gRPC answer of this case has none, so the lambda
         // gathers the tags of the page itself.
         return outcome(dez::list_image_versions(c, "i1"), [](const auto& page) {
           std::string tags = "tags";
           // The space goes before each tag, so one version gives "tags g" and an empty page would
           // give "tags" with nothing after it.
           for (const v1::ImageVersion& version : page.items) tags += " " + version.tag;
           return tags;
         });
       },
       "/ai.v1.ImageService/ImageVersionList",
       {{"image_id", "i1"}},
       {{"items", {{{"tag", "g"}}}}},
       "gRPC result for list image versions : ImageVersionList { ",
       "tags g",
       "GET",
       "/image/i1/version",
       Pairs{},
       nullptr,
       kRestPage,
       "Error listing image versions through gRPC : ",
       "List image versions using REST API",
       "tags r",
       "UNAVAILABLE"},
      // The REST road of the lookup says "versions".
      {"get a version",
       [](const DezClient& c) { return tag_of(dez::get_image_version(c, "i1", "v1")); },
       "/ai.v1.ImageService/ImageVersionGet",
       {{"image_id", "i1"}, {"tag", "v1"}},
       {{"tag", "g"}},
       "gRPC result for get image version : ImageVersion { ",
       "tag g",
       "GET",
       "/image/i1/version/v1",
       Pairs{},
       nullptr,
       {{"tag", "r"}},
       "Error getting image version through gRPC : ",
       "Get image versions using REST API",
       "tag r",
       "UNAVAILABLE"},
      // A version whose tag is empty: no tag on either road.
      {"create a version",
       [](const DezClient& c) { return tag_of(dez::create_image_version(c, {}, "i1")); },
       "/ai.v1.ImageService/ImageVersionCreate",
       {{"image_id", "i1"}, {"version_spec", json::object()}},
       {{"tag", "g"}},
       "gRPC result for create image version : ImageVersion { ",
       "tag g",
       "POST",
       "/image/i1/version",
       Pairs{},
       json::object(),
       {{"tag", "r"}},
       "Error creating image version through gRPC : ",
       "Create image version using REST API",
       "tag r",
       "UNIMPLEMENTED"},
      change(
          "mirror a version",
          [](const DezClient& c) { return outcome(dez::mirror_image_version(c, "i1", "v1")); },
          "/ai.v1.ImageService/ImageVersionMirror", {{"image_id", "i1"}, {"tag", "v1"}}, "POST",
          "/image/i1/version/v1/mirror", nullptr, "Error mirroring image version through gRPC : ",
          "Mirror image version using REST API", "UNIMPLEMENTED"),
      change(
          "unpublish a version",
          [](const DezClient& c) {
            // The false must reach the platform on both roads. If it were dropped as a default
            // value, the request would be the empty update that changes nothing, and the version
            // would stay published.
            return outcome(dez::update_image_version(c, "i1", "v1", {.published = false}));
          },
          "/ai.v1.ImageService/ImageVersionUpdate",
          {{"image_id", "i1"}, {"tag", "v1"}, {"version_update_spec", {{"published", false}}}}, "PATCH",
          "/image/i1/version/v1", {{"published", false}},
          "Error updating image version through gRPC : ", "Update image version using REST API"),
      change(
          "delete a version",
          [](const DezClient& c) { return outcome(dez::delete_image_version(c, "i1", "v1")); },
          "/ai.v1.ImageService/ImageVersionDelete", {{"image_id", "i1"}, {"tag", "v1"}}, "DELETE",
          "/image/i1/version/v1", nullptr,
          "Error deleting image version through gRPC : ", "Delete image versions using REST API"),
  };
}

std::vector<OperationCase> framework_cases() {
  // The type filter is passed on untrimmed: a single blank arrives as {"type": " "} in the gRPC
  // request and as the query pair type and " " over REST. The listing of every framework expects
  // no type on either road. Treating a blank as "no filter" would make the second case fail, since
  // it would then list everything.
  return {
      of_kind(
          kListing, "list every framework",
          [](const DezClient& c) { return page_ids(dez::list_frameworks(c, "")); },
          "/ai.v1.FrameworkService/FrameworkList", json::object(),
          "gRPC result for list frameworks : FrameworkList { ", "/framework", nullptr,
          "Error listing frameworks through gRPC : ", "List frameworks using REST API"),
      of_kind(
          kListing, "list a type of blanks, as it is",
          [](const DezClient& c) { return page_ids(dez::list_frameworks(c, " ")); },
          "/ai.v1.FrameworkService/FrameworkList", {{"type", " "}},
          "gRPC result for list frameworks : FrameworkList { ", "/framework", nullptr,
          "Error listing frameworks through gRPC : ", "List frameworks using REST API", Pairs{{"type", " "}}),
      of_kind(
          kRead, "get a framework", [](const DezClient& c) { return id_of(dez::get_framework(c, "fw")); },
          "/ai.v1.FrameworkService/FrameworkGet", {{"id", "fw"}},
          "gRPC result for get framework : Framework { ", "/framework/fw", nullptr,
          "Error getting framework through gRPC : ", "Get framework using REST API"),
      of_kind(
          kCreation, "create a framework",
          [](const DezClient& c) { return id_of(dez::create_framework(c, {.id = "fw"})); },
          "/ai.v1.FrameworkService/FrameworkCreate", {{"framework_spec", {{"id", "fw"}}}},
          "gRPC result for create framework : Framework { ", "/framework", {{"id", "fw"}},
          "Error creating framework through gRPC : ", "Create framework using REST API"),
      change(
          "keep the saved paths, saying so",
          [](const DezClient& c) {
            // Setting the flag to false differs from not setting it, so it is expected in both
            // bodies. The name changes with the road: reset_saved_paths in the gRPC message,
            // resetSavedPaths in the REST body.
            return outcome(dez::update_framework(c, "fw", {.reset_saved_paths = false}));
          },
          "/ai.v1.FrameworkService/FrameworkUpdate",
          {{"id", "fw"}, {"framework_update_spec", {{"reset_saved_paths", false}}}}, "PATCH", "/framework/fw",
          {{"resetSavedPaths", false}},
          "Error updating framework through gRPC : ", "Update framework using REST API"),
      change(
          "delete a framework", [](const DezClient& c) { return outcome(dez::delete_framework(c, "fw")); },
          "/ai.v1.FrameworkService/FrameworkDelete", {{"id", "fw"}}, "DELETE", "/framework/fw", nullptr,
          "Error deleting framework through gRPC : ", "Delete framework using REST API"),
  };
}

// The 0 qubits follow the same rule as the image's product: left out of the creation, where both
// bodies are {"id": "q1"}, but kept in the update, where both are {"qubits": 0}.
std::vector<OperationCase> qpu_cases() {
  // The spelling differs between texts and each is compared as written: the methods say
  // QPUFlavorList and QPUFlavorGet, the success events print the message types as QpuFlavorList
  // and QpuFlavor. Making them uniform here would break the comparison.
  return {
      of_kind(
          kListing, "list QPU flavors", [](const DezClient& c) { return page_ids(dez::list_qpu_flavors(c)); },
          "/ai.v1.QPUFlavorService/QPUFlavorList", json::object(),
          "gRPC result for list QPU flavors : QpuFlavorList { ", "/qpu", nullptr,
          "Error listing QPU flavors through gRPC : ", "List QPU flavors using REST API"),
      of_kind(
          kRead, "get a QPU flavor", [](const DezClient& c) { return id_of(dez::get_qpu_flavor(c, "q1")); },
          "/ai.v1.QPUFlavorService/QPUFlavorGet", {{"id", "q1"}},
          "gRPC result for get QPU flavor : QpuFlavor { ", "/qpu/q1", nullptr,
          "Error getting QPU flavor through gRPC : ", "Get QPU flavor using REST API"),
      of_kind(
          kCreation, "create a QPU flavor of 0 qubits, left out",
          [](const DezClient& c) { return id_of(dez::create_qpu_flavor(c, {.id = "q1", .qubits = 0})); },
          "/ai.v1.QPUFlavorService/QPUFlavorCreate", {{"qpu_flavor_spec", {{"id", "q1"}}}},
          "gRPC result for create QPU flavor : QpuFlavor { ", "/qpu", {{"id", "q1"}},
          "Error creating QPU flavor through gRPC : ", "Create QPU flavor using REST API"),
      change(
          "set 0 qubits, which is sent",
          [](const DezClient& c) { return outcome(dez::update_qpu_flavor(c, "q1", {.qubits = 0})); },
          "/ai.v1.QPUFlavorService/QPUFlavorUpdate",
          {{"id", "q1"}, {"qpu_flavor_update_spec", {{"qubits", 0}}}}, "PATCH", "/qpu/q1", {{"qubits", 0}},
          "Error updating QPU flavor through gRPC : ", "Update QPU flavor using REST API"),
      change(
          "delete a QPU flavor", [](const DezClient& c) { return outcome(dez::delete_qpu_flavor(c, "q1")); },
          "/ai.v1.QPUFlavorService/QPUFlavorDelete", {{"id", "q1"}}, "DELETE", "/qpu/q1", nullptr,
          "Error deleting QPU flavor through gRPC : ", "Delete QPU flavor using REST API"),
  };
}

TEST_F(CatalogueOperationsTest, EachOperationOnEachRoad) {
  // The second argument is the debug event expected when there is no gRPC client. Versions are
  // part of the image service, so the image text covers their cases too.
  expect_every_road(image_cases(),
                    "Error getting image gRPC client : image gRPC client not set up (token required)");
  // Each family is run on its own because its missing client is reported under its own name, which
  // appears twice in the text.
  expect_every_road(
      framework_cases(),
      "Error getting framework gRPC client : framework gRPC client not set up (token required)");
  expect_every_road(
      qpu_cases(),
      "Error getting QPU flavor gRPC client : QPU flavor gRPC client not set up (token required)");
}

}  // namespace
