// User volumes as the volume commands print them, byte for byte, with colour on and off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/volume_describe.hpp>

#include "printed.hpp"

namespace zembu::utils::ui::printer {
namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace vs = v1::volume_source;

class PrintedVolume : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("NO_COLOR"); }
  void TearDown() override { set_no_color(false); }
};

v1::UserVolume data_volume() {
  return {.cache = true,
          .created_at = "2024-03-05T14:07:09Z",
          .updated_at = "2024-03-06T09:30:00Z",
          .id = "uv-1",
          .volume_source = v1::VolumeSource{vs::DataStore{{.alias = "store1", .container = "data"}}}};
}

v1::UserVolume git_volume() {
  return {.created_at = "2024-01-02T03:04:05Z",
          .updated_at = "not a date",
          .id = "uv-22",
          .volume_source = v1::VolumeSource{vs::PublicGit{{"https://git.example/r.git"}}}};
}

/// What `print` writes on standard output with colour on and with colour off; the two must be
/// the same, since no volume cell is styled.
template <class Print>
void expect_printed(const char* what, Print print, const std::string& want) {
  zembu::testing::expect_golden({what, want, ""}, print);
}

TEST_F(PrintedVolume, UserVolumeAsADescription) {
  expect_printed(
      "data-store volume", [] { return Printer::print_object(data_volume(), Output::description()); },
      "\n"
      "Id:                   uv-1\n"
      "Kind:                 DataStore\n"
      "Volume Source:\n"
      "  Settings:\n"
      "    Alias:     store1\n"
      "    Archive:   \n"
      "    Container: data\n"
      "    Prefix:    \n"
      "Volume Source String: data@STORE1/\n"
      "Cache:                true\n"
      "Created At:           05-03-24 14:07:09\n"
      "Updated At:           06-03-24 09:30:00\n");
  expect_printed(
      "volume without a source",
      [] { return Printer::print_object(v1::UserVolume{.id = "uv-3"}, Output::description()); },
      "\n"
      "Id:                   uv-3\n"
      "Kind:                 ~\n"
      "Volume Source:        ~\n"
      "Volume Source String: ~\n"
      "Cache:                false\n"
      "Created At:           01-01-70 00:00:00\n"
      "Updated At:           01-01-70 00:00:00\n");
}

TEST_F(PrintedVolume, UserVolumeAsARow) {
  expect_printed(
      "all columns", [] { return Printer::print_object(data_volume(), Output::table()); },
      "CACHE CREATED_AT        UPDATED_AT        ID   VOLUME_SOURCE.SETTINGS VOLUME_TARGET.SETTINGS "
      "DATA_STORE.ALIAS DATA_STORE.ARCHIVE DATA_STORE.CONTAINER DATA_STORE.INTERNAL DATA_STORE.PREFIX "
      "PUBLIC_GIT.URL PUBLIC_SWIFT.URL STANDALONE.NAME TARGET_DATA_STORE.ALIAS TARGET_DATA_STORE.ARCHIVE "
      "TARGET_DATA_STORE.CONTAINER TARGET_DATA_STORE.INTERNAL TARGET_DATA_STORE.PREFIX\n"
      "true  05-03-24 14:07:09 06-03-24 09:30:00 uv-1 DataStore              ~                      "
      "~                ~                  ~                    ~                   ~                 "
      "~              ~                ~               ~                       ~                         "
      "~                           ~                          ~\n");
  expect_printed(
      "chosen columns",
      [] {
        return Printer::print_object(git_volume(),
                                     Output::table({"id", "volume_source.settings.url", "updated_at"}));
      },
      "ID    VOLUME_SOURCE.SETTINGS.URL UPDATED_AT\n"
      "uv-22 https://git.example/r.git  01-01-70 00:00:00\n");
}

TEST_F(PrintedVolume, VolumeListAsATable) {
  const std::vector<zembu_grpc::UserVolumeDescribe> listed = {
      zembu_grpc::UserVolumeDescribe::from(data_volume()), zembu_grpc::UserVolumeDescribe::from(git_volume()),
      // An id carrying a control sequence shows it escaped in the table, colour on or off.
      zembu_grpc::UserVolumeDescribe::from(v1::UserVolume{.id = "uv-\x1b[31m3"})};
  expect_printed(
      "default columns", [&] { return Printer::print_list(listed, Output::table()); },
      "ID           KIND      CACHE SOURCE_STRING             UPDATED_AT\n"
      "uv-1         DataStore true  data@STORE1/              06-03-24 09:30:00\n"
      "uv-22        PublicGit false https://git.example/r.git 01-01-70 00:00:00\n"
      "uv-\\x1b[31m3 ~         false ~                         01-01-70 00:00:00\n");
  expect_printed(
      "the source column",
      [&] {
        return Printer::print_list(listed, Output::table({"id", "volume_source.settings", "created_at"}));
      },
      "ID           SOURCE    CREATED_AT\n"
      "uv-1         DataStore 05-03-24 14:07:09\n"
      "uv-22        PublicGit 02-01-24 03:04:05\n"
      "uv-\\x1b[31m3 ~         01-01-70 00:00:00\n");
}

// The platform's texts go out as they came, whatever the tables make of them.
TEST_F(PrintedVolume, JsonAndYamlAsSent) {
  expect_printed(
      "user volume json", [] { return Printer::print_object(git_volume(), Output::json()); },
      R"({"createdAt":"2024-01-02T03:04:05Z","updatedAt":"not a date","id":"uv-22",)"
      R"("volumeSource":{"publicGit":{"url":"https://git.example/r.git"}}})"
      "\n");
  expect_printed(
      "volume list yaml",
      [] {
        return Printer::print_list(std::vector{zembu_grpc::UserVolumeDescribe::from(data_volume())},
                                   Output::yaml());
      },
      "- id: uv-1\n"
      "  kind: DataStore\n"
      "  volume_source:\n"
      "    dataStore:\n"
      "      alias: store1\n"
      "      container: data\n"
      "  volume_source_string: data@STORE1/\n"
      "  cache: true\n"
      "  created_at: '2024-03-05T14:07:09Z'\n"
      "  updated_at: '2024-03-06T09:30:00Z'\n");
}

}  // namespace
}  // namespace zembu::utils::ui::printer
