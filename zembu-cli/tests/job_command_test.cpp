// The job handlers that read or change one job, against the fake platform: (options, scripted
// answers) -> the requests sent, exact standard output and error, and the error returned.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/command/job/job.hpp>

#include "command_fixture.hpp"

namespace zembu::command::job {
namespace {

using nlohmann::json;
using opts::duration::Duration;
using opts::utils::OutputObject;
using zembu::testing::rest_script;

// Drives the job handlers one at a time and compares everything they do with a table row. A row
// holds a label, a handler made by running(), the answers the fake platform is to give, the
// requests it should have received, then the expected standard output, standard error and error
// text, and lastly the feature switches. The helpers below build the answers and the long expected
// description, and expect() plays each row. This stop time goes into the scripted job status and
// must come back unchanged, milliseconds included, in the JSON output and in the note.
constexpr std::string_view kTimeoutAt = "2031-02-03T04:05:06.789Z";

/// A job as the platform answers a submission or a lookup, in protobuf JSON.
json job_answer(json spec, std::optional<std::string_view> timeout_at = kTimeoutAt) {
  // The status is built first because its stop time is optional. With nullopt the key is left out
  // altogether, which is how the rows without a stop time make the platform say nothing about it.
  json status = {{"state", "QUEUED"}};
  if (timeout_at) status["timeout_at"] = *timeout_at;
  // The keys are the protobuf field names, which protobuf's JSON parser takes as well as the
  // camelCase ones. The handlers print camelCase, so created_at here is createdAt in the expected
  // output.
  return {{"id", "j1"},
          {"created_at", "2030-01-01T00:00:00Z"},
          {"user", "u"},
          {"spec", spec},
          {"status", status}};
}

/// The description of job_answer({{"image", "ubuntu"}, ...}) with `timeout`, as the printer writes it.
std::string job_description(std::string_view timeout) {
  // Only the timeout varies between callers; a job without one shows "0". Unset fields appear as
  // "~" and empty strings as nothing. The creation date 2030-01-01 is shortened to 01-01-30, and
  // the update time, which job_answer never sends, shows as the epoch, 01-01-70. The status part
  // has no line for the stop time, so in this form the note is the only place where the user sees
  // it.
  return "\nCreated At: 01-01-30 00:00:00\nId:         j1\nSpec:\n  Command:              \n"
         "  Default Http Port:    0\n  Env Vars:             ~\n  Image:                ubuntu\n"
         "  Labels:               ~\n  Name:                 \n  Resources:            ~\n"
         "  Shutdown:             ~\n  Ssh Public Keys:      ~\n  Timeout:              " +
         std::string(timeout) +
         "\n  Timeout Auto Restart: false\n  Unsecure Http:        false\n  Volumes:              ~\n"
         "  Grpc Port:            ~\nStatus:\n  Data Sync:            ~\n  Duration:             0s\n"
         "  External Ip:          ~\n  History:\n    DATE     STATEEmpty list\n\n  Info:                 ~\n"
         "  Info Url:             \n  Ip:                   ~\n  Monitoring Url:       ~\n"
         "  Ssh Url:              ~\n  State:                QUEUED\n  Url:                  \n"
         "  Volumes:              ~\n  Grpc Address:         \nUpdated At: 01-01-70 00:00:00\nUser:       "
         "u\n";
}

// Scripts take the full service path, while the expected requests below name the bare method, as
// in {"grpc", "JobNew"}.
json grpc_script(std::string_view method, json answer) {
  return zembu::testing::grpc_script("/ai.v1.JobService/" + std::string(method), std::move(answer));
}
// The empty default message is enough for JobKill, JobEdit and JobEditLabel, whose rows expect
// nothing to be printed.
json grpc_ok(std::string_view method, json message = json::object()) {
  return grpc_script(method, {{"message", message}});
}
// The rows that use this expect a second try over REST after the refusal, so each must also script
// that REST answer. The error they end with is the REST one, "404: Job not found", and not the "no
// such job" given here.
json grpc_refused(std::string_view method) {
  return grpc_script(method, {{"status", {{"code", "NOT_FOUND"}, {"message", "no such job"}}}});
}

using Case = zembu::testing::CommandCase;
using JobCommand = zembu::testing::CommandTest;

template <class Record>
zembu::testing::Handler running(Record record) {
  // The closure owns its options, so a row can be run long after the temporary it was made from is
  // gone. The type of the record selects which job handler run() calls.
  return [record = std::move(record)](dispatch::Env& env, const Client& client) {
    return run(record, env, client);
  };
}

// The note needs three things at once: a timeout in the submitted specification, the
// warn_on_default_timeout switch on, and a stop time in the answer. Rows take away one at a time
// and expect no note. It follows what was sent and not what came back: in the --restart-on-timeout
// row the answer's specification holds only the image, yet the note appears and says "interrupted
// and restarted".
TEST_F(JobCommand, RunAndRerunSubmitAndMaySayWhenTheJobStops) {
  using opts::job::JobRerun;
  using opts::job::JobRunSpec;
  const opts::workload::ContainerOpts as_json{.output = OutputObject::Json};
  // The 3600 seconds appear as the string "3600" in requests and answers, because protobuf JSON
  // writes 64-bit integers as strings.
  const JobRunSpec one_hour{.image = "ubuntu", .timeout = Duration{.seconds = 3600}, .container = as_json};
  const json one_hour_spec = {{"image", "ubuntu"}, {"timeout", "3600"}};
  // json::array is spelled out so that a single request stays a list of one; with nlohmann's
  // library, plain braces around one value may give that value itself, depending on the compiler.
  const json one_hour_sent = json::array({{{"grpc", "JobNew"}, {"request", {{"job_spec", one_hour_spec}}}}});
  // The keys are in alphabetical order, not in the order job_answer lists them, so "user" comes
  // last and, in the rerun rows, "labels" stands between "image" and "timeout".
  const std::string one_hour_json =
      R"({"createdAt":"2030-01-01T00:00:00Z","id":"j1","spec":{"image":"ubuntu","timeout":"3600"},)"
      R"("status":{"state":"QUEUED","timeoutAt":"2031-02-03T04:05:06.789Z"},"user":"u"})"
      "\n";
  // Expected on standard error, which leaves standard output as one line of JSON that a script can
  // parse.
  const std::string note = "Note: Job will be interrupted on 2031-02-03T04:05:06.789Z\n";

  // The job that JobGet returns for a rerun. Its timeout of 7200 seconds is the only one in the
  // plain rerun, so the note there comes from the older job and not from an option.
  const json older = {{"image", "old/image"}, {"timeout", "7200"}, {"labels", {{"team", "a"}}}};
  JobRunSpec relabel{.container = as_json};
  // Given labels replace the whole map and are not merged: the request carries tier=gold without
  // team=a, while the image and the timeout still come from the older job. The output of that row
  // shows team=a all the same, because the scripted answer is the older job and the handler prints
  // what the platform answers.
  relabel.container.labels = {{"tier", "gold"}};

  // Fields left off the end of a row expect no output, no error and the fixture's default
  // switches. A run without an image fails before any call, so it scripts no answer. For the
  // INTERNAL failure the expected list holds a single JobNew: the job may exist already, and a
  // second submission could create another, so the error tells the user to list first. Both
  // failing reruns stop after the lookup, one because the job is unknown and one because the
  // answer has no specification to copy.
  const std::vector<Case> cases = {
      {"run without --timeout: no note, even with a stop time",
       running(JobRunSpec{.image = "ubuntu", .container = as_json}),
       {grpc_ok("JobNew", job_answer({{"image", "ubuntu"}}))},
       json::array({{{"grpc", "JobNew"}, {"request", {{"job_spec", {{"image", "ubuntu"}}}}}}}),
       R"({"createdAt":"2030-01-01T00:00:00Z","id":"j1","spec":{"image":"ubuntu"},)"
       R"("status":{"state":"QUEUED","timeoutAt":"2031-02-03T04:05:06.789Z"},"user":"u"})"
       "\n"},
      {"run with --timeout: the note after the job",
       running(one_hour),
       {grpc_ok("JobNew", job_answer(one_hour_spec))},
       one_hour_sent,
       one_hour_json,
       note},
      {"run with --timeout and --restart-on-timeout: interrupted and restarted",
       running(JobRunSpec{.image = "ubuntu",
                          .timeout = Duration{.seconds = 3600},
                          .container = as_json,
                          .restart_on_timeout = true}),
       {grpc_ok("JobNew", job_answer({{"image", "ubuntu"}}))},
       json::array(
           {{{"grpc", "JobNew"},
             {"request",
              {{"job_spec", {{"image", "ubuntu"}, {"timeout", "3600"}, {"timeout_auto_restart", true}}}}}}}),
       R"({"createdAt":"2030-01-01T00:00:00Z","id":"j1","spec":{"image":"ubuntu"},)"
       R"("status":{"state":"QUEUED","timeoutAt":"2031-02-03T04:05:06.789Z"},"user":"u"})"
       "\n",
       "Note: Job will be interrupted and restarted on 2031-02-03T04:05:06.789Z\n"},
      {"the feature switched off: no note",
       running(one_hour),
       {grpc_ok("JobNew", job_answer(one_hour_spec))},
       one_hour_sent,
       one_hour_json,
       "",
       "",
       {.warn_on_default_timeout = false}},
      {"no stop time from the platform: no note",
       running(one_hour),
       {grpc_ok("JobNew", job_answer(one_hour_spec, std::nullopt))},
       one_hour_sent,
       R"({"createdAt":"2030-01-01T00:00:00Z","id":"j1","spec":{"image":"ubuntu","timeout":"3600"},)"
       R"("status":{"state":"QUEUED"},"user":"u"})"
       "\n"},
      {"without --output: the description",
       running(JobRunSpec{.image = "ubuntu", .timeout = Duration{.seconds = 3600}}),
       {grpc_ok("JobNew", job_answer(one_hour_spec))},
       one_hour_sent,
       job_description("3600"),
       note},
      {"run without an image sends nothing", running(JobRunSpec{}), {}, nullptr, "", "", "Image is missing"},
      {"a submission that may have reached the platform prints nothing and is not sent again",
       running(one_hour),
       {grpc_script("JobNew", {{"status", {{"code", "INTERNAL"}, {"message", "bad flavor"}}}})},
       one_hour_sent,
       "",
       "",
       R"(Model Forge error: Grpc error: status: Internal, message: "bad flavor"; the object may have been )"
       "created: list before trying again"},
      {"rerun resubmits the older job whole, whose timeout brings the note",
       running(JobRerun{.id = "j0", .spec = {.container = as_json}}),
       {grpc_ok("JobGet", job_answer(older)), grpc_ok("JobNew", job_answer(older))},
       json::array({{{"grpc", "JobGet"}, {"request", {{"id", "j0"}}}},
                    {{"grpc", "JobNew"}, {"request", {{"job_spec", older}}}}}),
       R"({"createdAt":"2030-01-01T00:00:00Z","id":"j1","spec":{"image":"old/image","labels":{"team":"a"},"timeout":"7200"},)"
       R"("status":{"state":"QUEUED","timeoutAt":"2031-02-03T04:05:06.789Z"},"user":"u"})"
       "\n",
       note},
      {"rerun replaces what is given",
       running(JobRerun{.id = "j0", .spec = relabel}),
       {grpc_ok("JobGet", job_answer(older)), grpc_ok("JobNew", job_answer(older, std::nullopt))},
       json::array({{{"grpc", "JobGet"}, {"request", {{"id", "j0"}}}},
                    {{"grpc", "JobNew"},
                     {"request",
                      {{"job_spec",
                        {{"image", "old/image"}, {"timeout", "7200"}, {"labels", {{"tier", "gold"}}}}}}}}}),
       R"({"createdAt":"2030-01-01T00:00:00Z","id":"j1","spec":{"image":"old/image","labels":{"team":"a"},"timeout":"7200"},)"
       R"("status":{"state":"QUEUED"},"user":"u"})"
       "\n"},
      {"rerun of an unknown job submits nothing",
       running(JobRerun{.id = "nope"}),
       {grpc_refused("JobGet"),
        rest_script("GET", "/job/nope", {{"status", 404}, {"json", {{"message", "Job not found"}}}})},
       json::array({{{"grpc", "JobGet"}, {"request", {{"id", "nope"}}}},
                    {{"rest", "GET /job/nope"}, {"json", nullptr}}}),
       "",
       "",
       "Model Forge error: request error: 404: Job not found"},
      {"rerun of a job without a specification submits nothing",
       running(JobRerun{.id = "j0"}),
       {grpc_ok("JobGet", {{"id", "j0"}})},
       json::array({{{"grpc", "JobGet"}, {"request", {{"id", "j0"}}}}}),
       "",
       "",
       "Can't get job spec to clone"},
  };
  for (const Case& c : cases) expect(c);
}

// Covers the calls that name an existing job. Reading, stopping, patching and labelling go over
// gRPC, while push-data and pull-data are REST posts to the job's datasync path. A refused gRPC
// stop is tried again as a REST PUT.
TEST_F(JobCommand, ReadAndChangeOneJob) {
  using opts::job::JobPullData;
  using opts::job::JobPushData;
  // This job has a stop time but no timeout. The get rows print it without any note on standard
  // error, which belongs to submissions alone.
  const json job = job_answer({{"image", "ubuntu"}});
  // Shared by the three get rows, since the output format changes what is printed and not what is
  // asked.
  const json get_j1 = json::array({{{"grpc", "JobGet"}, {"request", {{"id", "j1"}}}}});
  // REST answers are scripted in camelCase already, and the expected JSON line repeats these
  // fields with the same names.
  const json pulled = {{"id", "ds1"},
                       {"createdAt", "2030-01-01T00:00:00Z"},
                       {"spec", {{"direction", "pull"}, {"volume", "vol1"}}}};
  // Leaves out the volume and the status to show how the description fills the gaps: both become
  // "~". The direction "push" is spelled out as "Job to Object Storage", and the id is not shown.
  const json pushed = {{"id", "ds2"}, {"spec", {{"direction", "push"}}}};
  JobPullData pull;
  pull.id = "j1";
  // Naming a volume adds it to the request body. The push below names none, so its body holds the
  // direction alone, without a null volume.
  pull.volume = "vol1";
  pull.output = OutputObject::Json;
  JobPushData push;
  push.id = "j1";

  // Several rows tell an unset option from an empty or false one. A patch without options sends an
  // empty update object, but restart_on_timeout set to false is sent as false. An empty label
  // value is sent as "", whereas removing a label sends its name with no value at all. The patch
  // timeout of 1 second and 500,000,000 nanoseconds is 1.5 s and goes out as "1": the fraction is
  // cut off, not rounded up.
  const std::vector<Case> cases = {
      {"get: the description",
       running(opts::job::JobGet{.id = "j1"}),
       {grpc_ok("JobGet", job)},
       get_j1,
       job_description("0")},
      {"get -o json: one line",
       running(opts::job::JobGet{.id = "j1", .output = OutputObject::Json}),
       {grpc_ok("JobGet", job)},
       get_j1,
       R"({"createdAt":"2030-01-01T00:00:00Z","id":"j1","spec":{"image":"ubuntu"},)"
       R"("status":{"state":"QUEUED","timeoutAt":"2031-02-03T04:05:06.789Z"},"user":"u"})"
       "\n"},
      {"get -o yaml",
       running(opts::job::JobGet{.id = "j1", .output = OutputObject::Yaml}),
       {grpc_ok("JobGet", job)},
       get_j1,
       "createdAt: '2030-01-01T00:00:00Z'\nid: j1\nspec:\n  image: ubuntu\nstatus:\n  state: QUEUED\n"
       "  timeoutAt: '2031-02-03T04:05:06.789Z'\nuser: u\n"},
      {"push-data without a volume: the description of the data sync",
       running(push),
       {rest_script("POST", "/job/j1/datasync", {{"json", pushed}})},
       json::array({{{"rest", "POST /job/j1/datasync"}, {"json", {{"direction", "push"}}}}}),
       "\nSpec:\n  Direction:   Job to Object Storage\n  Manual:      false\n  Volume:      ~\nStatus:     "
       "~\n"},
      {"pull-data of one volume",
       running(pull),
       {rest_script("POST", "/job/j1/datasync", {{"json", pulled}})},
       json::array(
           {{{"rest", "POST /job/j1/datasync"}, {"json", {{"direction", "pull"}, {"volume", "vol1"}}}}}),
       R"({"createdAt":"2030-01-01T00:00:00Z","id":"ds1","spec":{"direction":"pull","volume":"vol1"}})"
       "\n"},
      {"stop prints nothing",
       running(opts::job::JobStop{.id = "j1"}),
       {grpc_ok("JobKill")},
       json::array({{{"grpc", "JobKill"}, {"request", {{"id", "j1"}}}}})},
      {"patch without options still sends an update",
       running(opts::job::JobSpecPatch{.id = "j1"}),
       {grpc_ok("JobEdit")},
       json::array(
           {{{"grpc", "JobEdit"}, {"request", {{"id", "j1"}, {"job_spec_update", json::object()}}}}})},
      {"patch keeps whole seconds",
       running(opts::job::JobSpecPatch{
           .id = "j1", .timeout = Duration{.seconds = 1, .nanos = 500'000'000}, .restart_on_timeout = false}),
       {grpc_ok("JobEdit")},
       json::array(
           {{{"grpc", "JobEdit"},
             {"request",
              {{"id", "j1"}, {"job_spec_update", {{"timeout", "1"}, {"timeout_auto_restart", false}}}}}}})},
      {"set-label with an empty value sends that value",
       running(opts::job::JobSetLabel{.id = "j1", .name = "env", .value = ""}),
       {grpc_ok("JobEditLabel")},
       json::array({{{"grpc", "JobEditLabel"},
                     {"request", {{"id", "j1"}, {"label_update", {{"name", "env"}, {"value", ""}}}}}}})},
      {"remove-label sends no value",
       running(opts::job::JobRemoveLabel{.id = "j1", .name = "env"}),
       {grpc_ok("JobEditLabel")},
       json::array(
           {{{"grpc", "JobEditLabel"}, {"request", {{"id", "j1"}, {"label_update", {{"name", "env"}}}}}}})},
      {"stop of an unknown job",
       running(opts::job::JobStop{.id = "nope"}),
       {grpc_refused("JobKill"),
        rest_script("PUT", "/job/nope/kill", {{"status", 404}, {"json", {{"message", "Job not found"}}}})},
       json::array({{{"grpc", "JobKill"}, {"request", {{"id", "nope"}}}},
                    {{"rest", "PUT /job/nope/kill"}, {"json", nullptr}}}),
       "",
       "",
       "Model Forge error: request error: 404: Job not found"},
  };
  for (const Case& c : cases) expect(c);
}

}  // namespace
}  // namespace zembu::command::job
