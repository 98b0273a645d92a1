// Apps and app images as the app and capabilities commands print them, byte for byte, with colour
// on and off.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/ai/v1/app.hpp>

#include "printed.hpp"

namespace zembu::utils::ui::printer {
namespace {

using namespace zembu_grpc::ai::v1;
using State = app_state::AppState;

// The members left out of this running app matter as much as those set. No gRPC address is given,
// and the strategy holds its automatic branch and not the fixed one, so a column that asks for
// either has something absent to show. A minimum of 1, a maximum of 3 and a target of 75 surface
// in the tables as auto (1-3, 1, 75%). Designated initialisers must follow the declaration order
// of the struct, so a new member has to go in its place.
const App kServing{
    .created_at = "2024-02-01T10:00:00Z",
    .id = "app-1",
    .spec = AppSpec{.image = "registry/app:1",
                    .scaling_strategy =
                        ScalingStrategy{
                            .automatic =
                                AutomaticScalingStrategy{
                                    .average_usage_target = 75,
                                    .replicas_max = 3,
                                    .replicas_min = 1,
                                    .resource_type = scaling_resource_type::ScalingResourceType::CPU}}},
    .status = AppStatus{.available_replicas = 2, .state = State::RUNNING, .url = "https://app.example"},
    .updated_at = "2024-02-01T10:05:00Z",
    .user = "ada"};
// The counterpart with a fixed strategy, printed as fixed (2). Its status leaves the available
// replicas unset, which the list shows as 0, not as the 2 replicas wanted.
const App kIdle{.id = "app-22",
                .spec = AppSpec{.image = "registry/idle:2",
                                .scaling_strategy = ScalingStrategy{.fixed = FixedScalingStrategy{2}}},
                .status = AppStatus{.state = State::STOPPED}};
// Neither a specification nor a status yet.
const App kNew{.id = "app-3"};
// A status without a specification, to describe: every styled value of a status and the empty
// history table.
const App kStopping{.created_at = "2024-02-01T10:00:00Z",
                    .id = "app-4",
                    .status = AppStatus{.available_replicas = 1,
                                        .history = {{"2024-02-01T10:00:00Z", State::STOPPING}},
                                        .state = State::STOPPING,
                                        .url = "https://app4.example",
                                        .grpc_address = "app4.example:443"},
                    .updated_at = "2024-02-01T11:00:00Z",
                    .user = "ada"};

using zembu::testing::expect_golden;
using zembu::testing::printed;

// Both calls print the same record and differ only in the columns asked for. Each golden gives a
// label, the text without colour and the text with it.
TEST(PrintedApp, OneAppAsATableRow) {
  // A column is as wide as its longest plain text, heading included, plus one space. The escapes
  // around RUNNING (256-colour foreground 10, then the default foreground) add bytes but no width,
  // so IMAGE starts at the same visible position in both texts.
  expect_golden({"default columns",
                 "ID    STATE   IMAGE          REPLICAS SCALING_STRATEGY\n"
                 "app-1 RUNNING registry/app:1 2        auto (1-3, 1, 75%)\n",
                 "ID    STATE   IMAGE          REPLICAS SCALING_STRATEGY\n"
                 "app-1 \x1b[38;5;10mRUNNING\x1b[39m registry/app:1 2        auto (1-3, 1, 75%)\n"},
                [] { return Printer::print_object(kServing, Output::table()); });
  // Three kinds of nothing stand side by side. The unset gRPC address is an empty string: a blank
  // cell, which in colour still carries the underline and reset pair around no text. The fixed
  // strategy is absent from an app that scales automatically, so its replicas show as ~. An
  // unknown path does not fail the print but fills its cell with "field not found".
  expect_golden(
      {"chosen columns through nesting",
       "URL                 gRPC Address WANTED_REPLICAS NOPE\n"
       "https://app.example              ~               field not found\n",
       "URL                 gRPC Address WANTED_REPLICAS NOPE\n"
       "\x1b[4mhttps://app.example\x1b[0m \x1b[4m\x1b[0m             ~               field not found\n"},
      [] {
        // Columns appear in the order of these paths. A known path has a heading of its own, such
        // as WANTED_REPLICAS for the fixed replicas, while the unknown one is shown in upper case.
        return Printer::print_object(kServing,
                                     Output::table({"status.url", "status.grpc_address",
                                                    "spec.scaling_strategy.fixed.replicas", "nope"}));
      });
}

TEST(PrintedApp, AppsAsTheDefaultListTable) {
  // The order here is the order of the rows. The second app has the longest id and image, so it
  // sets those two widths for every row: app-1 is padded to the six characters of app-22.
  const std::vector<App> apps{kServing, kIdle, kNew};
  // Compare the last two rows. A status without a replica count gives 0, but no status at all
  // gives ~ for both state and replicas. A missing strategy is written N/A instead, and none of
  // these placeholders is coloured.
  expect_golden({"list",
                 "ID     STATE   IMAGE           REPLICAS SCALING_STRATEGY\n"
                 "app-1  RUNNING registry/app:1  2        auto (1-3, 1, 75%)\n"
                 "app-22 STOPPED registry/idle:2 0        fixed (2)\n"
                 "app-3  ~       ~               ~        N/A\n",
                 "ID     STATE   IMAGE           REPLICAS SCALING_STRATEGY\n"
                 "app-1  \x1b[38;5;10mRUNNING\x1b[39m registry/app:1  2        auto (1-3, 1, 75%)\n"
                 "app-22 \x1b[38;5;12mSTOPPED\x1b[39m registry/idle:2 0        fixed (2)\n"
                 "app-3  ~       ~               ~        N/A\n"},
                [&] { return Printer::print_list(apps, Output::table()); });
}

// The description lists fields that hold nothing too, so a field added to the app or its status is
// likely to change both texts here.
TEST(PrintedApp, OneAppDescribed) {
  // Dates turn from 2024-02-01T10:00:00Z into day-month-year, 01-02-24 10:00:00. Info Url is an
  // unset plain string and prints blank, with an empty underline pair in colour, whereas
  // Monitoring Url prints ~. The history is a table nested in the status block, and its state is
  // coloured like the State line. Spaces at the end of a line, as after Info Url, are part of the
  // expected bytes.
  expect_golden({"description",
                 "\n"
                 "Created At: 01-02-24 10:00:00\n"
                 "Id:         app-4\n"
                 "Spec:       ~\n"
                 "Status:\n"
                 "  Available Replicas:   1\n"
                 "  Data Sync:            ~\n"
                 "  History:\n"
                 "    DATE                  STATE\n"
                 "    01-02-24 10:00:00     STOPPING\n"
                 "  Info:                 ~\n"
                 "  Info Url:             \n"
                 "  Monitoring Url:       ~\n"
                 "  State:                STOPPING\n"
                 "  Url:                  https://app4.example\n"
                 "  Volumes:              ~\n"
                 "  Internal Service Ip:  ~\n"
                 "  Grpc Address:         app4.example:443\n"
                 "Updated At: 01-02-24 11:00:00\n"
                 "User:       ada\n",
                 "\n"
                 "Created At: 01-02-24 10:00:00\n"
                 "Id:         app-4\n"
                 "Spec:       ~\n"
                 "Status:\n"
                 "  Available Replicas:   1\n"
                 "  Data Sync:            ~\n"
                 "  History:\n"
                 "    DATE                  STATE\n"
                 "    01-02-24 10:00:00     \x1b[38;5;12mSTOPPING\x1b[39m\n"
                 "  Info:                 ~\n"
                 "  Info Url:             \x1b[4m\x1b[0m\n"
                 "  Monitoring Url:       ~\n"
                 "  State:                \x1b[38;5;12mSTOPPING\x1b[39m\n"
                 "  Url:                  \x1b[4mhttps://app4.example\x1b[0m\n"
                 "  Volumes:              ~\n"
                 "  Internal Service Ip:  ~\n"
                 "  Grpc Address:         \x1b[4mapp4.example:443\x1b[0m\n"
                 "Updated At: 01-02-24 11:00:00\n"
                 "User:       ada\n"},
                [] { return Printer::print_object(kStopping, Output::description()); });
}

// Colour is switched on for both documents, yet no escape may appear in them. Unset fields such as
// the specification are left out, where the description writes ~.
TEST(PrintedApp, JsonAndYamlShowTheRecordAsSent) {
  // Dates as the platform wrote them and states by name: the table's departures stay out.
  EXPECT_EQ(printed(true, [] { return Printer::print_object(kStopping, Output::json()); }),
            R"({"createdAt":"2024-02-01T10:00:00Z","id":"app-4","status":{"availableReplicas":1,)"
            R"("history":[{"date":"2024-02-01T10:00:00Z","state":"STOPPING"}],"state":"STOPPING",)"
            R"("url":"https://app4.example","grpcAddress":"app4.example:443"},)"
            R"("updatedAt":"2024-02-01T11:00:00Z","user":"ada"})"
            "\n");
  // The dates are quoted because a bare one could be read back as a YAML timestamp. The URL and
  // the host with its port stay bare, since a colon with no space after it does not start a
  // mapping.
  EXPECT_EQ(printed(true, [] { return Printer::print_object(kStopping, Output::yaml()); }),
            "createdAt: '2024-02-01T10:00:00Z'\n"
            "id: app-4\n"
            "status:\n"
            "  availableReplicas: 1\n"
            "  history:\n"
            "  - date: '2024-02-01T10:00:00Z'\n"
            "    state: STOPPING\n"
            "  state: STOPPING\n"
            "  url: https://app4.example\n"
            "  grpcAddress: app4.example:443\n"
            "updatedAt: '2024-02-01T11:00:00Z'\n"
            "user: ada\n");
}

TEST(PrintedApp, AppImagesAsAList) {
  // The second image has just an id and a name, which shows how empty strings and an empty version
  // list print.
  const std::vector<AppImage> images{
      {.description = "Serving",
       .doc_url = "https://docs/serve",
       .id = "img-1",
       .licensing = "free",
       .logo_url = "https://logo",
       .name = "serve",
       .partner_id = "p-1",
       .partner_name = "Partner",
       .versions = {"1.0", "2.0"}},
      {.id = "img-22", .name = "bare"},
  };
  // No styled cell: the same bytes either way.
  const std::string table =
      "ID     NAME  DESCRIPTION DOC_URL            VERSIONS\n"
      "img-1  serve Serving     https://docs/serve 1.0,2.0\n"
      "img-22 bare                                 \n";
  // Missing texts are blank here, not ~. The last row therefore ends in 33 spaces: 2 to finish the
  // name column, 12 for the description and 19 for the document URL. The versions column comes
  // last and gets no padding. An editor that strips trailing spaces would break the match.
  expect_golden({"default columns", table, table},
                [&] { return Printer::print_list(images, Output::table()); });
  // A list becomes one array on a single line, closed by a newline. The bare image keeps two keys;
  // even its empty version list is dropped.
  EXPECT_EQ(printed(true, [&] { return Printer::print_list(images, Output::json()); }),
            R"([{"description":"Serving","docUrl":"https://docs/serve","id":"img-1","licensing":"free",)"
            R"("logoUrl":"https://logo","name":"serve","partnerId":"p-1","partnerName":"Partner",)"
            R"("versions":["1.0","2.0"]},{"id":"img-22","name":"bare"}])"
            "\n");
  // The versions are quoted so that 1.0 is read back as text and not as a number.
  EXPECT_EQ(printed(true, [&] { return Printer::print_list(images, Output::yaml()); }),
            "- description: Serving\n"
            "  docUrl: https://docs/serve\n"
            "  id: img-1\n"
            "  licensing: free\n"
            "  logoUrl: https://logo\n"
            "  name: serve\n"
            "  partnerId: p-1\n"
            "  partnerName: Partner\n"
            "  versions:\n"
            "  - '1.0'\n"
            "  - '2.0'\n"
            "- id: img-22\n"
            "  name: bare\n");
}

}  // namespace
}  // namespace zembu::utils::ui::printer
