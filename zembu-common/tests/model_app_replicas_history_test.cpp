// An app's replica history: read strictly with its odd "gpuIDs" key, shown as rows with coloured
// phases, and the GPUs it used.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/model/app_replicas_history.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>

#include "model_testing.hpp"
#include "view_testing.hpp"

namespace zembu_common::model::app_replicas_history {
namespace {

using descriptor::to_field;
using History = std::vector<AppReplicasHistory>;
using Keys = std::vector<std::string>;

TEST(AppReplicasHistory, ReadStrictly) {
  // The expected text is either the value written back as JSON or, when reading fails, the error
  // message with its position.
  struct Case {
    std::string json, read;
  };
  // Dates come back in UTC, so 10:00 at +02:00 reads as 08:00Z, and a fraction of .5 is written as
  // .500. An absent node or gpuIDs becomes null, while an empty GPU list stays an empty list.
  // Records may also come as arrays, matched by position, and then every element must be there,
  // even the optional ones. A missing field is reported at the closing brace of its object: in
  // [{"replicas":[]}] that is column 16.
  const Case cases[] = {
      {R"([{"date":"2024-05-01T10:00:00+02:00","replicas":[{"phase":"RUNNING"}]}])",
       R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"node":null,"gpuIDs":null,"phase":"RUNNING"}]}])"},
      {R"([{"replicas":[],"date":"2024-05-01T08:00:00.5Z","more":[1,{"x":null}]}])",
       R"([{"date":"2024-05-01T08:00:00.500Z","replicas":[]}])"},
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"node":"n1","gpuIDs":["g1","g2"],"phase":"PENDING"},
           {"node":null,"gpuIDs":[],"phase":"FAILED"}]}])",
       R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"node":"n1","gpuIDs":["g1","g2"],"phase":"PENDING"},)"
       R"({"node":null,"gpuIDs":[],"phase":"FAILED"}]}])"},
      // Only "gpuIDs" is the GPU key; any other spelling is skipped like an unknown key.
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"gpuIds":["g1"],"gpu_ids":["g2"],"phase":"RUNNING"}]}])",
       R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"node":null,"gpuIDs":null,"phase":"RUNNING"}]}])"},
      {R"([["2024-05-01T08:00:00Z",[["n",["g"],"RUNNING"]]]])",
       R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"node":"n","gpuIDs":["g"],"phase":"RUNNING"}]}])"},
      {"[]", "[]"},
      {R"([{"date":"yesterday","replicas":[]}])",
       "invalid value: string \"yesterday\", expected an RFC 3339 date and time at line 1 column 20"},
      {R"([{"date":1714550400,"replicas":[]}])",
       "invalid type: integer `1714550400`, expected an RFC 3339 date and time at line 1 column 19"},
      {R"([{"date":"2024-05-01T08:00:00Z"}])", "missing field `replicas` at line 1 column 32"},
      {R"([{"replicas":[]}])", "missing field `date` at line 1 column 16"},
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":null}])",
       "invalid type: null, expected a sequence at line 1 column 47"},
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"node":"n"}]}])",
       "missing field `phase` at line 1 column 56"},
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"phase":null}]}])",
       "invalid type: null, expected a string at line 1 column 57"},
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"phase":"A","phase":"B"}]}])",
       "duplicate field `phase` at line 1 column 64"},
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":[{"gpuIDs":[1],"phase":"A"}]}])",
       "invalid type: integer `1`, expected a string at line 1 column 56"},
      {R"([["2024-05-01T08:00:00Z"]])",
       "invalid length 1, expected struct AppReplicasHistory with 2 elements at line 1 column 25"},
      {R"([["2024-05-01T08:00:00Z",[["n",null]]]])",
       "invalid length 2, expected struct AppReplicaState with 3 elements at line 1 column 36"},
      {R"([["2024-05-01T08:00:00Z",[["n",null,"RUNNING",1]]]])", "trailing characters at line 1 column 47"},
      {R"(["2024-05-01T08:00:00Z"])",
       "invalid type: string \"2024-05-01T08:00:00Z\", expected struct AppReplicasHistory at line 1 column "
       "23"},
      // One bad entry fails the whole list.
      {R"([{"date":"2024-05-01T08:00:00Z","replicas":[]},{"date":"2024-05-01T08:00:00Z"}])",
       "missing field `replicas` at line 1 column 78"},
  };
  // The input is printed on failure, as the cases have no names of their own.
  for (const Case& c : cases) EXPECT_EQ(testing::read_back<History>(c.json), c.read) << c.json;
}

// Takes its arguments by value and moves them on. An optional left as std::nullopt or {} means the
// value is absent, which is different from an empty Keys list.
AppReplicaState replica(std::optional<std::string> node, std::optional<Keys> gpus, std::string phase) {
  return {std::move(node), std::move(gpus), std::move(phase)};
}

// Every entry gets the same moment, given with an offset and a fraction so that the view test can
// check both. The result of parse is dereferenced unchecked, so the literal has to stay a valid
// date.
AppReplicasHistory entry(std::vector<AppReplicaState> replicas) {
  return {*utils::DateTime::parse("2024-05-01T10:00:00.75+02:00"), std::move(replicas)};
}

TEST(AppReplicasHistoryView, RowsOfDatesAndReplicas) {
  using zembu_grpc::testing::heading;
  // The row view has its own keys: the GPU list is gpu_ids here, although the JSON key is gpuIDs.
  EXPECT_EQ(descriptor::headers<AppReplicasHistory>(), (Keys{"date", "replicas"}));
  EXPECT_EQ(descriptor::default_headers<AppReplicasHistory>(), (Keys{"date", "replicas"}));
  EXPECT_EQ(heading<AppReplicasHistory>("date"), "DATE");
  EXPECT_EQ(heading<AppReplicasHistory>("replicas.node"), "REPLICAS.NODE");
  EXPECT_EQ(descriptor::headers<AppReplicaState>(), (Keys{"node", "gpu_ids", "phase"}));
  EXPECT_EQ(descriptor::default_headers<AppReplicaState>(), (Keys{"node", "gpu_ids", "phase"}));
  EXPECT_EQ(heading<AppReplicaState>("gpu_ids"), "GPU_IDS");

  // The second replica has an empty GPU list rather than none. It contributes an empty string to
  // the joined cell, which is why "g1,g2," ends in a comma.
  const auto two = entry({replica("a", Keys{"g1", "g2"}, "RUNNING"), replica("b", Keys{}, "FAILED")});
  // Both ways of leaving an optional unset are used, and both must show as "~".
  const auto bare = entry({replica(std::nullopt, std::nullopt, "PENDING"), replica({}, {}, "SUCCEEDED")});
  struct Case {
    AppReplicasHistory history;
    std::string key, cell;
  };
  // A dotted key is looked up in every replica and the results are joined with commas. The bare
  // key "replicas" names no field of a replica, so it gives "field not found" once per replica,
  // and an entry without replicas gives an empty cell for either form. RUNNING and SUCCEEDED share
  // colour 10, FAILED has 9 and PENDING has 12.
  const Case cases[] = {
      {two, "date", "01-05-24 08:00:00"},
      {two, "replicas.node", "a,b"},
      // Each replica's list joined with ",", then the replicas joined with ",".
      {two, "replicas.gpu_ids", "g1,g2,"},
      {two, "replicas.phase", "\x1b[38;5;10mRUNNING\x1b[39m,\x1b[38;5;9mFAILED\x1b[39m"},
      {two, "replicas", "field not found,field not found"},
      {two, "replicas.status", "field not found,field not found"},
      {two, "status", "field not found"},
      {bare, "replicas.node", "~,~"},
      {bare, "replicas.gpu_ids", "~,~"},
      {bare, "replicas.phase", "\x1b[38;5;12mPENDING\x1b[39m,\x1b[38;5;10mSUCCEEDED\x1b[39m"},
      {entry({}), "replicas", ""},
      {entry({}), "replicas.node", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(to_field(c.history, c.key), c.cell) << c.key;

  // A phase outside the colour table is blue, whatever it says.
  EXPECT_EQ(to_field(replica({}, {}, "running"), "phase"), "\x1b[38;5;12mrunning\x1b[39m");
}

TEST(AppReplicasHistory, GpusUsedEachOnce) {
  // g2 appears in two entries but must be returned once. The replica without a GPU list and the
  // entry without replicas add nothing.
  const History history{
      entry({replica("a", Keys{"g2", "g1"}, "RUNNING"), replica("b", std::nullopt, "RUNNING")}),
      entry({replica("a", Keys{"g3", "g2"}, "RUNNING")}), entry({})};
  // Sorted before comparing so that the test doesn't depend on the order of the result.
  Keys used = utils::get_used_gpu(history);
  std::sort(used.begin(), used.end());  // in no particular order
  EXPECT_EQ(used, (Keys{"g1", "g2", "g3"}));
  EXPECT_TRUE(utils::get_used_gpu(History{}).empty());
}

// The debug text of a log line shows an optional list as the list itself.
TEST(AppReplicasHistory, DebugText) {
  // The debug text uses the field name gpu_ids, not the JSON key, and wraps a present optional in
  // Some.
  EXPECT_EQ(zembu_grpc::debug_text(replica("n", Keys{"g1", "g2"}, "RUNNING")),
            R"(AppReplicaState { node: Some("n"), gpu_ids: Some(["g1", "g2"]), phase: "RUNNING" })");
  // An empty phase is still printed as a quoted empty string, since only the optional fields can
  // be None.
  EXPECT_EQ(zembu_grpc::debug_text(replica({}, {}, "")),
            R"(AppReplicaState { node: None, gpu_ids: None, phase: "" })");
}

TEST(AppReplicasHistory, PodPhases) {
  // Compared element by element, so the order of the phases is checked as well as their names.
  EXPECT_EQ(Keys(POD_PHASES.begin(), POD_PHASES.end()), (Keys{"PENDING", "RUNNING", "SUCCEEDED", "FAILED"}));
}

}  // namespace
}  // namespace zembu_common::model::app_replicas_history
