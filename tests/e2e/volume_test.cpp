// `zembu volume` as a user runs it, against the fake platform: what reaches the platform, what the
// terminal shows, and the exit code; the confirmation of `delete` on a real terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"
#include "tmux.hpp"

namespace zembu::e2e {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
using zembu::testing::tmux::Session;

// Builds one listing item: volume(7) has the id "uv-7" and the standalone name "v7". The two
// prefixes differ, so a test can count ids and look for names apart.
json volume(int n) {
  return {{"id", "uv-" + std::to_string(n)},
          {"createdAt", "2024-03-05T14:07:09Z"},
          {"updatedAt", "2024-03-06T09:30:00Z"},
          {"volumeSource", {{"standalone", {{"name", "v" + std::to_string(n)}}}}}};
}

/// The number of lines of `text` holding `part`.
int lines_with(const std::string& text, std::string_view part) {
  // A line that holds the part twice still counts once. A last line without a line end counts too:
  // its end becomes the text's size, and the next start, one past it, ends the loop. Empty text
  // gives 0.
  int n = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(start, end - start).find(part) != std::string_view::npos) ++n;
    start = end + 1;
  }
  return n;
}

class Volume : public PlatformTest {
 protected:
  /// Page `page` of `pages` of the listing, holding the volumes first..first+count-1.
  static void script_page(int page, int pages, int first, int count) {
    // An explicit array, so that a count of 0 would be sent as [] and not as null.
    json items = json::array();
    for (int i = first; i < first + count; ++i) items.push_back(volume(i));
    // The match names the page, so the scripts of several pages can stand side by side. "total"
    // stays 0 whatever the page holds, which leaves "pageCount" as the guide to how far the
    // listing goes.
    script(
        {{"kind", "rest"},
         {"match", {{"method", "GET"}, {"path", "/volume"}, {"query", {{"page", std::to_string(page)}}}}},
         {"answer",
          {{"json",
            {{"items", items},
             {"metadata",
              {{"currentPage", page}, {"pageCount", pages}, {"total", 0}, {"links", json::object()}}}}}}}});
  }
};

TEST_F(Volume, ListPrintsATableEveryHundredVolumesAndJsonOnce) {
  // Two rounds, because two commands below each read all three pages.
  for (int run = 0; run < 2; ++run) {
    script_page(1, 3, 0, 100);
    script_page(2, 3, 100, 100);
    script_page(3, 3, 200, 50);
  }
  const Output table = zembu({"volume", "ls"});
  ASSERT_EQ(table.code, 0) << table.err;
  // 250 volumes at a hundred per table make tables of 100, 100 and 50 rows, hence three headings.
  EXPECT_EQ(lines_with(table.out, "SOURCE_STRING"), 3);  // one heading per table
  EXPECT_EQ(lines_with(table.out, "v249@standalone"), 1);
  EXPECT_EQ(lines_with(table.out, "uv-"), 250);

  const Output array = zembu({"volume", "list", "-o", "json", "-f", "id"});
  ASSERT_EQ(array.code, 0) << array.err;
  const json volumes = json::parse(array.out);
  ASSERT_EQ(volumes.size(), 250u);
  // Index 249 is the last item of page 3 (200 + 49), so this checks the order across pages. The
  // whole object is compared: `-f id` does not cut down the JSON output.
  EXPECT_EQ(volumes[249], volume(249));
  for (const json& request : requests("rest")) {
    EXPECT_FALSE(request["query"].get<std::string>().contains("size"));
  }
}

TEST_F(Volume, AListingThatFailsKeepsTheTablesAlreadyPrinted) {
  // The page holds 150 volumes, more than one table. The first 100 are printed at once; the other
  // 50 would wait for page 2, which fails, so the counts below are 100 and not 150.
  script_page(1, 2, 0, 150);
  // This answer names no page, so it can serve the request for page 2, which the script above does
  // not match.
  script_rest("GET", "/volume", 500, {{"message", "listing broke"}});
  const Output list = zembu({"volume", "list", "--fields", "id,target"});
  EXPECT_EQ(list.code, 1);
  EXPECT_EQ(lines_with(list.out, "uv-"), 100);
  // "target" is no field of a volume, and each printed row says so instead of the command failing.
  EXPECT_EQ(lines_with(list.out, "field not found"), 100);
  EXPECT_THAT(list.err, HasSubstr("listing broke"));
}

TEST_F(Volume, ForcedDeleteGoesOnPastAFailure) {
  // One id for each outcome: deleted, failed, and already gone. The 404 is not counted as a
  // failure, so the closing line speaks of 1 volume, yet that one is enough for exit code 1.
  script_rest("DELETE", "/volume/a", 204, nullptr);
  script_rest("DELETE", "/volume/b", 500, {{"message", "volume b is busy"}});
  script_rest("DELETE", "/volume/c", 404, {{"message", "no volume c"}});
  const Output deleted = zembu({"volume", "delete", "a", "b", "c", "-f"});
  EXPECT_EQ(deleted.code, 1);
  const auto a = deleted.out.find("a volume deleted !\n");
  const auto c = deleted.out.find("c volume already deleted !\n");
  // Both positions must be checked before they are compared: npos is the largest value, so a
  // missing line for c would satisfy a < c.
  EXPECT_NE(a, std::string::npos) << deleted.out;
  EXPECT_NE(c, std::string::npos) << deleted.out;
  EXPECT_LT(a, c);
  EXPECT_THAT(deleted.err, HasSubstr("b volume was not deleted : Model Forge error: request error: 500: "
                                     "volume b is busy\n"));
  EXPECT_THAT(deleted.err, HasSubstr("1 volume(s) were not successfully deleted !"));
}

TEST_F(Volume, DeleteAsksOnceForAllTheIds) {
  // What the terminal shows once `volume delete a b` was answered with `key` and has ended.
  const auto answered = [this](std::string_view key) {
    // Each call opens a session of its own, so the declined and the accepted run do not share a
    // screen.
    Session s(on_terminal({"volume", "delete", "a", "b"}));
    // The key is typed only once the question shows, so it answers the prompt and not something
    // earlier.
    s.wait_for("WARNING: are you sure you want to delete these volumes?");
    s.type(std::string(key));
    return s.wait_for("exit=");
  };
  const std::string declined = answered("n");
  EXPECT_THAT(declined, HasSubstr("Operation cancelled by user"));
  EXPECT_THAT(declined, HasSubstr("exit=1"));
  // This has to come before the accepted run, whose deletes would be in the record as well.
  EXPECT_EQ(requests("rest").size(), 0u);

  script_rest("DELETE", "/volume/a", 204, nullptr);
  script_rest("DELETE", "/volume/b", 204, nullptr);
  const std::string accepted = answered("y");
  EXPECT_THAT(accepted, HasSubstr("a volume deleted !\nb volume deleted !\n"));
  EXPECT_THAT(accepted, HasSubstr("exit=0"));
}

TEST_F(Volume, CreateSendsAStandaloneOrADataStoreSource) {
  // Both creates below get this same answer, so the printed "uv-1" tells nothing about what was
  // sent; the recorded bodies are checked for that.
  script_rest("POST", "/volume", 200, volume(1), 2);
  const Output standalone = zembu({"volume", "create", "scratch", "--standalone", "-o", "json"});
  ASSERT_EQ(standalone.code, 0) << standalone.err;
  EXPECT_EQ(json::parse(standalone.out)["id"], "uv-1");
  const Output bound = zembu({"volume", "create", "data", "store1", "some/path.tar", "--cache", "true"});
  ASSERT_EQ(bound.code, 0) << bound.err;
  EXPECT_THAT(bound.out, HasSubstr("uv-1"));

  const json rest = requests("rest");
  ASSERT_EQ(rest.size(), 2u);
  // Comparing the whole body also shows that no "cache" member is sent when the option is not
  // given.
  EXPECT_EQ(rest[0]["json"], json({{"volumeSource", {{"standalone", {{"name", "scratch"}}}}}}));
  // The option's text "true" must arrive as a JSON boolean; the string "true" would not compare
  // equal.
  EXPECT_EQ(rest[1]["json"]["cache"], true);
  EXPECT_EQ(rest[1]["json"]["volumeSource"]["dataStore"]["prefix"], "some/path.tar");
  EXPECT_EQ(rest[1]["json"]["volumeSource"]["dataStore"]["alias"], "store1");
  EXPECT_EQ(rest[1]["json"]["volumeSource"]["dataStore"]["container"], "data");
}

TEST_F(Volume, CreateWithoutItsSourceIsRefusedBeforeAnyRequest) {
  // In turn: a data store without a path, a path together with --standalone, and a --cache value
  // that is neither true nor false.
  for (const auto& args :
       {std::vector<std::string>{"volume", "create", "data", "store1"},
        std::vector<std::string>{"volume", "create", "data", "store1", "p", "--standalone"},
        std::vector<std::string>{"volume", "create", "data", "s", "p", "--cache", "yes"}}) {
    // The cases have 4, 6 and 7 arguments, so the size is enough to tell which one failed.
    SCOPED_TRACE(args.size());
    const Output refused = zembu(args);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.out, "");
  }
  EXPECT_EQ(requests("rest").size(), 0u);
}

}  // namespace
}  // namespace zembu::e2e
