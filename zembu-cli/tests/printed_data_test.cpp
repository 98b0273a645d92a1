// A data store and a data sync as the printer writes them, byte for byte, colour on and off.
#include <gtest/gtest.h>

#include <string>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>

#include "printed.hpp"

namespace zembu::utils::ui::printer {
namespace {

namespace v1 = zembu_grpc::ai::v1;

/// What printing `item` in `output` writes on standard output, with colours on or off.
template <class T>
std::string printed(const T& item, const Output& output, bool colour) {
  // The call is qualified because the function of the same name in this namespace takes other
  // arguments. The lambda holds references to both parameters, which is fine as long as it runs
  // before this function returns.
  return zembu::testing::printed(colour, [&] { return Printer::print_object(item, output); });
}

/// An enumeration text as it shows: between two SGR 0 with colours on, bare with them off.
std::string plain(const std::string& text, bool colour) {
  // For example, s3 becomes ESC[0m, s3, ESC[0m with colour on. Any padding belongs after the
  // closing reset, so callers add it outside this function.
  return colour ? "\x1b[0m" + text + "\x1b[0m" : text;
}

// Only the S3 branch of the credentials is set and there is no endpoint, so the description shows
// ~ for both Git and Endpoint.
const v1::DataStore kStore{.alias = "lake",
                           .credentials = v1::Credentials{.s3 = v1::S3Credentials{.access_key = "AKIA01",
                                                                                  .region = "eu-west-3",
                                                                                  .secret_key = "s3cr3t"}},
                           .owner = v1::data_store_owner::DataStoreOwner::customer,
                           .type = v1::data_store_type::DataStoreType::s3};

// The workload is one of several alternatives, here a job. Its form depends on the output: the
// table prints the name of the alternative, JobId, JSON and YAML flatten it into a jobId key
// holding job-7, and the description leaves it out. The end time and the info stay unset.
const v1::DataSync kSync{
    .created_at = "2024-03-05T10:20:30Z",
    .id = "ds-1",
    .spec = v1::DataSyncSpec{.workload_id = v1::data_sync_spec::JobId{"job-7"},
                             .direction = v1::data_sync_direction::DataSyncDirection::pull,
                             .manual = true,
                             .volume = "data"},
    .status = v1::DataSyncStatus{.progress = {v1::DataSyncProgress{
                                     .direction = v1::data_sync_direction::DataSyncDirection::pull,
                                     .info = "copying",
                                     .processed = 5,
                                     .state = v1::data_sync_progress_state::DataSyncProgressState::RUNNING,
                                     .total = 10,
                                     .transferred_bytes = 1536}},
                                 .queued_at = "2024-03-05T10:20:30Z",
                                 .started_at = "2024-03-05T10:21:00Z",
                                 .state = v1::data_sync_state::DataSyncState::RUNNING},
    .updated_at = "2024-03-05T10:22:00Z"};

TEST(PrintedData, DataStoreWithS3Credentials) {
  // Both passes share one expected text, in which plain() supplies the only difference. The flag
  // streamed after each check tells which pass failed.
  for (bool colour : {false, true}) {
    // The secret key is masked; the column widths are those of the texts without their escapes.
    EXPECT_EQ(printed(kStore, Output::description(), colour),
              "\n"
              "Alias:       lake\n"
              "Credentials:\n"
              "  Git: ~\n"
              "  S 3:\n"
              "    Access Key: AKIA01\n"
              "    Region:     eu-west-3\n"
              "    Secret Key: ******\n"
              "Endpoint:    ~\n"
              "Owner:       " +
                  plain("customer", colour) + "\nType:        " + plain("s3", colour) + "\n")
        << colour;
    // The nine spaces after s3 are eight to fill the ten characters of STORE_TYPE and one between
    // columns. They are the same with colour on, because the resets have no width. The credentials
    // have no column.
    EXPECT_EQ(printed(kStore, Output::table(), colour),
              "ALIAS STORE_TYPE OWNER    ENDPOINT\n"
              "lake  " +
                  plain("s3", colour) + "         " + plain("customer", colour) + " ~\n")
        << colour;
  }
  // JSON and YAML keep what the platform sent, the secret included.
  EXPECT_EQ(
      printed(kStore, Output::json(), true),
      R"({"alias":"lake","credentials":{"s3":{"accessKey":"AKIA01","region":"eu-west-3","secretKey":"s3cr3t"}},)"
      R"("owner":"customer","type":"s3"})"
      "\n");
  // Fields without a value, such as the endpoint and the Git credentials, have no key here, while
  // the description writes ~ for them.
  EXPECT_EQ(printed(kStore, Output::yaml(), true),
            "alias: lake\n"
            "credentials:\n"
            "  s3:\n"
            "    accessKey: AKIA01\n"
            "    region: eu-west-3\n"
            "    secretKey: s3cr3t\n"
            "owner: customer\n"
            "type: s3\n");
}

TEST(PrintedData, DataSyncWithProgress) {
  for (bool colour : {false, true}) {
    // The description is a selection: id, creation and update times are missing, and pull is
    // worded as Object Storage to Job. In the progress entry, Total is the transferred bytes, 1536
    // / 1024 = 1.5 KiB, and not the field named total. That field is the 10 in 5/10, where half
    // done draws ten equal signs, the arrow head and ten blanks.
    EXPECT_EQ(printed(kSync, Output::description(), colour),
              "\n"
              "Spec:\n"
              "  Direction:   " +
                  plain("Object Storage to Job", colour) +
                  "\n"
                  "  Manual:      true\n"
                  "  Volume:      data\n"
                  "Status:\n"
                  "  Ended At:   ~\n"
                  "  Info:       ~\n"
                  "  Progress:\n"
                  "  - Info:     copying\n"
                  "    Total:    1.5 KiB\n"
                  "    Transfer: [==========>          ] 5/10\n"
                  "  Queued At:  05-03-24 10:20:30\n"
                  "  Started At: 05-03-24 10:21:00\n"
                  "  State:      " +
                  plain("RUNNING", colour) + "\n")
        << colour;
    // The one-row table has every column, the direction and the state under headings of their own.
    EXPECT_EQ(printed(kSync, Output::table(), colour),
              "CREATED_AT        ID   DIRECTION             SPEC.MANUAL SPEC.VOLUME SPEC.WORKLOAD_ID "
              "STATUS.ENDED_AT STATUS.INFO.ARGUMENTS STATUS.INFO.CODE STATUS.INFO.MESSAGE STATUS.PROGRESS "
              "STATUS.QUEUED_AT  STATUS.STARTED_AT STATE   UPDATED_AT\n"
              "05-03-24 10:20:30 ds-1 " +
                  plain("Object Storage to Job", colour) +
                  " true        data        JobId            ~               ~                     ~     "
                  "           ~                   field not found 05-03-24 10:20:30 05-03-24 10:21:00 " +
                  plain("RUNNING", colour) + " 05-03-24 10:22:00\n")
        << colour;
  }
  // The counters processed, total and transferredBytes are strings, as the protobuf JSON mapping
  // writes 64-bit integers. The direction is the plain name pull, not the wording of the
  // description.
  EXPECT_EQ(printed(kSync, Output::json(), true),
            R"({"createdAt":"2024-03-05T10:20:30Z","id":"ds-1",)"
            R"("spec":{"direction":"pull","manual":true,"volume":"data","jobId":"job-7"},)"
            R"("status":{"progress":[{"direction":"pull","info":"copying","processed":"5","state":"RUNNING",)"
            R"("total":"10","transferredBytes":"1536"}],"queuedAt":"2024-03-05T10:20:30Z",)"
            R"("startedAt":"2024-03-05T10:21:00Z","state":"RUNNING"},"updatedAt":"2024-03-05T10:22:00Z"})"
            "\n");
  // The counters are strings here too, hence the quotes: a bare 5 would be read back as a number.
  // The job id follows the other keys of the specification, although the fixture sets it first.
  EXPECT_EQ(printed(kSync, Output::yaml(), true),
            "createdAt: '2024-03-05T10:20:30Z'\n"
            "id: ds-1\n"
            "spec:\n"
            "  direction: pull\n"
            "  manual: true\n"
            "  volume: data\n"
            "  jobId: job-7\n"
            "status:\n"
            "  progress:\n"
            "  - direction: pull\n"
            "    info: copying\n"
            "    processed: '5'\n"
            "    state: RUNNING\n"
            "    total: '10'\n"
            "    transferredBytes: '1536'\n"
            "  queuedAt: '2024-03-05T10:20:30Z'\n"
            "  startedAt: '2024-03-05T10:21:00Z'\n"
            "  state: RUNNING\n"
            "updatedAt: '2024-03-05T10:22:00Z'\n");
}

}  // namespace
}  // namespace zembu::utils::ui::printer
