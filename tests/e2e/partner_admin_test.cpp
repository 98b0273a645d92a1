// `zembu partner-admin` as a partner runs it, against the fake platform: every command on the gRPC
// road and again on the REST road (what reaches the platform, what the terminal shows), the debug
// events of the catalogue operations, and the hidden family's help.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// Each of these entries serves as the gRPC reply, the REST answer and the expected output at once.
// That works because their keys are single words, spelled alike in snake_case and camelCase; a key
// such as logo_url would need one form for each road.
const json kImage = {{"id", "i1"}, {"name", "Torch"}, {"source", "pytorch/pytorch"}};
// The slash in the tag makes the REST rows prove that it is escaped: v/1 must arrive as v%2F1 in
// the path.
const json kVersion = {{"tag", "v/1"}, {"published", true}};
const json kFramework = {{"id", "pytorch"}, {"name", "PyTorch"}, {"type", "ai"}};
const json kFlavor = {{"id", "q1"}, {"name", "Cat"}, {"qubits", 8}};

/// A REST page holding `item` alone.
json page(const json& item) {
  // The pageCount of 1 makes this the last page, so a list command is done after one request,
  // which the REST test counts.
  return {{"items", json::array({item})},
          {"metadata", {{"currentPage", 1}, {"pageCount", 1}, {"total", 1}, {"links", json::object()}}}};
}

/// A success line as the program writes it into a pipe: without colour.
std::string success(std::string_view text) {
  return std::string(text) + "\n";
}

/// One command, as it goes over each road.
struct Row {
  std::vector<std::string> args;  // after `zembu partner-admin`
  std::string method;             // the gRPC method under /ai.v1.
  json grpc_answer;               // the gRPC reply (protobuf JSON)
  // The whole request is compared, so an empty object states that the program sent nothing but
  // defaults.
  json grpc_request;              // what the gRPC request must hold (protobuf JSON, defaults left out)
  std::string rest_method;
  std::string rest_path;  // raw, without the query
  json rest_body;         // null: no body at all
  json rest_answer;       // null: 204 and no body
  std::string line;       // the success line; empty: standard output is `printed` as JSON
  json printed;
  bool creates = false;    // a creation is never sent twice: its REST road is taken without gRPC
  // Compared for each row, so a row that leaves it empty states that no query is sent.
  std::string query = {};  // the raw query of the REST request
};

// The commands that both road tests run. The table is built at the first call and kept, so the
// references the loops hold stay valid. Rows fill Row by position, so setting a late field means
// giving those before it: framework list writes false for creates to reach its query, and version
// mirror writes nullptr for printed to reach creates. In braces, {kImage} is an array of one, as a
// list prints it; kImage alone is the object, as a get prints it.
const std::vector<Row>& rows() {
  // The two request columns hold the same change in two shapes. For image update i1 the gRPC
  // request carries the id beside an image_update_spec with logo_url and product; the REST request
  // has i1 in its path and the body is the bare change, with logoUrl. An option given as an empty
  // string is still a change and appears in both, so a new row must state it in both.
  static const std::vector<Row> table = {
      {{"image", "list", "-o", "json"},
       "ImageService/ImageList",
       {{"items", json::array({kImage})}},
       json::object(),
       "GET",
       "/image",
       nullptr,
       page(kImage),
       "",
       {kImage}},
      {{"image", "get", "i1", "-o", "json"},
       "ImageService/ImageGet",
       kImage,
       {{"id", "i1"}},
       "GET",
       "/image/i1",
       nullptr,
       kImage,
       "",
       kImage},
      // "unknown" is product 0: absent on both roads; an empty description is sent.
      {{"image", "create", "-i", "i1", "-n", "Torch", "-s", "pytorch/pytorch", "-p", "unknown", "--licensing",
        "per-replica", "-D", "", "-o", "json"},
       "ImageService/ImageCreate",
       kImage,
       {{"image_spec",
         {{"id", "i1"},
          {"name", "Torch"},
          {"source", "pytorch/pytorch"},
          {"licensing", "per-replica"},
          {"description", ""}}}},
       "POST",
       "/image",
       {{"description", ""},
        {"id", "i1"},
        {"name", "Torch"},
        {"source", "pytorch/pytorch"},
        {"licensing", "per-replica"}},
       kImage,
       "",
       kImage,
       true},
      {{"image", "update", "i1", "-p", "app", "-l", ""},
       "ImageService/ImageUpdate",
       json::object(),
       {{"id", "i1"}, {"image_update_spec", {{"logo_url", ""}, {"product", "app"}}}},
       "PATCH",
       "/image/i1",
       {{"logoUrl", ""}, {"product", "app"}},
       nullptr,
       success("Image i1 updated.")},
      {{"image", "delete", "i1"},
       "ImageService/ImageDelete",
       json::object(),
       {{"id", "i1"}},
       "DELETE",
       "/image/i1",
       nullptr,
       nullptr,
       success("Image i1 deleted.")},
      {{"image", "version", "list", "i1", "-o", "json"},
       "ImageService/ImageVersionList",
       {{"items", json::array({kVersion})}},
       {{"image_id", "i1"}},
       "GET",
       "/image/i1/version",
       nullptr,
       page(kVersion),
       "",
       {kVersion}},
      // A tag holding "/" is one path segment.
      {{"image", "version", "get", "i1", "v/1", "-o", "json"},
       "ImageService/ImageVersionGet",
       kVersion,
       {{"image_id", "i1"}, {"tag", "v/1"}},
       "GET",
       "/image/i1/version/v%2F1",
       nullptr,
       kVersion,
       "",
       kVersion},
      {{"image", "version", "create", "i1", "-t", "v/1", "-e", "", "-o", "json"},
       "ImageService/ImageVersionCreate",
       kVersion,
       {{"image_id", "i1"}, {"version_spec", {{"tag", "v/1"}, {"editor_version", ""}}}},
       "POST",
       "/image/i1/version",
       {{"tag", "v/1"}, {"editorVersion", ""}},
       kVersion,
       "",
       kVersion,
       true},
      {{"image", "version", "mirror", "i1", "v1"},
       "ImageService/ImageVersionMirror",
       json::object(),
       {{"image_id", "i1"}, {"tag", "v1"}},
       "POST",
       "/image/i1/version/v1/mirror",
       nullptr,
       nullptr,
       success("Version mirroring task v1 enqueued."),
       nullptr,
       true},
      {{"image", "version", "update", "i1", "v1", "--publish", "false", "-d", "true"},
       "ImageService/ImageVersionUpdate",
       json::object(),
       {{"image_id", "i1"},
        {"tag", "v1"},
        {"version_update_spec", {{"default", true}, {"published", false}}}},
       "PATCH",
       "/image/i1/version/v1",
       {{"default", true}, {"published", false}},
       nullptr,
       success("Version v1 updated.")},
      {{"image", "version", "delete", "i1", "v1"},
       "ImageService/ImageVersionDelete",
       json::object(),
       {{"image_id", "i1"}, {"tag", "v1"}},
       "DELETE",
       "/image/i1/version/v1",
       nullptr,
       nullptr,
       success("Version v1 deletion submitted.")},
      {{"framework", "list", "-t", "Quantum-QPU", "-o", "json"},
       "FrameworkService/FrameworkList",
       {{"items", json::array({kFramework})}},
       {{"type", "quantum-qpu"}},
       "GET",
       "/framework",
       nullptr,
       page(kFramework),
       "",
       {kFramework},
       false,
       "type=quantum-qpu"},
      {{"framework", "get", "pytorch", "-o", "json"},
       "FrameworkService/FrameworkGet",
       kFramework,
       {{"id", "pytorch"}},
       "GET",
       "/framework/pytorch",
       nullptr,
       kFramework,
       "",
       kFramework},
      {{"framework", "create", "-i", "pytorch", "-n", "PyTorch", "-D", "Tensors", "-s", "/workspace", "-s",
        "/data", "-t", "AI", "-q", "q1", "-o", "json"},
       "FrameworkService/FrameworkCreate",
       kFramework,
       {{"framework_spec",
         {{"id", "pytorch"},
          {"name", "PyTorch"},
          {"description", "Tensors"},
          {"saved_paths", {"/workspace", "/data"}},
          {"type", "AI"},
          {"supported_qpus", {"q1"}}}}},
       "POST",
       "/framework",
       {{"description", "Tensors"},
        {"id", "pytorch"},
        {"name", "PyTorch"},
        {"savedPaths", {"/workspace", "/data"}},
        {"type", "AI"},
        {"supportedQpus", {"q1"}}},
       kFramework,
       "",
       kFramework,
       true},
      // One empty saved path clears them all: it is sent with the reset flag.
      {{"framework", "update", "pytorch", "-s", "", "-d", ""},
       "FrameworkService/FrameworkUpdate",
       json::object(),
       {{"id", "pytorch"},
        {"framework_update_spec", {{"doc_url", ""}, {"saved_paths", {""}}, {"reset_saved_paths", true}}}},
       "PATCH",
       "/framework/pytorch",
       {{"docUrl", ""}, {"savedPaths", {""}}, {"resetSavedPaths", true}},
       nullptr,
       success("Framework pytorch updated.")},
      {{"framework", "delete", "pytorch"},
       "FrameworkService/FrameworkDelete",
       json::object(),
       {{"id", "pytorch"}},
       "DELETE",
       "/framework/pytorch",
       nullptr,
       nullptr,
       success("Framework pytorch deleted.")},
      {{"qpu-flavor", "list", "-o", "json"},
       "QPUFlavorService/QPUFlavorList",
       {{"items", json::array({kFlavor})}},
       json::object(),
       "GET",
       "/qpu",
       nullptr,
       page(kFlavor),
       "",
       {kFlavor}},
      {{"qpu-flavor", "get", "q1", "-o", "json"},
       "QPUFlavorService/QPUFlavorGet",
       kFlavor,
       {{"id", "q1"}},
       "GET",
       "/qpu/q1",
       nullptr,
       kFlavor,
       "",
       kFlavor},
      // An empty description and 0 qubits are left out of a creation.
      {{"qpu-flavor", "create", "-i", "q1", "-n", "Cat", "-d", "", "-q", "0", "-o", "json"},
       "QPUFlavorService/QPUFlavorCreate",
       kFlavor,
       {{"qpu_flavor_spec", {{"id", "q1"}, {"name", "Cat"}}}},
       "POST",
       "/qpu",
       {{"id", "q1"}, {"name", "Cat"}},
       kFlavor,
       "",
       kFlavor,
       true},
      // ... and kept in a change.
      {{"qpu-flavor", "update", "q1", "-d", "", "-q", "0"},
       "QPUFlavorService/QPUFlavorUpdate",
       json::object(),
       {{"id", "q1"}, {"qpu_flavor_update_spec", {{"description", ""}, {"qubits", 0}}}},
       "PATCH",
       "/qpu/q1",
       {{"description", ""}, {"qubits", 0}},
       nullptr,
       success("QPU flavor q1 updated.")},
      {{"qpu-flavor", "delete", "q1"},
       "QPUFlavorService/QPUFlavorDelete",
       json::object(),
       {{"id", "q1"}},
       "DELETE",
       "/qpu/q1",
       nullptr,
       nullptr,
       success("QPU flavor q1 deleted.")},
  };
  return table;
}

// ImageService/ImageGet becomes /ai.v1.ImageService/ImageGet, the form in which the fake scripts a
// call and records it.
std::string method_path(const Row& row) {
  return "/ai.v1." + row.method;
}

std::vector<std::string> command_of(const Row& row) {
  std::vector<std::string> args = {"partner-admin"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  return args;
}

// Names the row in a failure message; the rows share their checks, so the failing line alone would
// not tell which command broke.
std::string trace_of(const Row& row) {
  std::string text;
  for (const auto& arg : row.args) text += arg + " ";
  return text;
}

/// The messages of the catalogue operations' own debug events in a --json-log run's standard error.
std::vector<std::string> operation_events(const std::string& err) {
  std::vector<std::string> messages;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    // With exceptions turned off, a line that is not JSON gives a discarded value instead of
    // ending the test. That has to be tested before value() is called, which throws on anything
    // but an object.
    const json record = json::parse(line, nullptr, false);
    if (record.is_discarded() || record.value("target", "") != "zembu_common::ai::dez") continue;
    const std::string message = record.value("msg", "");
    // These messages carry the same target but tell of a request being intercepted, not of the
    // operation itself; counting them would upset the exact counts in the test of verbose runs.
    if (!message.starts_with("Intercepting request: ")) messages.push_back(message);
  }
  return messages;
}

class PartnerAdmin : public PlatformTest {
 protected:
  // A failed ASSERT here leaves only this helper: the test that called it goes on to its checks of
  // the requests, which then show what the failed command did send.
  void expect_printed(const Row& row, const Output& run) {
    ASSERT_EQ(run.code, 0) << run.err;
    if (!row.line.empty()) {
      EXPECT_EQ(run.out, row.line);
    } else {
      // Compared as JSON values, so key order and spacing do not matter. Output that does not
      // parse becomes a discarded value, which equals nothing, so the check fails and prints the
      // raw text.
      EXPECT_EQ(json::parse(run.out, nullptr, false), row.printed) << run.out;
    }
  }
};

TEST_F(PartnerAdmin, EveryCommandOverGrpc) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(trace_of(row));
    // Starting each row with a reset fake lets the counts below speak of one command alone.
    ASSERT_TRUE(fake_->reset());
    script_grpc(method_path(row), row.grpc_answer);
    expect_printed(row, zembu(command_of(row)));
    const json calls = requests("grpc");
    // Fatal, since the next lines read the first call, which an empty list does not have.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["method"], method_path(row));
    // Equality, not a search: a field sent beyond those in the row fails the test as well as a
    // missing one.
    EXPECT_EQ(calls[0]["request"], row.grpc_request);
    EXPECT_EQ(requests("rest").size(), 0u);
  }
}

// gRPC refuses the call as unavailable, or, for a creation (never sent twice), is not there at all.
// Changes, deletions and the mirroring pass on 204 without a body.
TEST_F(PartnerAdmin, EveryCommandOverRest) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(trace_of(row));
    ASSERT_TRUE(fake_->reset());
    // The last argument says whether the program is given a gRPC endpoint. A creation gets none,
    // because after a refused call it would not go on to REST; the other commands keep it and meet
    // the refusal scripted next. It is set anew for each row, as rows of both kinds follow one
    // another.
    point_at(home_, *fake_, !row.creates);
    if (!row.creates) refuse_grpc(method_path(row));
    script_rest(row.rest_method, row.rest_path, row.rest_answer.is_null() ? 204 : 200, row.rest_answer);
    expect_printed(row, zembu(command_of(row)));
    // One call shows that gRPC was tried once and not repeated before the command turned to REST;
    // a creation must have made none.
    EXPECT_EQ(requests("grpc").size(), row.creates ? 0u : 1u);
    const json rest = requests("rest");
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["method"], row.rest_method);
    EXPECT_EQ(rest[0]["path"], row.rest_path);
    EXPECT_EQ(rest[0]["query"], row.query);
    EXPECT_EQ(rest[0]["headers"].value("authorization", ""), "Bearer tok");
    // A request without a body must not announce a content type either, as with a deletion or the
    // mirroring POST.
    if (row.rest_body.is_null()) {
      EXPECT_EQ(rest[0]["body"], "");
      EXPECT_FALSE(rest[0]["headers"].contains("content-type")) << rest[0]["headers"];
    } else {
      EXPECT_EQ(rest[0]["json"], row.rest_body) << rest[0]["body"];
      // The empty default turns a missing header into a plain mismatch instead of an exception.
      EXPECT_EQ(rest[0]["headers"].value("content-type", ""), "application/json");
    }
  }
  // The last rows change where the program is pointed, so the usual setting with gRPC is put back.
  point_at(home_, *fake_);
}

// What the options leave out is not sent on either road: no type to filter on, no product.
TEST_F(PartnerAdmin, OptionsLeftOutAreNotSent) {
  // The list runs twice with two gRPC outcomes scripted, an empty list and a refusal, and the
  // refused run goes on to REST. That makes three gRPC calls with the image update, but a single
  // REST request.
  script_grpc("/ai.v1.FrameworkService/FrameworkList", {{"items", json::array()}});
  refuse_grpc("/ai.v1.FrameworkService/FrameworkList");
  script_rest("GET", "/framework", 200, page(kFramework));
  script_grpc("/ai.v1.ImageService/ImageUpdate", json::object());
  for (int road = 0; road < 2; ++road) {
    const Output list = zembu({"partner-admin", "framework", "list"});
    EXPECT_EQ(list.code, 0) << list.err;
  }
  // "unknown" names no product: the change leaves it alone.
  EXPECT_EQ(zembu({"partner-admin", "image", "update", "i1", "-p", "unknown"}).out,
            success("Image i1 updated."));
  const json grpc = requests("grpc");
  ASSERT_EQ(grpc.size(), 3u);
  EXPECT_EQ(grpc[0]["request"], json::object());
  EXPECT_EQ(grpc[1]["request"], json::object());
  // The update spec is there but empty: the id still names the image, and nothing in the request
  // would change its product.
  EXPECT_EQ(grpc[2]["request"], json({{"id", "i1"}, {"image_update_spec", json::object()}}));
  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]["query"], "");
}

TEST_F(PartnerAdmin, UnreadBodiesOfChangesAreNotChecked) {
  // The answer is a success whose body is no JSON. A deletion has nothing to read from it, so the
  // status alone must decide; parsing the body would turn a deletion that was carried out into an
  // error.
  script({{"kind", "rest"},
          {"match", {{"method", "DELETE"}, {"path", "/framework/fw"}}},
          {"answer", {{"status", 200}, {"body", "not json at all"}}}});
  // Without gRPC the command goes straight to the scripted REST answer.
  point_at(home_, *fake_, false);
  const Output run = zembu({"partner-admin", "framework", "delete", "fw"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, success("Framework fw deleted."));
}

// libcurl, with the many libraries it brings, is opened when a request first goes over REST: a
// command answered over gRPC runs without it.
TEST_F(PartnerAdmin, OnlyTheRestRoadOpensTheHttpLibrary) {
  // This makes the system's dynamic loader write each library file it handles to standard error,
  // so the name libcurl shows up there once the library is opened. Standard output is left alone
  // and still parses as JSON.
  home_.set_env("LD_DEBUG", "files");
  script_grpc("/ai.v1.ImageService/ImageList", {{"items", json::array({kImage})}});
  const Output grpc = zembu({"partner-admin", "image", "list", "-o", "json"});
  ASSERT_EQ(grpc.code, 0) << grpc.err;
  EXPECT_THAT(grpc.err, Not(HasSubstr("libcurl")));

  // The same command again, now pushed onto REST, proves that the loader's trace does show libcurl
  // when it is opened; without this run the check above could pass for want of any trace.
  refuse_grpc("/ai.v1.ImageService/ImageList");
  script_rest("GET", "/image", 200, page(kImage));
  const Output rest = zembu({"partner-admin", "image", "list", "-o", "json"});
  ASSERT_EQ(rest.code, 0) << rest.err;
  EXPECT_THAT(rest.err, HasSubstr("file=libcurl.so.4"));
  EXPECT_EQ(json::parse(rest.out, nullptr, false), json::array({kImage}));
}

// A creation whose gRPC call ran out of time may have been carried out: it is not sent again.
TEST_F(PartnerAdmin, CreateThatOutlivesItsDeadlineIsNotSentAgain) {
  // The fake would answer with success, only 6500 ms late, after the program has given up. The
  // program cannot tell this from a call that never arrived, and a second creation over REST could
  // make the entry twice, so it must report an error and send nothing more.
  script({{"kind", "grpc"},
          {"match", {{"method", "/ai.v1.QPUFlavorService/QPUFlavorCreate"}}},
          {"answer", {{"message", kFlavor}, {"delay_ms", 6500}}}});
  const Output run =
      zembu({"partner-admin", "qpu-flavor", "create", "-i", "q1", "-n", "Cat", "-d", "x", "-q", "1"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Model Forge error: "));
  EXPECT_EQ(requests("rest").size(), 0u);
}

TEST_F(PartnerAdmin, RefusedRequestPrintsNoSuccessLine) {
  // NOT_FOUND from gRPC does not end a deletion: it is tried over REST as well, and the message
  // the user sees is the one from there, with its 404 and the platform's own text.
  refuse_grpc("/ai.v1.ImageService/ImageDelete", "NOT_FOUND");
  script_rest("DELETE", "/image/nope", 404, {{"message", "no such image"}});
  const Output run = zembu({"partner-admin", "image", "delete", "nope"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("Model Forge error: request error: 404: no such image"));
}

// An id that would name the collection itself goes on neither road.
TEST_F(PartnerAdmin, IdsThatNameNoEntryAreRefusedBeforeEitherRoad) {
  // Two dots, one dot and an empty id are covered, the single dot as a tag behind a valid image
  // id, so each segment of the path has to be checked and not just the first.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"image", "delete", ".."},
           {"image", "version", "update", "i1", ".", "--publish", "true"},
           {"framework", "update", "", "-n", "x"},
           {"qpu-flavor", "delete", ".."},
       }) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    std::vector<std::string> command = {"partner-admin"};
    command.insert(command.end(), args.begin(), args.end());
    const Output run = zembu(command);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("Invalid path segment"));
  }
  // An empty kind asks for the requests of both roads; the commands have gRPC at hand here, so the
  // refusal must come before that call too.
  EXPECT_EQ(requests("").size(), 0u);
}

TEST_F(PartnerAdmin, VerboseRunsLogTheOperationsEvents) {
  script_grpc("/ai.v1.QPUFlavorService/QPUFlavorGet", kFlavor);
  // The JSON log gives one record per line, which operation_events relies on, and -vv lets debug
  // events through.
  Output run = zembu({"--json-log", "-vv", "partner-admin", "qpu-flavor", "get", "q1"});
  ASSERT_EQ(run.code, 0) << run.err;
  auto events = operation_events(run.err);
  ASSERT_EQ(events.size(), 1u) << run.err;
  EXPECT_THAT(events[0], ::testing::StartsWith("gRPC result for get QPU flavor : QpuFlavor { "));
  EXPECT_THAT(events[0], HasSubstr("\"Cat\""));

  // A change that succeeds over gRPC logs nothing of its own.
  ASSERT_TRUE(fake_->reset());
  script_grpc("/ai.v1.ImageService/ImageVersionUpdate", json::object());
  run = zembu({"--json-log", "-vv", "partner-admin", "image", "version", "update", "i1", "v1", "-p", "true"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(operation_events(run.err), std::vector<std::string>{});

  ASSERT_TRUE(fake_->reset());
  // An INTERNAL error sends a deletion on to REST just as an unavailable service does, and the run
  // still ends with 0.
  refuse_grpc("/ai.v1.FrameworkService/FrameworkDelete", "INTERNAL");
  script_rest("DELETE", "/framework/fw", 204, nullptr);
  run = zembu({"--json-log", "-vv", "partner-admin", "framework", "delete", "fw"});
  ASSERT_EQ(run.code, 0) << run.err;
  events = operation_events(run.err);
  // At least two, since more events may follow; the first two are fixed in order, the gRPC failure
  // and then the turn to REST.
  ASSERT_GE(events.size(), 2u) << run.err;
  EXPECT_THAT(events[0], ::testing::StartsWith("Error deleting framework through gRPC : "));
  EXPECT_THAT(events[0], HasSubstr("refused by the test"));
  EXPECT_EQ(events[1], "Delete framework using REST API");
}

TEST_F(PartnerAdmin, FamilyIsHiddenAndEachLevelAloneShowsItsHelp) {
  const Output root = zembu_bare({"--help"});
  EXPECT_THAT(root.out, Not(HasSubstr("partner-admin")));
  const Output family = zembu_bare({"partner-admin"});
  EXPECT_EQ(family.code, 1);
  EXPECT_THAT(family.out, HasSubstr("Subcommand to manage partner owned resources"));
  const auto image = family.out.find("Subcommand to manage partner images");
  const auto framework = family.out.find("Subcommand to manage frameworks");
  const auto qpu = family.out.find("Subcommand to manage QPU flavors");
  // A text that is not found gives npos, the largest value, so these two comparisons and the check
  // of qpu together prove that all three are there and in this order.
  EXPECT_LT(image, framework);
  EXPECT_LT(framework, qpu);
  EXPECT_NE(qpu, std::string::npos) << family.out;
  // Each level is paired with a line that belongs to its own help, so printing the help of a level
  // above or below would be noticed.
  for (const auto& [args, about] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"partner-admin", "image"}, "Sub-commands for image versions management"},
           {{"partner-admin", "image", "version"}, "Start mirroring an image version to the Lab Kits mirror"},
           {{"partner-admin", "framework"}, "List all frameworks"},
           {{"partner-admin", "qpu-flavor"}, "Delete a QPU flavor"},
       }) {
    SCOPED_TRACE(args.back());
    const Output alone = zembu_bare(args);
    EXPECT_EQ(alone.code, 1);
    EXPECT_THAT(alone.out, HasSubstr(about));
    std::vector<std::string> asked = args;
    asked.push_back("--help");
    // The text must equal that of --help for the same level; only the exit code tells a command
    // left unfinished from help that was asked for.
    EXPECT_EQ(zembu_bare(asked).out, alone.out);
  }
  EXPECT_EQ(requests("").size(), 0u);
}

}  // namespace
}  // namespace zembu::e2e
