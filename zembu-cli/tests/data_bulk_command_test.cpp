// Deletion, copy and move against the in-memory store: (objects, input, scripted failures, the
// user's answer) -> exact standard output and error, the error returned, the question asked, the
// requests the store received and what it holds afterwards. The confirmation is answered through
// the handlers' question seam; one case asks the real prompt without a terminal.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <data_testing/memory_data_api.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>
#include <zembu/transfer/bulk.hpp>
#include <zembu/transfer/copy_task.hpp>
#include <zembu/transfer/delete_command.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/mask.hpp>

#include "capture.hpp"

namespace zembu::transfer {
namespace {

using zembu::testing::Outcome;
using zembu::testing::outcome_of;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::testing::MemoryDataApi;
using DataError = zembu_common::data::error::Error;
using Names = std::vector<std::string>;
using opts::bucket::ObjectCopyArgs;
using opts::data::DataCopyArgs;

/// The user, answering every question the same way and remembering them.
struct User {
  // Read each time a question is put, not when `ask()` is called, so a test sets it at any moment
  // before the command runs.
  bool agrees = true;
  // Every question put so far, oldest first. It keeps growing across commands, so a test that runs
  // several either clears it between them or checks once at the end.
  Names asked;
  // The returned callable holds a pointer to this `User` and records into it, so the `User` must
  // outlive the command it is handed to. It always returns a value: the error branch of the
  // `expected` is exercised only by the case that uses the real prompt.
  Ask ask() {
    return [this](std::string_view question) -> std::expected<bool, Error> {
      asked.emplace_back(question);
      return agrees;
    };
  }
};

/// The lines of `text`, sorted: what a pool of several workers prints, in no fixed order.
Names sorted_lines(const std::string& text) {
  // Blank lines are kept as empty strings, while the newline that ends the text adds none:
  // "n1\n\nDeleted 1\n" gives "", "Deleted 1", "n1". Expectations built for this must therefore
  // contain "" for the blank line before the totals.
  Names lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::ranges::sort(lines);
  return lines;
}

// Gives each test an in-memory store, the API handle the commands take, and a user who agrees. The
// handle is made from `store`, so a test that needs other options or a fresh store must replace
// both members, `store` first; replacing only `store` would leave the commands working on the old
// one while the checks read the new one.
class DataBulkTest : public ::testing::Test {
 protected:
  // Output is compared character by character, so colour is switched off for the test and switched
  // back on in `TearDown`, because the setting belongs to the printer and not to this fixture.
  void SetUp() override { utils::ui::printer::set_no_color(true); }
  void TearDown() override {
    utils::ui::printer::set_no_color(false);
    // Scripted failures are matched by the text of a request. One that is left over means the
    // command did not send that request, so a misspelt script fails here instead of letting the
    // test pass for the wrong reason. Only the store held at the end is asked.
    EXPECT_EQ(store->unused_failures(), Names{});
  }

  /// Puts `names` into container `container`, each holding its own name.
  void put(std::string_view container, const Names& names) {
    // Contents equal to the name let a test tell which object a copy came from: after copying "a"
    // to "b", the bytes of "b" are "a". Objects put this way do not show up among the store's
    // requests.
    for (const auto& name : names) store->put(container, name, name);
  }
  /// `count` objects named n0000, n0001, … in container "c".
  void put_many(std::size_t count) {
    // Four digits with leading zeros make name order the same as number order for up to 10000
    // objects, so n0999 comes before n1000.
    for (std::size_t i = 0; i < count; ++i) store->put("c", fmt::format("n{:04}", i), "");
  }
  /// Creates `names` as empty containers, before any request counts.
  void empty_containers(const Names& names) {
    // Unlike `put`, this goes through the store's request interface and leaves one logged request
    // for each name. `setup` is assigned, not added to, so call this once and before any other
    // request.
    for (const auto& name : names) (void)store->create_container(name);
    setup = names.size();
  }
  /// The requests received besides listing pages, since the setup.
  Names changes() const {
    // Listing requests are left out because their number depends on the page size and not on what
    // the command alters. What remains is in the order received, which is predictable only with
    // one worker or a command that works in sequence.
    Names lines;
    const Names received = store->requests();
    for (std::size_t i = setup; i < received.size(); ++i)
      if (!received[i].starts_with("list_")) lines.push_back(received[i]);
    return lines;
  }

  // Declared before `api`, which is initialised from it; members are constructed in declaration
  // order.
  std::shared_ptr<MemoryDataApi> store = std::make_shared<MemoryDataApi>();
  DynamicDataApi api{store};
  User user;
  // How many requests at the start of the store's log belong to the preparation and are skipped by
  // `changes()`. It stays 0 unless `empty_containers` was used.
  std::size_t setup = 0;
};

// ---- objects ----------------------------------------------------------------------------------

TEST_F(DataBulkTest, ObjectsAreDeletedByNameByPrefixOrAll) {
  struct Case {
    ObjectDelete input;
    Outcome outcome;
    Names left;
  };
  // An `Outcome` is standard output, standard error and the text of the returned error, in that
  // order. Skipped names are still printed but do not enter the total: with "b/1" and "gone" the
  // output lists both and says "Deleted 1". When nothing was deleted and nothing failed, "Nothing
  // to delete" takes the place of the total.
  const Case cases[] = {
      // Named objects are not looked up: one the store no longer has is counted as skipped.
      {{.container = "c", .names = {"b/1", "gone"}, .workers = 1, .yes = true},
       {"b/1\ngone\n\nDeleted 1\n", "", ""},
       {"a/1", "a/2"}},
      {{.container = "c", .prefix = "a/", .workers = 1, .yes = true},
       {"a/1\na/2\n\nDeleted 2\n", "", ""},
       {"b/1"}},
      {{.container = "c", .workers = 1, .yes = true}, {"a/1\na/2\nb/1\n\nDeleted 3\n", "", ""}, {}},
      {{.container = "c", .prefix = "x", .yes = true},
       {"Nothing to delete\n", "", ""},
       {"a/1", "a/2", "b/1"}},
      {{.container = "c", .names = {"gone"}, .yes = true},
       {"gone\nNothing to delete\n", "", ""},
       {"a/1", "a/2", "b/1"}},
      // Controls in a name show as escapes: no name starts a line or prints like another.
      {{.container = "c", .names = {"x\ny", "x\x1b[2Jy"}, .workers = 1, .yes = true},
       {"x\\ny\nx\\x1b[2Jy\nNothing to delete\n", "", ""},
       {"a/1", "a/2", "b/1"}},
      // A byte that is no part of a UTF-8 character shows \xNN, a raw 0x9F as a raw 0xFF.
      {{.container = "c", .names = {"x\xffy", "\x9f\xc3\xa9"}, .workers = 1, .yes = true},
       {"x\\xFFy\n\\x9F\xc3\xa9\nNothing to delete\n", "", ""},
       {"a/1", "a/2", "b/1"}},
  };
  // The cases delete from the same three objects, so each one starts with a new store and a handle
  // made from it.
  for (const Case& c : cases) {
    store = std::make_shared<MemoryDataApi>();
    api = DynamicDataApi(store);
    put("c", {"a/1", "a/2", "b/1"});
    EXPECT_EQ(outcome_of([&] { return delete_objects(api, c.input, user.ask()); }), c.outcome);
    EXPECT_EQ(store->names("c"), c.left);
  }
  // Every case sets `yes`, which suppresses the question, so one check after the loop covers them
  // all.
  EXPECT_EQ(user.asked, Names{});
}

TEST_F(DataBulkTest, DeletionTakesTheSegmentsAlong) {
  put("c", {"a"});
  ASSERT_TRUE(delete_objects(api, {.container = "c", .names = {"a"}, .yes = true}, user.ask()));
  // The word "segments" is part of the request's text and marks a deletion that includes them.
  // Scripted failures for object deletion need it too, or they would not match.
  EXPECT_EQ(changes(), Names{"delete_object c/a segments"});
}

TEST_F(DataBulkTest, ThePoolOfEightDeletesEveryObjectOnce) {
  put_many(300);
  // No `workers` is given, so the pool runs at its default size and the names come out in any
  // order.
  const auto outcome =
      outcome_of([&] { return delete_objects(api, {.container = "c", .yes = true}, user.ask()); });
  // The empty string stands for the blank line between the names and the total.
  Names expected{"", "Deleted 300"};
  for (std::size_t i = 0; i < 300; ++i) expected.push_back(fmt::format("n{:04}", i));
  std::ranges::sort(expected);
  EXPECT_EQ(sorted_lines(outcome.out), expected);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(store->names("c"), Names{});
  // The output alone could not show this: 300 requests for 300 objects means that no two workers
  // took the same name.
  EXPECT_EQ(changes().size(), 300u);
}

TEST_F(DataBulkTest, TheQuestionCountsTheFirstThousandNames) {
  struct Case {
    std::size_t count;
    std::string question;
  };
  // The wording changes on reaching 1000, so 999 is given exactly while 1000 and 2500 get the same
  // question.
  for (const Case& c : {Case{999, "Do you want to delete 999 objects"},
                        Case{1000, "Do you want to delete more than 1000 objects"},
                        Case{2500, "Do you want to delete more than 1000 objects"}}) {
    // Pages of 300 do not divide 1000, so the limit falls inside a page: 999 names take pages of
    // 300, 300, 300 and 99, while the thousandth name is the hundredth of the fourth page. Names
    // from that page beyond the limit must not be lost, which the final count of 2500 would
    // reveal.
    store = std::make_shared<MemoryDataApi>(MemoryDataApi::Options{.page_size = 300});
    api = DynamicDataApi(store);
    put_many(c.count);
    user.asked.clear();
    const auto outcome = outcome_of([&] { return delete_objects(api, {.container = "c"}, user.ask()); });
    EXPECT_EQ(user.asked, Names{c.question});
    // The rest of the listing follows the first thousand names once the user has agreed.
    EXPECT_EQ(store->names("c"), Names{});
    // Only the end is compared, since the pool prints the names before it in no fixed order.
    EXPECT_TRUE(outcome.out.ends_with(fmt::format("\nDeleted {}\n", c.count))) << outcome.out;
    EXPECT_EQ(outcome.error, "");
  }
}

TEST_F(DataBulkTest, NoIsASuccessThatChangesNothing) {
  // More than a thousand objects, so the refusal comes while part of the listing may still be
  // unread.
  put_many(1500);
  user.agrees = false;
  EXPECT_EQ(outcome_of([&] { return delete_objects(api, {.container = "c", .prefix = "n"}, user.ask()); }),
            (Outcome{"", "", ""}));
  EXPECT_EQ(user.asked, Names{"Do you want to delete more than 1000 objects"});
  // Listing requests are allowed here, as the question needs a count; `changes()` leaves them out.
  EXPECT_EQ(changes(), Names{});
  EXPECT_EQ(store->names("c").size(), 1500u);
}

TEST_F(DataBulkTest, WithoutATerminalTheQuestionFailsAndNothingIsDeleted) {
  put("c", {"a"});
  // Descriptor 2 is pointed at /dev/null, which is not a terminal, so the result is the same when
  // the tests are started from one.
  zembu::testing::CaptureFd err(2, "/dev/null");
  // Neither `yes` nor an `Ask` is passed, which makes the command fall back on the real prompt.
  auto done = delete_objects(api, {.container = "c"});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "Invalid user input");
  EXPECT_EQ(store->names("c"), Names{"a"});
}

TEST_F(DataBulkTest, FailedObjectsAreReportedCountedAndFailTheCommand) {
  put("c", {"a", "b", "c"});
  // Scripts the middle one of three objects, so the test also shows that the worker goes on to "c"
  // after the failure. One worker keeps the printed order fixed.
  store->fail("delete_object c/b segments", DataError::NetworkError{"reset"});
  EXPECT_EQ(outcome_of([&] {
              return delete_objects(api, {.container = "c", .workers = 1, .yes = true}, user.ask());
            }),
            (Outcome{"a\nc\n\nDeleted 2\n", "Delete error: Network error: reset\nFailed  1\n",
                     "1 objects were not deleted"}));
  EXPECT_EQ(store->names("c"), Names{"b"});
}

TEST_F(DataBulkTest, AListingErrorBeforeTheQuestionIsCountedAndTheRestStillAsked) {
  store = std::make_shared<MemoryDataApi>(MemoryDataApi::Options{.page_size = 2});
  api = DynamicDataApi(store);
  put("c", {"a", "b", "c"});
  // With two names to a page, the first page holds "a" and "b" and the next one is requested from
  // marker "b". That request fails, so "c" is never seen: the question speaks of 2 objects, and
  // the 1 in "Failed" is the listing error, not an object. Its text carries the "Data API error"
  // prefix that a failed deletion lacks.
  store->fail("list_objects_from_marker c prefix=- marker=b", DataError::NetworkError{"reset"});
  EXPECT_EQ(outcome_of([&] { return delete_objects(api, {.container = "c", .workers = 1}, user.ask()); }),
            (Outcome{"a\nb\n\nDeleted 2\n", "Delete error: Data API error: Network error: reset\nFailed  1\n",
                     "1 objects were not deleted"}));
  EXPECT_EQ(user.asked, Names{"Do you want to delete 2 objects"});
}

TEST_F(DataBulkTest, JsonModeWritesOneProgressLinePerObjectAndFailsAfterThemWhenAnyFailed) {
  put("c", {"a", "b", "c"});
  store->fail("delete_object c/b segments", DataError::NetworkError{"reset"});
  EXPECT_EQ(
      outcome_of([&] {
        // The numbers are running totals, and a counter that is still zero is left out. Deleting
        // "a" gives completed 1; the failure of "b" adds failed 1; the missing "gone" adds skipped
        // 1. Neither of the last two raises completed, processed or total. The failure is not
        // written to standard error but still makes the command return an error.
        return delete_objects(
            api, {.container = "c", .names = {"a", "b", "gone"}, .workers = 1, .yes = true, .json = true},
            user.ask());
      }),
      (Outcome{
          R"({"completed":"1","direction":"push","processed":"1","total":"1"})"
          "\n"
          R"({"completed":"1","direction":"push","failed":"1","processed":"1","total":"1"})"
          "\n"
          R"({"completed":"1","direction":"push","failed":"1","processed":"1","skipped":"1","total":"1"})"
          "\n",
          "", "1 objects were not deleted"}));

  // With no match there are no counters to write, so one line with just the direction replaces the
  // text mode's "Nothing to delete".
  EXPECT_EQ(outcome_of([&] {
              return delete_objects(api, {.container = "c", .prefix = "x", .yes = true, .json = true},
                                    user.ask());
            }),
            (Outcome{"{\"direction\":\"push\"}\n", "", ""}));
}

TEST_F(DataBulkTest, AStoreWithoutObjectDeletionFailsEachObject) {
  store = std::make_shared<MemoryDataApi>(MemoryDataApi::Options{.copies_and_deletes = false});
  api = DynamicDataApi(store);
  put("c", {"a"});
  // A total of 0 is printed here instead of "Nothing to delete", because there was an object and
  // it failed.
  EXPECT_EQ(outcome_of([&] { return delete_objects(api, {.container = "c", .yes = true}, user.ask()); }),
            (Outcome{"\nDeleted 0\n", "Delete error: Not implemented: delete_object\nFailed  1\n",
                     "1 objects were not deleted"}));
}

// A store's names may hold any bytes: a failure line writes those that are no part of a UTF-8
// character \xNN, in the item's name and in the failure's text alike, once the run's secrets are
// masked in them.
TEST_F(DataBulkTest, FailureLinesWriteBytesThatAreNotUtf8Escaped) {
  // The secret contains a byte that is not UTF-8 on purpose. Were the text escaped before masking,
  // that byte would already read \xFE as four characters, the secret would no longer match, and
  // its readable parts would be printed.
  zembu_common::log::register_secret("Zq7\xfeSecret");
  struct Case {
    std::string name;
    std::function<dispatch::Result()> run;
    std::string err;
  };
  // The lambdas capture the fixture, not its present store, so when the loop calls them they work
  // on the `store` and `api` it has just replaced.
  const Case cases[] = {
      {"deleting an object",
       [&] {
         put("c", {"b\xff"});
         store->fail("delete_object c/b\xff segments", DataError::NetworkError{"reset at b\xff"});
         return delete_objects(api, {.container = "c", .yes = true}, user.ask());
       },
       "Delete error: Network error: reset at b\\xFF\nFailed  1\n"},
      {"moving an object",
       [&] {
         put("c", {"a/\xfe"});
         // The request names the new object as well: the source prefix "a/" is exchanged for "z/"
         // and the remaining byte is carried over unescaped. Only what is printed is escaped.
         store->fail("copy_object c/a/\xfe -> c/z/\xfe",
                     DataError::NetworkError{"no a/\xfe for Zq7\xfeSecret"});
         return CopyTask{.source_container = "c",
                         .destination_container = "c",
                         .source_prefix = "a/",
                         .destination_prefix = "z/",
                         .yes = true,
                         .move = true}
             .run(api, user.ask());
       },
       "Move error: Network error: no a/\\xFE for ******\nFailed  1\n"},
      {"deleting containers, each named in its line",
       [&] {
         // Both containers hold an object, so the store refuses to delete them. With one worker
         // the lines follow the order of the names by byte value: "tZ" sorts before "t\xff", so
         // the masked container is reported first although it is created second.
         store->put("t\xff\x9f", "o", "");
         store->put("tZq7\xfeSecret", "o", "");
         return delete_containers(
             {.alias = "s", .prefix = "t", .workers = 1, .yes = true}, [&] { return api; }, user.ask());
       },
       "Delete error: t******: Container not empty\nDelete error: t\\xFF\\x9F: Container not empty\n"
       "Failed  2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store = std::make_shared<MemoryDataApi>();
    api = DynamicDataApi(store);
    // Only standard error is compared; the totals on standard output are covered by other tests.
    EXPECT_EQ(outcome_of(c.run).err, c.err);
  }
}

// ---- containers --------------------------------------------------------------------------------

TEST_F(DataBulkTest, TheContainerQuestionNamesWhatIsDeletedBeforeTheStoreIsOpened) {
  struct Case {
    ContainerDelete input;
    std::string question;
  };
  const Case cases[] = {
      {{.alias = "s3", .names = {"a", "b"}}, "Are you sure that you want to delete a, b in data store s3?"},
      {{.alias = "s3"}, "Are you sure that you want to delete ALL containers from data store s3?"},
      {{.alias = "s3", .prefix = "tmp-"},
       "Are you sure that you want to delete containers starting with \"tmp-\" in data store s3?"},
      // Names shown as table cells show them: neither a line of their own nor a sequence obeyed.
      {{.alias = "s3", .names = {"a\nb", "w\x1b[32mx"}},
       "Are you sure that you want to delete a\\nb, w\\x1b[32mx in data store s3?"},
      {{.alias = "s3", .prefix = "t\x1b]0;x\x07"},
       "Are you sure that you want to delete containers starting with \"t\\x1b]0;x\\x07\" in data store s3?"},
  };
  // The refusal ends each command right after its question, so the question can be checked without
  // any deletion.
  user.agrees = false;
  // Counts calls of the function that opens the store. It must still be 0 after every case, since
  // the command takes that function instead of an open store so that it can ask first.
  int opened = 0;
  for (const Case& c : cases) {
    user.asked.clear();
    EXPECT_EQ(outcome_of([&] {
                return delete_containers(
                    c.input, [&] { return ++opened, std::expected<DynamicDataApi, Error>(api); }, user.ask());
              }),
              (Outcome{"", "", ""}));
    EXPECT_EQ(user.asked, Names{c.question});
  }
  EXPECT_EQ(opened, 0);
}

TEST_F(DataBulkTest, NamedContainersGoOneByOneAndStopAtTheFirstFailure) {
  empty_containers({"a", "b", "c"});
  // An object inside "b" is what makes its deletion fail; no failure has to be scripted.
  store->put("b", "o", "");
  EXPECT_EQ(outcome_of([&] {
              return delete_containers(
                  {.alias = "s", .names = {"a", "b", "c"}, .yes = true}, [&] { return api; }, user.ask());
            }),
            (Outcome{"", "", "Data API error: Container not empty"}));
  // The request for "b" was sent and refused, and none followed for "c". Unlike the deletion by
  // prefix, the first error is returned as it is, with no names, totals or "Failed" line printed.
  EXPECT_EQ(changes(), (Names{"delete_container a", "delete_container b"}));
}

TEST_F(DataBulkTest, ContainersOfAPrefixAreDeletedByThePoolAndFailuresFailTheCommandAfterTheCounts) {
  // "keep" lies outside the prefix, so a deletion that ignored the prefix would change both the
  // output and the totals.
  empty_containers({"t1", "t2", "t3", "keep"});
  store->put("t2", "o", "");
  // "t3" is deleted after "t2" has failed: the pool carries on and the command returns a summary
  // error at the end. `yes` is not set, so the user is asked and agrees.
  EXPECT_EQ(outcome_of([&] {
              return delete_containers(
                  {.alias = "s", .prefix = "t", .workers = 1}, [&] { return api; }, user.ask());
            }),
            (Outcome{"t1\nt3\n\nDeleted 2\n", "Delete error: t2: Container not empty\nFailed  1\n",
                     "1 containers were not deleted"}));
  EXPECT_EQ(user.asked,
            Names{"Are you sure that you want to delete containers starting with \"t\" in data store s?"});
}

TEST_F(DataBulkTest, AStoreThatCannotBeOpenedDeletesNothing) {
  EXPECT_EQ(
      outcome_of([&] {
        // With `yes` set the command goes straight to opening the store, and the opener's error
        // comes back with its text unchanged.
        return delete_containers(
            {.alias = "s", .yes = true},
            [] { return std::expected<DynamicDataApi, Error>(std::unexpected(Error::custom("no store"))); },
            user.ask());
      }),
      (Outcome{"", "", "no store"}));
}

// ---- copy and move -----------------------------------------------------------------------------

TEST_F(DataBulkTest, OneObjectIsCopiedOrMovedSilentlyWithoutAQuestion) {
  put("c", {"a"});
  EXPECT_EQ(outcome_of([&] {
              // Only the name differs: without a destination container, the copy stays in the
              // source's own.
              return CopyTask::from(DataCopyArgs{.container = "c", .name = "a", .destination_name = "b"})
                  .run(api, user.ask());
            }),
            (Outcome{"", "", ""}));
  EXPECT_EQ(store->bytes("c", "b"), "a");

  // Here the container differs and the name is left out, so the object keeps the name "a".
  CopyTask move =
      CopyTask::from(ObjectCopyArgs{.container = "c", .source = "a", .destination_container = "d"});
  // The arguments yield a task that copies; turning it into a move is a separate step on the
  // finished task.
  move.move = true;
  EXPECT_EQ(outcome_of([&] { return move.run(api, user.ask()); }), (Outcome{"", "", ""}));
  EXPECT_EQ(store->names("c"), Names{"b"});
  EXPECT_EQ(store->bytes("d", "a"), "a");
  // `yes` was not set in either run, so the absence of a question comes from the task naming a
  // single object.
  EXPECT_EQ(user.asked, Names{});
  // The source is found before the destination container is created, also for a copy inside one
  // container: a copy that cannot start creates nothing.
  EXPECT_EQ(changes(),
            (Names{"get_object c/a", "create_container c", "copy_object c/a -> c/b", "get_object c/a",
                   "create_container d", "copy_object c/a -> d/a", "delete_object c/a segments"}));
}

TEST_F(DataBulkTest, AMoveWhoseDeletionFailsKeepsTheCopy) {
  put("c", {"a"});
  // Fails the second half of the move. The copy is made before the source is deleted, so the
  // object then exists in both containers and the data is not lost; the error is still returned.
  store->fail("delete_object c/a segments", DataError::PermissionDenied{});
  EXPECT_EQ(outcome_of([&] {
              return CopyTask{
                  .source_container = "c", .destination_container = "d", .source_name = "a", .move = true}
                  .run(api, user.ask());
            }),
            (Outcome{"", "", "Data API error: Permission denied"}));
  EXPECT_EQ(store->names("c"), Names{"a"});
  EXPECT_EQ(store->names("d"), Names{"a"});
}

TEST_F(DataBulkTest, NothingIsCopiedOrMovedOntoItself) {
  struct Case {
    CopyTask task;
    std::string error;
  };
  // Within one container a set is refused when either prefix begins with the other. Extending is
  // plain: "a/1" would become "a/old/1", again under "a/". The reverse is less so: from "a/b" to
  // "a/", an object "a/bb1" would become "a/b1", again under "a/b". An empty source prefix covers
  // every name, so any destination prefix in the same container is refused.
  const Case cases[] = {
      {CopyTask::from(DataCopyArgs{.container = "c", .name = "a"}), "Cannot copy an object onto itself: c/a"},
      {CopyTask::from(
           ObjectCopyArgs{.container = "c", .source = "a", .destination = "a", .destination_container = "c"}),
       "Cannot copy an object onto itself: c/a"},
      {CopyTask{.source_container = "c", .destination_container = "c", .source_name = "a", .move = true},
       "Cannot move an object onto itself: c/a"},
      // Copies that the listing of the source prefix could meet again.
      {CopyTask::from(DataCopyArgs{.container = "c", .prefix = "a/"}),
       "Cannot copy objects within container c to names that fall under the source prefix \"a/\""},
      {CopyTask::from(DataCopyArgs{.container = "c", .prefix = "a/", .destination_prefix = "a/old/"}),
       "Cannot copy objects within container c to names that fall under the source prefix \"a/\""},
      {CopyTask::from(DataCopyArgs{.container = "c", .prefix = "a/b", .destination_prefix = "a/"}),
       "Cannot copy objects within container c to names that fall under the source prefix \"a/b\""},
      {CopyTask{
           .source_container = "c", .destination_container = "c", .destination_prefix = "x/", .move = true},
       "Cannot move objects within container c to names that fall under the source prefix \"\""},
  };
  for (const Case& c : cases) {
    store = std::make_shared<MemoryDataApi>();
    api = DynamicDataApi(store);
    put("c", {"a", "a/1", "a/b1"});
    EXPECT_EQ(outcome_of([&] { return c.task.run(api, user.ask()); }), (Outcome{"", "", c.error}));
    // The refusal follows from the names in the task alone, so not even a listing or a look-up of
    // the object reaches the store.
    EXPECT_EQ(store->requests(), Names{});
    EXPECT_EQ(store->names("c"), (Names{"a", "a/1", "a/b1"}));
  }
  EXPECT_EQ(user.asked, Names{});
}

TEST_F(DataBulkTest, ObjectsOfAPrefixAreCopiedUnderTheirNewNames) {
  struct Case {
    CopyTask task;
    Names names_in_d;
  };
  // A new name is the destination prefix followed by the old name without its leading source
  // prefix: "a/1" from "a/" to "z/" becomes "z/1". Without a destination prefix the names stay as
  // they are. An "a/" further inside a name is untouched, so "b/a/" becomes "new-b/a/" and is not
  // picked up by the prefix "a/".
  const Case cases[] = {
      {CopyTask::from(DataCopyArgs{
           .container = "c", .prefix = "a/", .destination_container = "d", .destination_prefix = "z/"}),
       {"z/1", "z/2"}},
      {CopyTask::from(DataCopyArgs{.container = "c", .prefix = "a/", .destination_container = "d"}),
       {"a/1", "a/2"}},
      {CopyTask{.source_container = "c", .destination_container = "d", .destination_prefix = "new-"},
       {"new-a/1", "new-a/2", "new-b/a/"}},
      {CopyTask::from(
           ObjectCopyArgs{.container = "c", .source = "a/", .destination_container = "d", .prefix = true}),
       {"a/1", "a/2"}},
  };
  for (const Case& c : cases) {
    store = std::make_shared<MemoryDataApi>();
    api = DynamicDataApi(store);
    put("c", {"a/1", "a/2", "b/a/"});
    // The cases are constant, so the settings shared by all of them are applied to a copy.
    auto task = c.task;
    task.workers = 1;
    task.yes = true;
    const auto outcome = outcome_of([&] { return task.run(api, user.ask()); });
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.out.ends_with(fmt::format("\nProcessed {}\n", c.names_in_d.size()))) << outcome.out;
    EXPECT_EQ(store->names("d"), c.names_in_d);
    EXPECT_EQ(store->names("c"), (Names{"a/1", "a/2", "b/a/"}));
  }
}

TEST_F(DataBulkTest, AMoveOfAPrefixDeletesOnlyWhatWasCopied) {
  put("c", {"a/1", "a/2", "a/3", "b"});
  // The second of three copies fails, to show both that its source is kept and that the third
  // object is still moved.
  store->fail("copy_object c/a/2 -> c/z/2", DataError::NetworkError{"reset"});
  CopyTask task = CopyTask::from(
      DataCopyArgs{.container = "c", .prefix = "a/", .destination_prefix = "z/", .workers = 1});
  task.move = true;
  EXPECT_EQ(outcome_of([&] { return task.run(api, user.ask()); }),
            (Outcome{"a/1\na/3\n\nProcessed 2\n", "Move error: Network error: reset\nFailed  1\n",
                     "1 objects were not processed"}));
  EXPECT_EQ(user.asked, Names{"Do you want to move 3 objects"});
  EXPECT_EQ(store->names("c"), (Names{"a/2", "b", "z/1", "z/3"}));
  // Each source is deleted directly after its own copy, not after the whole set, so an interrupted
  // move leaves finished objects moved and the others in place. There is no deletion of "a/2",
  // whose copy failed. The destination container is requested even though it is the source itself.
  EXPECT_EQ(changes(), (Names{"create_container c", "copy_object c/a/1 -> c/z/1",
                              "delete_object c/a/1 segments", "copy_object c/a/2 -> c/z/2",
                              "copy_object c/a/3 -> c/z/3", "delete_object c/a/3 segments"}));
}

TEST_F(DataBulkTest, ACopyOfASetAsksFirstAndNoCopiesNothing) {
  put("c", {"a/1", "a/2"});
  user.agrees = false;
  EXPECT_EQ(
      outcome_of([&] {
        return CopyTask::from(DataCopyArgs{.container = "c", .prefix = "a/", .destination_container = "d"})
            .run(api, user.ask());
      }),
      (Outcome{"", "", ""}));
  EXPECT_EQ(user.asked, Names{"Do you want to copy 2 objects"});
  // The destination container is created before the question, so it exists even after a refusal;
  // no object is copied.
  EXPECT_EQ(changes(), Names{"create_container d"});

  // The next command matches nothing and must not ask, so the earlier question is removed first.
  user.asked.clear();
  EXPECT_EQ(
      outcome_of([&] {
        return CopyTask::from(DataCopyArgs{.container = "c", .prefix = "x/", .destination_container = "d"})
            .run(api, user.ask());
      }),
      (Outcome{"Nothing to process\n", "", ""}));
  EXPECT_EQ(user.asked, Names{});
  // No second destination container: a copy that finds nothing makes none.
  EXPECT_EQ(changes(), Names{"create_container d"});
}

TEST_F(DataBulkTest, AStoreWithoutObjectCopyFailsEachObject) {
  store = std::make_shared<MemoryDataApi>(MemoryDataApi::Options{.copies_and_deletes = false});
  api = DynamicDataApi(store);
  put("c", {"a"});
  EXPECT_EQ(
      outcome_of([&] {
        return CopyTask{.source_container = "c", .destination_container = "d", .yes = true, .move = true}.run(
            api, user.ask());
      }),
      (Outcome{"\nProcessed 0\n", "Move error: Not implemented: copy_object\nFailed  1\n",
               "1 objects were not processed"}));
  // The move stops at the copy the store cannot do, so the source object is not deleted.
  EXPECT_EQ(store->names("c"), Names{"a"});
}

TEST_F(DataBulkTest, TheCopyTaskTakesItsDefaultsFromTheSource) {
  // Whole tasks are compared, so fields not listed must have their default values. The destination
  // takes container, name and prefix from the source where the arguments give none.
  EXPECT_EQ(
      CopyTask::from(DataCopyArgs{.container = "c", .name = "a", .prefix = "p", .workers = 3, .yes = true}),
      (CopyTask{.source_container = "c",
                .destination_container = "c",
                .source_name = "a",
                .source_prefix = "p",
                .destination_name = "a",
                .destination_prefix = "p",
                .workers = 3,
                .yes = true}));
  // With `prefix` set, `source` fills the source prefix instead of the source name. The
  // destination prefix stays unset here, unlike above, and the objects still keep their names.
  EXPECT_EQ(CopyTask::from(ObjectCopyArgs{.container = "c", .source = "p/", .prefix = true}),
            (CopyTask{.source_container = "c", .destination_container = "c", .source_prefix = "p/"}));
}

// ---- the pool ----------------------------------------------------------------------------------

TEST(DataWorkers, ZeroWorkersRunAsOne) {
  std::atomic<int> runs = 0;
  EXPECT_TRUE(run_workers(0, [&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  // `runs` is not reset: the single run from before plus the eight of the default pool make 9.
  EXPECT_TRUE(run_workers(std::nullopt, [&] { ++runs; }));
  EXPECT_EQ(runs, 9);
}

TEST(DataWorkers, AWorkerThatThrowsIsAWorkerErrorOnceTheOthersHaveEnded) {
  std::atomic<int> runs = 0, ended = 0;
  auto done = run_workers(4, [&] {
    // The counter is atomic, so exactly one of the four workers sees 2 and throws, whichever it
    // is. The other three reach the line below.
    if (++runs == 2) throw std::runtime_error("boom");
    ++ended;
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "Worker error: boom");
  // Would be less than 3 at times if `run_workers` returned on the first exception. The wait is
  // also needed because the workers use variables of this test by reference.
  EXPECT_EQ(ended, 3);
}

}  // namespace
}  // namespace zembu::transfer
