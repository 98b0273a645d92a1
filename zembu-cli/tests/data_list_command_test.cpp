// The container and object listings against the in-memory store: (entries, page size, a failing
// page) -> exact standard output and error, and the error returned. Tables are checked against the
// printer's own table of each expected batch, so what is tested here is where the batches fall and
// what is left on the screen when the listing fails.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <data_testing/memory_data_api.hpp>
#include <memory>
#include <span>
#include <string>
#include <vector>
#include <zembu/transfer/list_command.hpp>
#include <zembu/utils/ui/printer.hpp>

#include "capture.hpp"

namespace zembu::transfer {
namespace {

using utils::ui::printer::Output;
using utils::ui::printer::Printer;
using zembu::testing::Outcome;
using zembu::testing::outcome_of;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::api::DynamicObject;
using zembu_common::data::error::Error;
using zembu_common::data::testing::MemoryDataApi;

std::string name_of(std::size_t i) {
  return fmt::format("o{:03}", i);
}

class DataListTest : public ::testing::Test {
 protected:
  void SetUp() override { utils::ui::printer::set_no_color(true); }
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  /// A container "c" of `count` objects, listed `page_size` at a time.
  DynamicDataApi store_of(std::size_t count, std::size_t page_size = 1000) {
    store = std::make_shared<MemoryDataApi>(MemoryDataApi::Options{.page_size = page_size});
    (void)store->create_container("c");  // even when it holds nothing
    for (std::size_t i = 0; i < count; ++i) store->put("c", name_of(i), std::string(i, 'x'));
    return DynamicDataApi(store);
  }
  /// The entries of objects `first` to `last` - 1, as the store lists them.
  std::vector<DynamicObject> entries(std::size_t first, std::size_t last) {
    std::vector<DynamicObject> listed;
    for (std::size_t i = first; i < last; ++i) listed.push_back(**store->get_object("c", name_of(i)));
    return listed;
  }
  /// What the printer prints for one table of objects `first` to `last` - 1.
  std::string table(std::size_t first, std::size_t last, const Output& output = Output::table()) {
    const auto listed = entries(first, last);
    return outcome_of([&] { return utils::ui::printer::printed(Printer::print_list(listed, output)); }).out;
  }

  std::shared_ptr<MemoryDataApi> store;
};

TEST_F(DataListTest, TablesComeOneHundredRowsAtATimeEachWithItsHeading) {
  struct Case {
    std::size_t count;
    std::vector<std::size_t> cuts;  // where one table ends and the next begins
  };
  for (const Case& c :
       {Case{0, {}}, Case{100, {0, 100}}, Case{101, {0, 100, 101}}, Case{250, {0, 100, 200, 250}}}) {
    SCOPED_TRACE(c.count);
    // Pages of 64 do not line up with the tables: batches are counted in entries, not pages.
    auto api = store_of(c.count, 64);
    std::string expected;
    for (std::size_t i = 0; i + 1 < c.cuts.size(); ++i) expected += table(c.cuts[i], c.cuts[i + 1]);
    EXPECT_EQ(outcome_of([&] { return list_objects(api, {.container = "c"}); }), (Outcome{expected, "", ""}));
  }
}

TEST_F(DataListTest, AChosenColumnGivesThatColumnAlone) {
  auto api = store_of(2);
  EXPECT_EQ(
      outcome_of([&] { return list_objects(api, {.container = "c", .output = Output::table({"name"})}); }),
      (Outcome{"NAME\no000\no001\n", "", ""}));
}

TEST_F(DataListTest, JsonAndYamlPrintTheWholeListingOnce) {
  auto api = store_of(0);
  EXPECT_EQ(outcome_of([&] { return list_objects(api, {.container = "c", .output = Output::json()}); }),
            (Outcome{"[]\n", "", ""}));

  api = store_of(150, 64);
  const auto listed = entries(0, 150);
  for (const Output& output : {Output::json(), Output::yaml()}) {
    const std::string expected =
        outcome_of([&] { return utils::ui::printer::printed(Printer::print_list(listed, output)); }).out;
    EXPECT_EQ(outcome_of([&] { return list_objects(api, {.container = "c", .output = output}); }),
              (Outcome{expected, "", ""}));
  }
}

TEST_F(DataListTest, AFailureAfter150EntriesKeepsTheFirstTableAndPrintsNothingInJsonOrYaml) {
  struct Case {
    Output output;
    bool first_table;
  };
  for (const Case& c :
       {Case{Output::table(), true}, Case{Output::json(), false}, Case{Output::yaml(), false}}) {
    auto api = store_of(250, 50);
    const std::string kept = c.first_table ? table(0, 100) : "";
    store->fail("list_objects_from_marker c prefix=- marker=o149", Error::NetworkError{"connection reset"});
    EXPECT_EQ(outcome_of([&] { return list_objects(api, {.container = "c", .output = c.output}); }),
              (Outcome{kept, "", "Data API error: Network error: connection reset"}));
    EXPECT_EQ(store->unused_failures(), std::vector<std::string>{});
  }
}

TEST_F(DataListTest, ThePrefixReachesTheStoreAsItIs) {
  auto api = store_of(0);
  for (const char* name : {"b1", "b2", "a"}) store->put(name, "o", "");
  EXPECT_EQ(
      outcome_of([&] { return list_containers(api, {.prefix = "b", .output = Output::table({"name"})}); }),
      (Outcome{"NAME\nb1\nb2\n", "", ""}));
  EXPECT_EQ(outcome_of([&] { return list_containers(api, {.prefix = "", .output = Output::json()}); }).out,
            R"([{"name":"a","creation_date":null},{"name":"b1","creation_date":null},)"
            R"({"name":"b2","creation_date":null},{"name":"c","creation_date":null}])"
            "\n");
  EXPECT_EQ(outcome_of([&] { return list_objects(api, {.container = "c", .prefix = "o0"}); }).error, "");
  EXPECT_EQ(store->requests(), (std::vector<std::string>{"create_container c", "list_all_containers prefix=b",
                                                         "list_all_containers prefix=",
                                                         "list_objects_from_marker c prefix=o0 marker=-"}));
}

TEST_F(DataListTest, AFailedContainerListingIsTheDataError) {
  auto api = store_of(0);
  store->fail("list_all_containers prefix=-", Error::PermissionDenied{});
  EXPECT_EQ(outcome_of([&] { return list_containers(api, {}); }),
            (Outcome{"", "", "Data API error: Permission denied"}));
}

}  // namespace
}  // namespace zembu::transfer
