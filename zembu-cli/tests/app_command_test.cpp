// The app handlers that create, read or change one app, against the fake platform: (options,
// scripted answers) -> the requests sent, exact standard output and error, and the error returned.
#include <gtest/gtest.h>

#include <descriptor/ansi.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include <zembu/command/app/app.hpp>

#include "command_fixture.hpp"

namespace zembu::command::app {
namespace {

using nlohmann::json;
using opts::utils::OutputObject;
using utils::ui::printer::Printer;
using zembu::testing::rest_script;
namespace styles = utils::ui::printer::styles;
using Case = zembu::testing::CommandCase;
using AppCommand = zembu::testing::CommandTest;

// Removes the styling sequences from rendered text but keeps its line feeds. The banners span
// several lines and are compared exactly, so without `Keep::LineFeed` their paragraphs and list
// items would run together.
std::string plain(const std::string& text) {
  return descriptor::strip_ansi(text, descriptor::Keep::LineFeed);
}

// The banners as users read them, rendered the way the printer renders every banner, on a standard
// error without colour.
const std::string kPartners = plain(Printer::render_markdown(
    "# NEW\n\nServe Box now offers you a catalog of ready-to-use models provided by Norvalis's ecosystem "
    "of partners to accelerate deployment of your services.\n\nPlease note those models are subject to "
    "partners' specific terms and conditions you will need to approve before usage.\n",
    styles::info_banner));
// Rendered with the warning style, where kPartners takes the info one. The cases join the two with
// `+`, partners first, so each constant has to be the whole output of its banner, with whatever
// blank lines the renderer puts around it.
const std::string kScaleToZero = plain(Printer::render_markdown(
    "# WARNING\n\nYou set minimum amount of replicas to 0 : there are a few things to consider\n"
    "- If there is no traffic to it, your app will scale down to 0 replicas\n"
    "- If a request comes in while 0 replicas are serving your app, there will be a cold start delay "
    "before the app starts serving requests again, varying from 30 seconds to minutes depending on your "
    "image & volume's weight\n"
    "- If you use a frequently-asked flavor such as H100, then there is a risk that your app will NOT be "
    "able to scale up!\n",
    styles::warning_banner));

// Scripts the answer to one call of the app service. The short name becomes the full gRPC path, so
// "AppGet" turns into "/ai.v1.AppService/AppGet", while the expected requests go on naming the
// call as plain "AppGet". The name is copied into a std::string first because the concatenation
// needs one.
json app_grpc(std::string_view method, json answer) {
  return zembu::testing::grpc_script("/ai.v1.AppService/" + std::string(method), std::move(answer));
}
// A call that succeeds: the answer sits under "message". The default, an empty object, suits calls
// whose answer carries nothing to print, such as AppStop or AppUpdateLabel.
json app_ok(std::string_view method, json message = json::object()) {
  return app_grpc(method, {{"message", message}});
}
// A call that fails: a "status" takes the place of "message". What follows depends on the command.
// After a refused AppGet or AppUpdateImage the handler asks again over REST, and the REST answer
// supplies the result; after a refused AppCreate it stops, and "no such app" shows up in the error
// itself.
json app_refused(std::string_view method, std::string_view code = "NOT_FOUND") {
  return app_grpc(method, {{"status", {{"code", code}, {"message", "no such app"}}}});
}

/// An app as the platform answers, in protobuf JSON, and the same app as `-o json` prints it.
const json kApp = {{"id", "a1"}, {"spec", {{"image", "img"}}}, {"status", {{"state", "RUNNING"}}}};
// Output is compared exactly, so the compact spelling, the order of the keys and the single line
// feed at the end all belong to the expectation.
const std::string kAppJson = R"({"id":"a1","spec":{"image":"img"},"status":{"state":"RUNNING"}})"
                             "\n";

// Turns an options record into the handler a case runs. The type of the record selects the `run`
// overload, so a case picks its command just by the record it passes.
template <class Record>
zembu::testing::Handler running(Record record) {
  // The closure owns its record, because the cases are first collected in a vector and run only
  // afterwards. It is not mutable, so `run` receives the record as const and cannot alter what the
  // case describes.
  return [record = std::move(record)](dispatch::Env& env, const Client& client) {
    return run(record, env, client);
  };
}

/// An `app run` of `image` printed as JSON, with automatic CPU scaling from `min` to 3 replicas.
opts::app::AppRun run_of(std::optional<std::string> image, std::optional<std::uint32_t> min) {
  opts::app::AppRun run{.image = std::move(image)};
  run.container.output = OutputObject::Json;
  // With no minimum none of the scaling options is set, and the creation then asks for one fixed
  // replica, as `fixed_one` expects.
  if (min) {
    run.scale.automatic_scale_min_replicas = min;
    // The maximum, resource type and threshold complete the automatic strategy, leaving the
    // minimum as the one value that differs between cases. A minimum alone would not do: the scale
    // test shows such options refused.
    run.scale.automatic_scale_max_replicas = 3;
    run.scale.automatic_scale_resource_type = "CPU";
    run.scale.automatic_scale_resource_usage_threshold = 75;
  }
  return run;
}

// Lets a case expect an empty standard error from `app run`. The cases that leave the switches out
// get the partners banner, so a new run case needs either this or kPartners in its expectation.
const config::Features kNoPartners{.app_partners_banner = false};

// A case reads in order: title, handler, scripted answers, requests sent, standard output,
// standard error, returned error, feature switches; trailing places may be left off. The case
// without an image fixes the order of work in `run`: both banners are already out when the missing
// image is reported, and the null in the requests place means that nothing was sent.
TEST_F(AppCommand, RunShowsItsBannersBeforeCreating) {
  const json fixed_one = {{"image", "img"}, {"scaling_strategy", {{"fixed", {{"replicas", 1}}}}}};
  // The minimum of 0 has no key here, in keeping with protobuf JSON, which leaves out number
  // fields at zero. With a minimum of 1 the request does carry "replicas_min", as the third case
  // expects.
  const json cpu_from_zero = {
      {"image", "img"},
      {"scaling_strategy",
       {{"automatic", {{"average_usage_target", 75}, {"replicas_max", 3}, {"resource_type", "CPU"}}}}}};
  // The last case scripts UNAVAILABLE, which for other commands leads to a second try over REST.
  // Here one request is all that may be seen: the platform might have created the app before the
  // answer was lost, and sending again could create a second one. The error therefore tells the
  // user to list first.
  const std::vector<Case> cases = {
      {"partners switch off and no minimum: no banner",
       running(run_of("img", std::nullopt)),
       {app_ok("AppCreate", kApp)},
       json::array({{{"grpc", "AppCreate"}, {"request", {{"spec", fixed_one}}}}}),
       kAppJson,
       "",
       "",
       kNoPartners},
      {"partners switch on and a minimum of 0: both banners, partners first",
       running(run_of("img", 0)),
       {app_ok("AppCreate", kApp)},
       json::array({{{"grpc", "AppCreate"}, {"request", {{"spec", cpu_from_zero}}}}}),
       kAppJson,
       kPartners + kScaleToZero},
      {"a minimum above 0: no scale-to-zero banner",
       running(run_of("img", 1)),
       {app_ok("AppCreate", kApp)},
       json::array({{{"grpc", "AppCreate"},
                     {"request",
                      {{"spec",
                        {{"image", "img"},
                         {"scaling_strategy",
                          {{"automatic",
                            {{"average_usage_target", 75},
                             {"replicas_max", 3},
                             {"replicas_min", 1},
                             {"resource_type", "CPU"}}}}}}}}}}}),
       kAppJson,
       "",
       "",
       kNoPartners},
      {"no image: the banners stay, nothing is sent",
       running(run_of(std::nullopt, 0)),
       {},
       nullptr,
       "",
       kPartners + kScaleToZero,
       "Image is missing"},
      {"a creation the platform may have received is not sent again",
       running(run_of("img", std::nullopt)),
       {app_refused("AppCreate", "UNAVAILABLE")},
       json::array({{{"grpc", "AppCreate"}, {"request", {{"spec", fixed_one}}}}}),
       "",
       "",
       R"(Model Forge error: Grpc error: status: Unavailable, message: "no such app"; the object may have )"
       "been created: list before trying again",
       kNoPartners},
  };
  for (const Case& c : cases) expect(c);
}

// An id becomes a segment of the REST path, as in /app/nope, where "" or ".." would name another
// resource. Both are refused before the gRPC call too, so those cases script no answer and expect
// no request.
TEST_F(AppCommand, ReadStopStartAndPullData) {
  // Shared by the JSON and YAML cases, since the output format changes only what is printed and
  // not what is asked.
  const json get_a1 = json::array({{{"grpc", "AppGet"}, {"request", {{"id", "a1"}}}}});
  // The same command with a volume. The case without one expects no "volume" key in the request,
  // rather than an empty value.
  opts::app::AppDataSync pull{.id = "a1", .volume = "vol", .output = OutputObject::Json};
  // In the pull-data case without `-o` the description comes from the answer, not from the
  // request. The request says manual, but the answer has no such key, so "Manual: false" is
  // printed; the absent volume and status appear as "~". For the unknown app, NOT_FOUND over gRPC
  // is followed by a REST GET, recorded with a null body, and its 404 becomes the error.
  const std::vector<Case> cases = {
      {"get -o json: one line",
       running(opts::app::AppGet{.id = "a1", .output = OutputObject::Json}),
       {app_ok("AppGet", kApp)},
       get_a1,
       kAppJson},
      {"get -o yaml",
       running(opts::app::AppGet{.id = "a1", .output = OutputObject::Yaml}),
       {app_ok("AppGet", kApp)},
       get_a1,
       "id: a1\nspec:\n  image: img\nstatus:\n  state: RUNNING\n"},
      {"get of an unknown app: the REST answer decides",
       running(opts::app::AppGet{.id = "nope", .output = OutputObject::Json}),
       {app_refused("AppGet"),
        rest_script("GET", "/app/nope", {{"status", 404}, {"json", {{"message", "App not found"}}}})},
       json::array({{{"grpc", "AppGet"}, {"request", {{"id", "nope"}}}},
                    {{"rest", "GET /app/nope"}, {"json", nullptr}}}),
       "",
       "",
       "Model Forge error: request error: 404: App not found"},
      {"get of an id that names no app is refused before any request",
       running(opts::app::AppGet{.id = ".."}),
       {},
       nullptr,
       "",
       "",
       R"(Model Forge error: Invalid path segment "..": an id or a name in a URL must not be empty, "." or "..")"},
      {"stop prints nothing",
       running(opts::app::AppStop{{.id = "a1"}}),
       {app_ok("AppStop")},
       json::array({{{"grpc", "AppStop"}, {"request", {{"id", "a1"}}}}})},
      {"start prints nothing",
       running(opts::app::AppStart{{.id = "a1"}}),
       {app_ok("AppStart")},
       json::array({{{"grpc", "AppStart"}, {"request", {{"id", "a1"}}}}})},
      {"start of an empty id sends nothing",
       running(opts::app::AppStart{{.id = ""}}),
       {},
       nullptr,
       "",
       "",
       R"(Model Forge error: Invalid path segment "": an id or a name in a URL must not be empty, "." or "..")"},
      {"pull-data without -o: the description",
       running(opts::app::AppDataSync{.id = "a1"}),
       {app_ok("AppDataSync", {{"id", "ds1"}, {"spec", {{"direction", "pull"}}}})},
       json::array({{{"grpc", "AppDataSync"},
                     {"request", {{"app_id", "a1"}, {"spec", {{"direction", "pull"}, {"manual", true}}}}}}}),
       "\nSpec:\n  Direction:   Object Storage to Job\n  Manual:      false\n  Volume:      ~\nStatus:     "
       "~\n"},
      {"pull-data of one volume, marked manual",
       running(pull),
       {app_ok("AppDataSync", {{"id", "ds1"}, {"spec", {{"direction", "pull"}, {"volume", "vol"}}}})},
       json::array(
           {{{"grpc", "AppDataSync"},
             {"request",
              {{"app_id", "a1"}, {"spec", {{"direction", "pull"}, {"manual", true}, {"volume", "vol"}}}}}}}),
       R"({"id":"ds1","spec":{"direction":"pull","volume":"vol"}})"
       "\n"},
  };
  for (const Case& c : cases) expect(c);
}

// Both label commands call AppUpdateLabel and differ only in the "value" key: setting sends it
// even when it is empty, removing leaves it out. Dropping an empty value on the way would make the
// request of `set-label` the same as that of `remove-label`.
TEST_F(AppCommand, SetImageAndLabels) {
  // Also used as `image_a1[0]` in the REST case, where the same gRPC attempt has to come first in
  // the list and the PUT second. In the PUT the id moves into the path and the body is the bare
  // spec.
  const json image_a1 = json::array(
      {{{"grpc", "AppUpdateImage"}, {"request", {{"id", "a1"}, {"spec", {{"url", "reg.io/t/img:2"}}}}}}});
  const opts::app::AppSetImage set_image{.id = "a1", .image = "reg.io/t/img:2"};
  // The scripted message holds a clear-screen sequence before the text and a window-title
  // sequence, ended by \x07, after it. Both vanish whole, including the title's own words, so
  // "Image updated" is all that reaches the terminal, with no line end added.
  const std::vector<Case> cases = {
      {"set-image: the platform's message with no line end, its control sequences removed",
       running(set_image),
       {app_ok("AppUpdateImage", {{"message", "\x1b[2JImage updated\x1b]0;pwned\x07"}})},
       image_a1,
       "Image updated"},
      {"set-image: an empty message prints nothing",
       running(set_image),
       {app_ok("AppUpdateImage")},
       image_a1},
      {"set-image over REST: the body as it came",
       running(set_image),
       {app_refused("AppUpdateImage", "UNAVAILABLE"),
        rest_script("PUT", "/app/a1/image",
                    {{"body", "queued"}, {"headers", {{"content-type", "text/plain"}}}})},
       json::array({image_a1[0], {{"rest", "PUT /app/a1/image"}, {"json", {{"url", "reg.io/t/img:2"}}}}}),
       "queued"},
      {"set-label with an empty value sends that value",
       running(opts::app::AppSetLabel{.id = "a1", .name = "env", .value = ""}),
       {app_ok("AppUpdateLabel")},
       json::array(
           {{{"grpc", "AppUpdateLabel"}, {"request", {{"id", "a1"}, {"name", "env"}, {"value", ""}}}}})},
      {"remove-label sends no value",
       running(opts::app::AppRemoveLabel{.id = "a1", .name = "env"}),
       {app_ok("AppUpdateLabel")},
       json::array({{{"grpc", "AppUpdateLabel"}, {"request", {{"id", "a1"}, {"name", "env"}}}}})},
  };
  for (const Case& c : cases) expect(c);
}

// `scale` checks its options before it shows anything, unlike `run`, whose banners stay even when
// the image is missing. The order is strategy, warning, request.
TEST_F(AppCommand, ScaleShowsTheWarningOnlyForValidOptionsDownToZero) {
  // Valid with just the two limits. The request carries "replicas_max" 2 alone, the minimum of 0
  // being left out as a zero field.
  opts::app::AppScale to_zero{.id = "a1"};
  to_zero.scale.automatic_scale_min_replicas = 0;
  to_zero.scale.automatic_scale_max_replicas = 2;
  // A copy of `to_zero` with a minimum of 3 over its maximum of 2, so the order of the limits is
  // the only thing wrong.
  opts::app::AppScale inverted = to_zero;
  inverted.scale.automatic_scale_min_replicas = 3;
  opts::app::AppScale fixed{.id = "a1"};
  fixed.scale.fixed_scale_replicas = 2;
  // The minimum of 0 would call for the warning, which makes this the record that shows the check
  // coming first: an empty standard error is expected.
  opts::app::AppScale zero_but_invalid{.id = "a1"};
  zero_but_invalid.scale.automatic_scale_min_replicas = 0;  // no maximum: no strategy
  const std::vector<Case> cases = {
      {"down to zero: the warning, then the request",
       running(to_zero),
       {app_ok("AppUpdateScalingStrategy")},
       json::array({{{"grpc", "AppUpdateScalingStrategy"},
                     {"request", {{"id", "a1"}, {"spec", {{"automatic", {{"replicas_max", 2}}}}}}}}}),
       "",
       kScaleToZero},
      {"a fixed count: no banner, never the partners one",
       running(fixed),
       {app_ok("AppUpdateScalingStrategy")},
       json::array({{{"grpc", "AppUpdateScalingStrategy"},
                     {"request", {{"id", "a1"}, {"spec", {{"fixed", {{"replicas", 2}}}}}}}}})},
      {"options that make no strategy: their error, no banner, nothing sent",
       running(zero_but_invalid),
       {},
       nullptr,
       "",
       "",
       "invalid command: the options related to a Fixed or Automatic scaling strategy are required"},
      {"a maximum below the minimum: its error, nothing sent",
       running(inverted),
       {},
       nullptr,
       "",
       "",
       "maximum number of replicas must greater or equal to the minimum one"},
      {"scaling an unknown app over REST",
       running(fixed),
       {app_refused("AppUpdateScalingStrategy", "UNAVAILABLE"),
        rest_script("PUT", "/app/a1/scalingstrategy",
                    {{"status", 404}, {"json", {{"message", "App not found"}}}})},
       json::array({{{"grpc", "AppUpdateScalingStrategy"},
                     {"request", {{"id", "a1"}, {"spec", {{"fixed", {{"replicas", 2}}}}}}}},
                    {{"rest", "PUT /app/a1/scalingstrategy"}, {"json", {{"fixed", {{"replicas", 2}}}}}}}),
       "",
       "",
       "Model Forge error: request error: 404: App not found"},
  };
  for (const Case& c : cases) expect(c);
}

// An update goes straight to REST: no case here expects a gRPC request. Its body has camel-case
// keys, with the id beside "appUpdate" as well as in the path.
TEST_F(AppCommand, UpdateSendsWhatIsGivenOverRest) {
  opts::app::AppUpdate everything{
      .id = "a1", .image = "img:2", .output = OutputObject::Json, .reset_command = true};
  // A reference, so the settings below land in `everything` itself. They have to be made before
  // `running(everything)` copies the record into its case.
  opts::app::AppRunUpdateCommonOptions& u = everything.update;
  u.progress_deadline_seconds = 600;
  u.max_surge = "25%";
  u.default_http_port = 8080;
  u.grpc_port = 9090;
  u.command = {"serve", "--fast"};
  // The same name twice: both entries are sent, in the order given, and neither replaces the
  // other.
  u.env = {{.name = "A", .value = "1"}, {.name = "A", .value = "2"}};
  u.probe.probe_path = "/ready";
  u.probe.success_threshold = 2;
  u.liveness_probe.liveness_probe_port = 81;
  // Expected as the string "30", while the progress deadline of 600 stays a number: protobuf JSON
  // writes 64-bit integers as strings.
  u.liveness_probe.liveness_termination_grace_period_seconds = 30;
  // No restart flag is set, yet the request has "enabled" true next to "maxAttempts" 4: a count
  // above 0 switches the policy on by itself.
  u.max_restart_attempts = 4;
  everything.flavor = {.gpu = 1, .flavor = "l4", .cpu = std::nullopt, .flavor_count = 2};

  // A given 0 differs from no option at all. It sends "restartOnFailure" as an empty object, a
  // policy whose fields are all at their defaults, whereas the update without options has no such
  // key.
  opts::app::AppUpdate zero_attempts{.id = "a1", .output = OutputObject::Json};
  zero_attempts.update.max_restart_attempts = 0;
  opts::app::AppUpdate restart_flag{.id = "a1", .output = OutputObject::Json};
  restart_flag.update.restart_on_failure = true;
  // 2147483648 is one more than a signed 32-bit integer holds. The record is built directly,
  // without the parser, so this shows that the command checks the limit itself.
  opts::app::AppUpdate too_many{.id = "a1"};
  too_many.update.max_restart_attempts = 2147483648u;

  // Wraps the expected update in the rest of the request, so each case spells out only what its
  // options add.
  const auto put_a1 = [](json app_update) {
    return json::array({{{"rest", "PUT /app/a1"}, {"json", {{"appUpdate", app_update}, {"id", "a1"}}}}});
  };
  // One answer serves all the accepted updates. What is printed is this answer, so the output
  // stays the same whatever options were sent.
  const json updated =
      rest_script("PUT", "/app/a1", {{"json", {{"id", "a1"}, {"spec", {{"image", "img"}}}}}});
  const std::string updated_json = R"({"id":"a1","spec":{"image":"img"}})"
                                   "\n";
  const std::vector<Case> cases = {
      {"every option, in the update's order",
       running(everything),
       {updated},
       put_a1({{"deploymentStrategy", {{"maxSurge", "25%"}, {"progressDeadlineSeconds", 600}}},
               {"url", "img:2"},
               {"defaultHttpPort", 8080},
               {"grpcPort", 9090},
               {"command", {"serve", "--fast"}},
               {"envVars", {{{"name", "A"}, {"value", "1"}}, {{"name", "A"}, {"value", "2"}}}},
               {"flavor", "l4"},
               {"gpu", 1},
               {"resetCommand", true},
               {"probe", {{"path", "/ready"}, {"successThreshold", 2}}},
               {"livenessProbe", {{"port", 81}, {"terminationGracePeriodSeconds", "30"}}},
               {"restartOnFailure", {{"enabled", true}, {"maxAttempts", 4}}},
               {"flavorCount", 2}}),
       updated_json},
      {"no option: an empty update is still sent",
       running(opts::app::AppUpdate{.id = "a1", .output = OutputObject::Json}),
       {updated},
       put_a1(json::object()),
       updated_json},
      {"a maximum of 0 restart attempts: a policy that is not enabled",
       running(zero_attempts),
       {updated},
       put_a1({{"restartOnFailure", json::object()}}),
       updated_json},
      {"the restart flag alone: an enabled policy with no attempt count",
       running(restart_flag),
       {updated},
       put_a1({{"restartOnFailure", {{"enabled", true}}}}),
       updated_json},
      {"more restart attempts than the platform holds: refused, nothing sent",
       running(too_many),
       {},
       nullptr,
       "",
       "",
       "--max-restart-attempts must be at most 2147483647"},
  };
  for (const Case& c : cases) expect(c);
}

}  // namespace
}  // namespace zembu::command::app
