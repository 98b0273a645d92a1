/*
 * Holds the behaviour checks that every data store has to pass, run once for each target. SetUp
 * builds the target's store unless a deviations file excuses the test; the test asks container()
 * for names, creates what it needs and works through the store; TearDown then empties and removes
 * the containers under those names. Tests that a back end cannot take part in skip themselves
 * after asking what it manages or implements. Small helpers turn listings, results and contents
 * into strings, so that an error shows up in a comparison like any other value.
 */
#include "data_testing/conformance.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/utils/digest.hpp>

#include "data_testing/memory_data_api.hpp"

namespace zembu_common::data::testing {

namespace {

using api::UploadRequest;
using error::Error;
using ::testing::ElementsAre;

/// Every entry of a listing, or its error's text.
std::vector<std::string> names_of(api::ListingStream<api::DynamicObject> stream) {
  std::vector<std::string> names;
  while (auto item = stream.recv()) {
    // An error replaces the names gathered so far, so a listing that breaks off halfway cannot
    // pass for a short one.
    if (!*item) return {"error: " + item->error().text()};
    names.push_back((*item)->name());
  }
  return names;
}

/// The kind's name of a failed result, or "ok".
template <class T>
std::string kind_of(const api::Result<T>& result) {
  if (result) return "ok";
  // Each error kind has its own type with a static `name`, which the visit reads. Tests compare
  // this name because the message may differ between back ends.
  return std::visit([](const auto& kind) { return std::string(kind.name); }, result.error().kind);
}

/// The contents of `container`/`object`, or the error's text.
std::string contents(const api::DataApi& store, std::string_view container, std::string_view object) {
  auto download = store.download(container, object);
  if (!download) return "error: " + download.error().text();
  // Reading uses up the download, so it is moved in. It can fail after the download has started,
  // which is why errors are looked for twice.
  auto bytes = read_download(std::move(*download));
  return bytes ? *bytes : "error: " + bytes.error().text();
}

/// Uploads `parts` as the segments of `object` between StartMultipart and FinalizeMultipart;
/// `before_finalize` runs after the last segment.
void put_segmented(const api::DataApi& store, std::string_view container, std::string_view object,
                   const std::vector<std::string>& parts, const std::function<void()>& before_finalize = {}) {
  // A failed ASSERT leaves only this helper, which must return void for it; the calling test goes
  // on with the failure recorded.
  ASSERT_EQ(kind_of(store.upload(container, object, UploadRequest::StartMultipart{})), "ok");
  std::vector<api::UploadResponse> segments;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const MemoryBody body(parts[index]);
    auto segment = store.upload(container, object, UploadRequest::Segment{index, body});
    ASSERT_TRUE(segment) << segment.error().debug();
    // The answers are collected in segment order, because finalizing takes them as the list of
    // what the object is made of.
    segments.push_back(std::move(*segment));
  }
  if (before_finalize) before_finalize();
  auto done = store.upload(container, object, UploadRequest::FinalizeMultipart{segments});
  ASSERT_TRUE(done) << done.error().debug();
}

/// Known deviations: lines "<target> <test> <reason>" ('#' starts a comment line).
std::optional<std::string> deviation(std::string_view target, std::string_view test) {
  // The path is fixed at build time. If the file cannot be opened the loop reads nothing, so there
  // are no deviations and every test runs.
  std::ifstream in(ZEMBU_CONFORMANCE_DEVIATIONS);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with('#')) continue;
    std::istringstream fields(line);
    std::string name, case_name, reason;
    fields >> name >> case_name;
    // The first two fields end at white space and the reason is the rest of the line, spaces
    // included: "paged SomeTest no markers yet" gives "no markers yet". Skipping the blanks first
    // keeps them out of the reason.
    std::getline(fields >> std::ws, reason);
    if (name == target && case_name == test) return reason;
  }
  return std::nullopt;
}

}  // namespace

std::string DataApiTargetName(const ::testing::TestParamInfo<DataApiTarget>& info) {
  return info.param.name;
}

void DataApiConformance::SetUp() {
  // In a parameterized test the name reads like "ZeroByteObjectsAreObjects/memory". The part from
  // the slash on is cut off, since the target is matched separately.
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  test = test.substr(0, test.find('/'));
  // Skipping returns before a store is made, so store_ stays empty. GoogleTest still calls
  // TearDown, which therefore checks for a store first.
  if (auto reason = deviation(GetParam().name, test)) GTEST_SKIP() << "known deviation: " << *reason;
  // Through `store_.` the tests reach the handle, with listings over all pages and copies that
  // rename; through `store_->` they reach the store's own operations.
  store_ = GetParam().make();
}

void DataApiConformance::TearDown() {
  // Best effort: a store shared between tests is left as it was found.
  if (!store_.api || !store_->implements_method(api::kDeleteObject)) return;
  // The objects go first because a container that is not empty is refused for deletion. Names that
  // were handed out but never created, such as those with the suffix "missing", are here too;
  // their errors are ignored.
  for (const std::string& name : created_) {
    auto listing = store_.list_all_objects(name, std::nullopt);
    while (auto item = listing.recv())
      if (*item) (void)store_->delete_object(name, (*item)->name(), true);
    (void)store_->delete_container(name);
  }
}

std::string DataApiConformance::container(std::string_view suffix) {
  // "cf-<target>-<test>-<suffix>", within the 63 characters an S3 bucket name may have, the test's
  // name shortened first so that two suffixes never give one name.
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  test = test.substr(0, test.find('/'));
  std::string head = "cf-" + GetParam().name + "-";
  // The room left for the test's name. For target "memory" and suffix "missing" the head takes 10
  // characters, the dash and suffix 8, which leaves 45, so a test name of 47 characters loses its
  // last two. The inner minimum keeps the unsigned subtraction from wrapping round: a head that is
  // too long leaves 0.
  const std::size_t room = 63 - std::min<std::size_t>(63, head.size() + 1 + suffix.size());
  std::string name = head + test.substr(0, room) + "-" + std::string(suffix);
  // S3 bucket names may not have capitals, so letters are lowered and anything but letters and
  // digits becomes a dash. The casts are needed because the character functions are undefined for
  // negative values, which a plain char can have.
  for (char& c : name)
    c = std::isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
            : '-';
  // Recorded when the name is handed out, not when the container is created, so a test that fails
  // in between is still cleaned up. Asking again for the same suffix gives the same name and one
  // record.
  if (std::ranges::find(created_, name) == created_.end()) created_.push_back(name);
  return name;
}

void DataApiConformance::put(std::string_view container, std::string_view object, std::string bytes) {
  // The upload refers to this body, so it is kept in a variable that lasts until the call is over.
  const MemoryBody body(std::move(bytes));
  auto stored = store_->upload(container, object, UploadRequest::Regular{body, std::nullopt});
  ASSERT_TRUE(stored) << stored.error().debug();
}

TEST_P(DataApiConformance, UploadedObjectsComeBackWhole) {
  if (store_->is_managing_files()) GTEST_SKIP() << "the back end writes and reads the files itself";
  const std::string c = container();
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  const MemoryBody body("hello", 2);
  auto stored = store_->upload(c, "dir/a.txt", UploadRequest::Regular{body, 0644});
  ASSERT_TRUE(stored) << stored.error().debug();
  // The upload's answer gives the size stored and the full object name, folder part included.
  EXPECT_EQ(stored->size, 5u);
  EXPECT_EQ(stored->object, "dir/a.txt");

  auto entry = store_->get_object(c, "dir/a.txt");
  // Two things can be missing: the call may fail, or it may succeed without finding an entry. The
  // message tells which of them happened.
  ASSERT_TRUE(entry && *entry) << (entry ? "none" : entry.error().debug());
  EXPECT_EQ((*entry)->name(), "dir/a.txt");
  EXPECT_EQ((*entry)->size(), 5u);
  // The hash of an object uploaded in one piece is the MD5 of its contents in hex.
  EXPECT_EQ((*entry)->hash(), utils::digest::md5_hex("hello"));

  auto download = store_->download(c, "dir/a.txt");
  ASSERT_TRUE(download) << download.error().debug();
  EXPECT_EQ(read_download(std::move(*download)).value(), "hello");

  // An absent object is no error for get_object, and the one kind callers test for on download.
  auto absent = store_->get_object(c, "dir/b.txt");
  ASSERT_TRUE(absent) << absent.error().debug();
  EXPECT_FALSE(*absent);
  EXPECT_EQ(kind_of(store_->download(c, "dir/b.txt")), "ObjectNotFound");
  EXPECT_EQ(kind_of(store_->upload(container("missing"), "x", UploadRequest::Regular{body, std::nullopt})),
            "ContainerNotFound");
}

TEST_P(DataApiConformance, ListingsAreInByteOrderUnderPrefixAndAfterMarker) {
  if (store_->is_managing_files()) GTEST_SKIP() << "the back end lists its working directory as one entry";
  const std::string c = container();
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  // The names mix spaces, slashes, capitals, non-ASCII letters and characters with a meaning in
  // URLs and XML, so a name that is escaped wrongly on the way to the store or back comes out
  // different.
  const std::vector<std::string> names = {
      "hello? sausage/\xc3\xaa\xc3\xa9/Hello, \xe4\xb8\x96\xe7\x95\x8c/ \" ' @ < > & ? + \xe2\x89\xa0/z.txt",
      "a",
      "a b",
      "a/b",
      "ab",
      "B",
      "\xc3\xa9",
      "a/c/d"};
  for (const auto& name : names) put(c, name, name);
  std::vector<std::string> sorted = names;
  // std::string compares bytes as unsigned values, so this is the order the store must give: "B"
  // first, then "a", "a b", "a/b", "a/c/d", "ab", the long name, and the accented letter last. An
  // order by language or ignoring case would differ.
  std::ranges::sort(sorted);

  EXPECT_EQ(names_of(store_.list_all_objects(c, std::nullopt)), sorted);
  EXPECT_THAT(names_of(store_.list_all_objects(c, "a/")), ElementsAre("a/b", "a/c/d"));
  EXPECT_THAT(names_of(store_.list_all_objects(c, "zzz")), ElementsAre());

  // The marker is exclusive: the listing goes on after "a/b" and does not repeat it.
  auto after = store_->list_objects_from_marker(c, std::nullopt, "a/b");
  ASSERT_TRUE(after) << after.error().debug();
  ASSERT_FALSE(after->entries.empty());
  EXPECT_EQ(after->entries.front().name(), "a/c/d");

  // The first entry alone: that of the page, or none.
  const auto first = [&](std::optional<std::string> prefix, std::optional<std::string> marker) {
    auto one = store_->first_object_from_marker(c, std::move(prefix), std::move(marker));
    if (!one) return "error: " + one.error().text();
    return *one ? (*one)->name() : std::string("none");
  };
  EXPECT_EQ(first("a/", std::nullopt), "a/b");
  EXPECT_EQ(first("a/", "a/b"), "a/c/d");
  // A prefix equal to a whole name still matches that name.
  EXPECT_EQ(first("a/c/d", std::nullopt), "a/c/d");
  // Without a prefix the marker alone decides, and "ab" follows because the slash sorts before the
  // letter b.
  EXPECT_EQ(first(std::nullopt, "a/c/d"), "ab");
  EXPECT_EQ(first("zzz", std::nullopt), "none");
  EXPECT_EQ(kind_of(store_->first_object_from_marker(container("missing"), std::nullopt, std::nullopt)),
            "ContainerNotFound");

  EXPECT_THAT(names_of(store_.list_all_objects(container("missing"), std::nullopt)),
              ElementsAre("error: Container not found"));
}

TEST_P(DataApiConformance, SegmentedUploadJoinsSegmentsInOrder) {
  if (store_->is_managing_files()) GTEST_SKIP() << "the back end uploads files itself";
  const std::string c = container();
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  // A store may set a minimum size for all segments but the last, so the first is made that long,
  // or three characters if the target asks for less. The short "tail" can only come last.
  const std::string first(std::max<std::size_t>(GetParam().min_segment_size, 3), 'a');
  const MemoryBody head(first), tail("tail");

  ASSERT_EQ(kind_of(store_->upload(c, "big", UploadRequest::StartMultipart{})), "ok");
  std::vector<api::UploadResponse> segments;
  // The pairs hold pointers, so the two bodies are used in place and not copied into the list.
  for (const auto& [index, body] : {std::pair<std::size_t, const MemoryBody*>{0, &head}, {1, &tail}}) {
    auto segment = store_->upload(c, "big", UploadRequest::Segment{index, *body});
    ASSERT_TRUE(segment) << segment.error().debug();
    // Each answer reports the size of its own segment, not the total so far.
    EXPECT_EQ(segment->size, body->get_content_length());
    segments.push_back(std::move(*segment));
  }
  auto done = store_->upload(c, "big", UploadRequest::FinalizeMultipart{segments});
  ASSERT_TRUE(done) << done.error().debug();

  auto download = store_->download(c, "big");
  ASSERT_TRUE(download) << download.error().debug();
  EXPECT_EQ(read_download(std::move(*download)).value(), first + "tail");
  // The segments must not show up as objects of their own; the listing has the joined object only.
  EXPECT_THAT(names_of(store_.list_all_objects(c, std::nullopt)), ElementsAre("big"));
}

TEST_P(DataApiConformance, DeletionSaysWhetherThereWasAnObject) {
  if (!store_->implements_method(api::kDeleteObject)) GTEST_SKIP() << "the back end deletes no objects";
  const std::string c = container();
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  put(c, "x", "1");
  put(c, "y", "2");

  // The refused deletion must leave both objects in place, which the next lines rely on.
  EXPECT_EQ(kind_of(store_->delete_container(c)), "ContainerNotEmpty");
  EXPECT_EQ(store_->delete_object(c, "x", true), true);
  // Deleting what is already gone is not an error: the call succeeds and answers false. Comparing
  // the result directly with a bool also fails if it holds an error.
  EXPECT_EQ(store_->delete_object(c, "x", true), false);
  // The last argument is false here and true for x; either way a deletion that found its object
  // answers true.
  EXPECT_EQ(store_->delete_object(c, "y", false), true);
  EXPECT_EQ(kind_of(store_->delete_container(c)), "ok");
  // After the deletion the container must be reported as missing, not listed as empty.
  EXPECT_EQ(kind_of(store_->list_objects_from_marker(c, std::nullopt, std::nullopt)), "ContainerNotFound");
  EXPECT_EQ(kind_of(store_->delete_container(c)), "ContainerNotFound");
}

TEST_P(DataApiConformance, CopiesAreMadeByTheStoreAndLeaveTheSource) {
  if (!store_->implements_method(api::kCopyObject)) GTEST_SKIP() << "the back end copies no objects";
  const std::string c = container("a"), d = container("b");
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  ASSERT_EQ(kind_of(store_->create_container(d)), "ok");
  put(c, "old/x", "bytes");

  // The handle's copy renames on the way: "old/" at the start of the destination name is replaced
  // by "new/", so the object arrives as "new/x". The store's own copy, used next, takes the
  // destination name as it is.
  EXPECT_EQ(kind_of(store_.copy_object(c, "old/x", d, "old/x", "old/", "new/")), "ok");
  EXPECT_EQ(kind_of(store_->copy_object(c, "old/x", c, "again")), "ok");
  // "old/x" is still listed, so the copy did not move it.
  EXPECT_THAT(names_of(store_.list_all_objects(c, std::nullopt)), ElementsAre("again", "old/x"));
  EXPECT_THAT(names_of(store_.list_all_objects(d, std::nullopt)), ElementsAre("new/x"));
  auto copied = store_->download(d, "new/x");
  ASSERT_TRUE(copied) << copied.error().debug();
  EXPECT_EQ(read_download(std::move(*copied)).value(), "bytes");

  EXPECT_EQ(kind_of(store_->copy_object(c, "absent", d, "absent")), "ObjectNotFound");
}

TEST_P(DataApiConformance, ContainersAreListedUnderPrefix) {
  const std::string a = container("a"), b = container("b");
  // The first name comes twice because creating a container that already exists has to succeed as
  // well.
  for (const auto& name : {a, b, a}) ASSERT_EQ(kind_of(store_->create_container(name)), "ok") << name;
  // The two names differ only in their last character, so cutting it off gives a prefix that
  // covers both. It also contains the target and the test, which keeps out containers of other
  // tests in a shared store.
  auto stream = store_->list_all_containers(a.substr(0, a.size() - 1));
  std::vector<std::string> listed;
  while (auto item = stream.recv()) {
    ASSERT_TRUE(*item) << item->error().debug();
    listed.push_back(descriptor::Describe<api::Bucket>::to_field(**item, "name"));
  }
  EXPECT_THAT(listed, ElementsAre(a, b));
}

TEST_P(DataApiConformance, ZeroByteObjectsAreObjects) {
  if (store_->is_managing_files()) GTEST_SKIP() << "the back end writes and reads the files itself";
  const std::string c = container();
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  put(c, "empty", "");
  // One object's name is here a folder-like prefix of the other's. A store that maps names
  // straight to files and directories would have trouble keeping both.
  put(c, "empty/inside", "");
  auto entry = store_->get_object(c, "empty");
  ASSERT_TRUE(entry && *entry) << (entry ? "none" : entry.error().debug());
  EXPECT_EQ((*entry)->size(), 0u);
  // The MD5 of no bytes is still a full hash, so an empty object does not come back with an empty
  // one.
  EXPECT_EQ((*entry)->hash(), utils::digest::md5_hex(""));
  EXPECT_EQ(contents(*store_, c, "empty"), "");
  auto page = store_->list_objects_from_marker(c, std::nullopt, std::nullopt);
  ASSERT_TRUE(page) << page.error().debug();
  ASSERT_EQ(page->entries.size(), 2u);
  for (const auto& listed : page->entries) EXPECT_EQ(listed.size(), 0u) << listed.name();
  // The rest needs deletion; for a store without it the test ends here and the checks so far still
  // count.
  if (!store_->implements_method(api::kDeleteObject)) return;
  EXPECT_EQ(store_->delete_object(c, "empty", true), true);
  // Deleting "empty" must not take along the object whose name starts with it.
  EXPECT_THAT(names_of(store_.list_all_objects(c, std::nullopt)), ElementsAre("empty/inside"));
}

TEST_P(DataApiConformance, ListingsPageThroughThousandsOfObjects) {
  if (store_->is_managing_files()) GTEST_SKIP() << "the back end lists its working directory as one entry";
  const std::string c = container();
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  constexpr int kObjects = 2500;
  std::vector<std::string> names;
  for (int i = 0; i < kObjects; ++i) names.push_back(fmt::format("o{:05}", i));
  // Each thread takes the next index in one atomic step, so every object is uploaded exactly once
  // whichever thread is faster. Failures are only counted, since a fatal assertion in a thread
  // would leave nothing but its own function.
  std::atomic<int> next = 0, failed = 0;
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 8; ++t)
    uploaders.emplace_back([&] {
      for (int i = next++; i < kObjects; i = next++) {
        const MemoryBody body(names[i]);
        if (!store_->upload(c, names[i], UploadRequest::Regular{body, std::nullopt})) ++failed;
      }
    });
  for (auto& uploader : uploaders) uploader.join();
  ASSERT_EQ(failed, 0);
  EXPECT_EQ(names_of(store_.list_all_objects(c, std::nullopt)), names);
  // A full first page says more follow, and the page after its marker goes on from there.
  auto first = store_->list_objects_from_marker(c, std::nullopt, std::nullopt);
  ASSERT_TRUE(first) << first.error().debug();
  // Checked on the store's own paging call, because the handle's listing hides the page limits.
  EXPECT_TRUE(first->more);
  ASSERT_TRUE(first->next_marker);
  auto second = store_->list_objects_from_marker(c, std::nullopt, first->next_marker);
  ASSERT_TRUE(second) << second.error().debug();
  ASSERT_FALSE(second->entries.empty());
  // The index comes from the size of the first page, so the check holds for any page size: pages
  // of 1000 must continue with o01000, pages of two with o00002.
  EXPECT_EQ(second->entries.front().name(), names[first->entries.size()]);
}

TEST_P(DataApiConformance, SegmentedReuploadKeepsTheOldObjectUntilItIsWhole) {
  if (store_->is_managing_files()) GTEST_SKIP() << "the back end uploads files itself";
  const std::string c = container();
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  // The old object is filled with "o" and the new one with "n", so a mixture of the two would show
  // in the contents.
  const std::string head(std::max<std::size_t>(GetParam().min_segment_size, 3), 'o');
  put_segmented(*store_, c, "big", {head, "old"});
  const std::string first(std::max<std::size_t>(GetParam().min_segment_size, 3), 'n');
  // The last argument runs when both new segments are stored but not yet finalized. At that moment
  // a reader must still get the old object, whole.
  put_segmented(*store_, c, "big", {first, "newer"},
                [&] { EXPECT_EQ(contents(*store_, c, "big"), head + "old"); });
  // The new second segment is longer than the old one, so a leftover of the old size would show as
  // well.
  EXPECT_EQ(contents(*store_, c, "big"), first + "newer");
  // A whole object over a segmented one replaces it too.
  put(c, "big", "small");
  EXPECT_EQ(contents(*store_, c, "big"), "small");
}

TEST_P(DataApiConformance, CopiesOfLargeObjectsOutliveTheirSource) {
  if (!store_->implements_method(api::kCopyObject) || !store_->implements_method(api::kDeleteObject))
    GTEST_SKIP() << "the back end copies or deletes no objects";
  if (store_->is_managing_files()) GTEST_SKIP() << "the back end uploads files itself";
  const std::string c = container("a"), d = container("b");
  ASSERT_EQ(kind_of(store_->create_container(c)), "ok");
  ASSERT_EQ(kind_of(store_->create_container(d)), "ok");
  // Uploaded in segments on purpose: a store that keeps segments apart might copy only the
  // references to them, and the copies would then break with the source.
  const std::string head(std::max<std::size_t>(GetParam().min_segment_size, 3), 'h');
  put_segmented(*store_, c, "big", {head, "tail"});
  ASSERT_EQ(kind_of(store_->copy_object(c, "big", d, "copy")), "ok");
  ASSERT_EQ(kind_of(store_->copy_object(c, "big", c, "big2")), "ok");
  // The source is removed after both copies are made, one in another container and one beside it,
  // and each must still read back in full.
  EXPECT_EQ(store_->delete_object(c, "big", true), true);
  EXPECT_EQ(contents(*store_, d, "copy"), head + "tail");
  EXPECT_EQ(contents(*store_, c, "big2"), head + "tail");
  // Deleting one copy with its segments leaves the other whole.
  EXPECT_EQ(store_->delete_object(d, "copy", true), true);
  // The two copies must not share anything either, so the remaining one is read again after the
  // other is deleted.
  EXPECT_EQ(contents(*store_, c, "big2"), head + "tail");
}

// Back ends that are built without a server to run against still link this suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DataApiConformance);

}  // namespace zembu_common::data::testing
