// `zembu capabilities` as a user runs it, against the fake platform: the catalogue reads sent, what
// the terminal shows, and the exit code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

class Capabilities : public PlatformTest {};

// The platform filters: both filters go as query values, an absent one empty, the type lowered;
// the records print in the platform's order.
TEST_F(Capabilities, FrameworkListSendsBothFiltersWithTheToken) {
  // Builds a framework record whose name repeats its id, with the remaining texts empty, so that
  // the id alone tells two records apart.
  const auto framework = [](std::string_view id) {
    return json{{"id", id},          {"name", id},   {"versions", json::array()},
                {"description", ""}, {"docUrl", ""}, {"logoUrl", ""},
                {"type", "gpu"}};
  };
  // "tf" before "jax" is not alphabetical, so a client that sorted the records would fail the
  // checks below.
  script_rest("GET", "/capabilities/notebook/framework", 200,
              json::array({framework("tf"), framework("jax")}));
  const Output list = zembu({"capabilities", "framework", "ls", "-t", "GPU", "-o", "json"});
  ASSERT_EQ(list.code, 0) << list.err;
  const json printed = json::parse(list.out);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0]["id"], "tf");
  EXPECT_EQ(printed[1]["id"], "jax");
  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 1u);
  // The raw query string is compared, which pins the order of the two keys and the presence of the
  // empty one.
  EXPECT_EQ(rest[0]["query"], "compatibleWithEditor=&type=gpu");
  // The arguments above name no token; the fixture's zembu() supplies it.
  EXPECT_EQ(rest[0]["headers"]["authorization"], "Bearer tok");
}

TEST_F(Capabilities, EmptyListPrintsNothingAsATableAndAnArrayAsJson) {
  // One script serves both runs below, hence the count of 2.
  script_rest("GET", "/capabilities/flavor", 200, json::array(), 2);
  const Output table = zembu({"capabilities", "flavor", "list"});
  ASSERT_EQ(table.code, 0) << table.err;
  // Not even the header line is printed for an empty table, whereas JSON output stays parseable as
  // "[]".
  EXPECT_EQ(table.out, "");
  const Output array = zembu({"capabilities", "flavor", "list", "-o", "json"});
  ASSERT_EQ(array.code, 0) << array.err;
  EXPECT_EQ(array.out, "[]\n");
}

// The command says "qpu-flavor" while the path says "qpu". The platform's own message reaches
// standard error, and standard output stays empty for a script that reads it.
TEST_F(Capabilities, UnknownEntryPrintsNothingAndFails) {
  script_rest("GET", "/capabilities/qpu/q9", 404, {{"message", "QPU flavor q9 not found"}});
  const Output get = zembu({"capabilities", "qpu-flavor", "get", "q9"});
  EXPECT_EQ(get.code, 1);
  EXPECT_EQ(get.out, "");
  EXPECT_THAT(get.err, HasSubstr("QPU flavor q9 not found"));
}

TEST_F(Capabilities, RefusedArgumentsSendNothing) {
  // An empty type, a missing name and an output format that `quota` refuses. The third word
  // differs in each row, so it is enough to name the row in a failure.
  for (const auto& args : {std::vector<std::string>{"capabilities", "framework", "list", "--type", ""},
                           std::vector<std::string>{"capabilities", "app", "get"},
                           std::vector<std::string>{"capabilities", "quota", "-o", "table"}}) {
    SCOPED_TRACE(args[2]);
    const Output refused = zembu(args);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.out, "");
  }
  EXPECT_THAT(zembu({"capabilities", "framework", "list", "-t", ""}).out,
              HasSubstr("Invalid framework type"));
  // Counted after the last run, so the short spelling -t is covered as well as the rows of the
  // loop.
  EXPECT_EQ(requests("rest").size(), 0u);
}

}  // namespace
}  // namespace zembu::e2e
