// Jobs as the job commands print them: byte for byte through the printer, colour off and on.
#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/display.hpp>

#include "printed.hpp"

namespace zembu::utils::ui::printer {
namespace {

using zembu::testing::printed;

namespace v1 = zembu_grpc::ai::v1;
using v1::job_state::JobState;

/// An RFC 3339 text `ago` before the current time, to the microsecond.
std::string created_ago(std::chrono::microseconds ago) {
  auto then = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()) - ago;
  return fmt::format("{:%FT%T}Z", then);
}

v1::Job training() {
  using namespace std::chrono_literals;
  return {.created_at = created_ago(73h),  // three days and an hour ago: "3d"
          .id = "j-1",
          .spec = v1::JobSpec{.command = {"python", "train.py"},
                              .env_vars = {{"LR", "0.1"}},
                              .image = "registry/train:1",
                              .name = "train",
                              .resources = v1::Resources{.cpu = 4, .memory = 8589934592}},
          .status = v1::JobStatus{.duration = 130,
                                  .history = {{.date = "2024-03-05T14:07:09Z", .state = JobState::QUEUED},
                                              {.date = "2024-03-05T14:08:10Z", .state = JobState::RUNNING}},
                                  .state = JobState::RUNNING,
                                  .url = "https://job.example"},
          .updated_at = "2024-03-05T14:08:10Z",
          .user = "ana"};
}

/// The same job as it was queued: no history yet, no URL, a fixed creation date.
v1::Job queued() {
  return {.created_at = "2024-03-05T14:07:09Z",
          .id = "j-2",
          .spec = v1::JobSpec{.image = "registry/eval:2", .name = "eval"},
          .status = v1::JobStatus{.state = JobState::QUEUED},
          .updated_at = "2024-03-05T14:07:09Z",
          .user = "ana"};
}

class PrintedJob : public ::testing::Test {
 protected:
  void TearDown() override { set_no_color(false); }

  /// What printing writes on standard output with colour on or off; the printing must succeed.
};

// The description of a job whose status carries a two-entry history; {0} and {1} open and close the
// colours of QUEUED, {2} and {3} those of RUNNING, {4} and {5} the underline of the URLs.
constexpr const char* kDescription =
    "\nCreated At: {6}"
    "\nId:         j-1"
    "\nSpec:"
    "\n  Command:              python train.py"
    "\n  Default Http Port:    0"
    "\n  Env Vars:"
    "\n    LR: 0.1"
    "\n  Image:                registry/train:1"
    "\n  Labels:               ~"
    "\n  Name:                 train"
    "\n  Resources:"
    "\n    Cpu:               4"
    "\n    Ephemeral Storage: 0 B"
    "\n    Flavor:            "
    "\n    Gpu:               0"
    "\n    Gpu Brand:         ~"
    "\n    Gpu Memory:        ~"
    "\n    Gpu Model:         ~"
    "\n    Memory:            8.0 GiB"
    "\n    Private Network:   0 bps"
    "\n    Public Network:    0 bps"
    "\n    Flavor Count:      ~"
    "\n  Shutdown:             ~"
    "\n  Ssh Public Keys:      ~"
    "\n  Timeout:              0"
    "\n  Timeout Auto Restart: false"
    "\n  Unsecure Http:        false"
    "\n  Volumes:              ~"
    "\n  Grpc Port:            ~"
    "\nStatus:"
    "\n  Data Sync:            ~"
    "\n  Duration:             2m"
    "\n  External Ip:          ~"
    "\n  History:"
    "\n    DATE                  STATE"
    "\n    05-03-24 14:07:09     {0}QUEUED{1}"
    "\n    05-03-24 14:08:10     {2}RUNNING{3}"
    "\n  Info:                 ~"
    "\n  Info Url:             {4}{5}"
    "\n  Ip:                   ~"
    "\n  Monitoring Url:       ~"
    "\n  Ssh Url:              ~"
    "\n  State:                {2}RUNNING{3}"
    "\n  Url:                  {4}https://job.example{5}"
    "\n  Volumes:              ~"
    "\n  Grpc Address:         {4}{5}"
    "\nUpdated At: 05-03-24 14:08:10"
    "\nUser:       ana"
    "\n";

TEST_F(PrintedJob, OneJobAsARowAndAsADescription) {
  const v1::Job job = training();
  const std::string created = zembu_grpc::display::DescribedDateTime::from_text(job.created_at).text();
  auto row = [&] { return Printer::print_object(job, Output::table()); };
  auto described = [&] { return Printer::print_object(job, Output::description()); };

  EXPECT_EQ(printed(false, row),
            "ID  NAME  STATE   AGE IMAGE            URL\n"
            "j-1 train RUNNING 3d  registry/train:1 https://job.example\n");
  EXPECT_EQ(
      printed(true, row),
      "ID  NAME  STATE   AGE IMAGE            URL\n"
      "j-1 train \x1b[38;5;10mRUNNING\x1b[39m 3d  registry/train:1 \x1b[4mhttps://job.example\x1b[0m\n");
  EXPECT_EQ(printed(false, described), fmt::format(kDescription, "", "", "", "", "", "", created));
  EXPECT_EQ(printed(true, described), fmt::format(kDescription, "\x1b[38;5;12m", "\x1b[39m", "\x1b[38;5;10m",
                                                  "\x1b[39m", "\x1b[4m", "\x1b[0m", created));
}

TEST_F(PrintedJob, JobWithAnEmptyHistory) {
  auto described = [] { return Printer::print_object(queued(), Output::description()); };
  EXPECT_EQ(printed(false, described),
            "\nCreated At: 05-03-24 14:07:09"
            "\nId:         j-2"
            "\nSpec:"
            "\n  Command:              "
            "\n  Default Http Port:    0"
            "\n  Env Vars:             ~"
            "\n  Image:                registry/eval:2"
            "\n  Labels:               ~"
            "\n  Name:                 eval"
            "\n  Resources:            ~"
            "\n  Shutdown:             ~"
            "\n  Ssh Public Keys:      ~"
            "\n  Timeout:              0"
            "\n  Timeout Auto Restart: false"
            "\n  Unsecure Http:        false"
            "\n  Volumes:              ~"
            "\n  Grpc Port:            ~"
            "\nStatus:"
            "\n  Data Sync:            ~"
            "\n  Duration:             0s"
            "\n  External Ip:          ~"
            "\n  History:"
            "\n    DATE     STATEEmpty list\n"
            "\n  Info:                 ~"
            "\n  Info Url:             "
            "\n  Ip:                   ~"
            "\n  Monitoring Url:       ~"
            "\n  Ssh Url:              ~"
            "\n  State:                QUEUED"
            "\n  Url:                  "
            "\n  Volumes:              ~"
            "\n  Grpc Address:         "
            "\nUpdated At: 05-03-24 14:07:09"
            "\nUser:       ana"
            "\n");
}

TEST_F(PrintedJob, ListTableHasTheSixDefaultColumns) {
  using namespace std::chrono_literals;
  v1::Job recent = queued();
  recent.created_at = created_ago(45min);
  const std::vector<v1::Job> jobs = {training(), recent};
  auto table = [&] { return Printer::print_list(jobs, Output::table()); };
  EXPECT_EQ(printed(false, table),
            "ID  NAME  STATE   AGE IMAGE            URL\n"
            "j-1 train RUNNING 3d  registry/train:1 https://job.example\n"
            "j-2 eval  QUEUED  45m registry/eval:2  \n");
  EXPECT_EQ(printed(true, table),
            "ID  NAME  STATE   AGE IMAGE            URL\n"
            "j-1 train \x1b[38;5;10mRUNNING\x1b[39m 3d  registry/train:1 \x1b[4mhttps://job.example\x1b[0m\n"
            "j-2 eval  \x1b[38;5;12mQUEUED\x1b[39m  45m registry/eval:2  \x1b[4m\x1b[0m\n");
}

TEST_F(PrintedJob, ChosenColumnsKeepTheirHeadings) {
  auto table = [] {
    return Printer::print_object(queued(),
                                 Output::table({"status.grpc_address", "spec.resources.cpu", "nope"}));
  };
  EXPECT_EQ(printed(false, table),
            "gRPC Address SPEC.RESOURCES.CPU NOPE\n"
            "             ~                  field not found\n");
}

TEST_F(PrintedJob, JsonAndYamlAreThePlatformsRecord) {
  auto json = [] { return Printer::print_object(queued(), Output::json()); };
  auto yaml = [] { return Printer::print_object(queued(), Output::yaml()); };
  EXPECT_EQ(
      printed(false, json),
      R"({"createdAt":"2024-03-05T14:07:09Z","id":"j-2","spec":{"image":"registry/eval:2","name":"eval"},)"
      R"("status":{"state":"QUEUED"},"updatedAt":"2024-03-05T14:07:09Z","user":"ana"})"
      "\n");
  EXPECT_EQ(printed(true, yaml),
            "createdAt: '2024-03-05T14:07:09Z'\nid: j-2\nspec:\n  image: registry/eval:2\n  name: eval\n"
            "status:\n  state: QUEUED\nupdatedAt: '2024-03-05T14:07:09Z'\nuser: ana\n");
}

}  // namespace
}  // namespace zembu::utils::ui::printer
