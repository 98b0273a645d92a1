// The comparison of one pair whose object's tag is no MD5 of its bytes (an object the store keeps
// under a key of a key service): sizes, then dates to the second as the store rounds them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <data_testing/stub_data_api.hpp>
#include <optional>
#include <string>
#include <zembu/transfer/sync_state.hpp>
#include <zembu_common/model/utils.hpp>

#include "sync_fixture.hpp"

namespace zembu::transfer::sync_state {
namespace {

using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::model::object::S3Object;
using zembu_common::model::utils::DateTime;

/// A store that keeps every object under a key of its key service.
class KeyServiceStore final : public zembu_common::data::testing::StubDataApi {
 public:
  zembu_common::data::api::Result<bool> is_key_encrypted(std::string_view, std::string_view) const override {
    return true;
  }
};

TEST(KeyEncryptedPair, SettlesByTheDatesRoundedUpToTheSecondAsTheStoreRoundsThem) {
  struct Case {
    std::string what;
    bool upload;
    std::optional<std::string> stored;  // the object's date as listed
    timespec written;                   // the file's modification time, from 2024-06-01T00:00:00Z
    std::size_t size = 5;
    bool synced;
  };
  const std::time_t midnight = 1717200000;  // 2024-06-01T00:00:00Z
  const std::vector<Case> cases = {
      // The store dates an object put at 00:00:00.2 to 00:00:01; its copy was written at 00:00:00.4.
      {"a download in the second of the put",
       false,
       "2024-06-01T00:00:01.000Z",
       {midnight, 400'000'000},
       5,
       true},
      {"an object a second newer", false, "2024-06-01T00:00:02.000Z", {midnight, 400'000'000}, 5, false},
      {"an object dated the file's whole second",
       false,
       "2024-06-01T00:00:01.000Z",
       {midnight + 1, 0},
       5,
       true},
      {"an older object", false, "2024-05-31T23:59:59.000Z", {midnight, 400'000'000}, 5, true},
      {"an object of another size", false, "2024-05-31T23:59:59.000Z", {midnight, 0}, 6, false},
      {"an object without a date", false, std::nullopt, {midnight, 0}, 5, false},
      // A file changed at 00:00:00.4, after the object the store dated 00:00:00 was stored.
      {"a file changed in the second after the object's date",
       true,
       "2024-06-01T00:00:00.000Z",
       {midnight, 400'000'000},
       5,
       false},
      {"a file uploaded in the second it was written",
       true,
       "2024-06-01T00:00:01.000Z",
       {midnight, 400'000'000},
       5,
       true},
      {"a file of the object's whole second", true, "2024-06-01T00:00:01.000Z", {midnight + 1, 0}, 5, true},
      {"an upload over an object without a date", true, std::nullopt, {midnight, 0}, 5, false},
  };
  const KeyServiceStore store;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zembu::testing::TempTree tree;
    tree.write("model.bin", "12345");
    const timespec times[2] = {c.written, c.written};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.path("model.bin").c_str(), times, 0), 0);
    S3Object object{
        .key = "model.bin",
        .maybe_e_tag = zembu_common::model::e_tag::ETag::from("\"0123456789abcdef0123456789abcdef\""),
        .size = c.size};
    if (c.stored) object.last_modified = DateTime::parse(*c.stored);
    const SyncState pair{sync_local_file::MaybeLocalFile::present(tree.path("model.bin")),
                         sync_remote_object::MaybeRemoteObject::present(DynamicObject{std::move(object)})};
    const auto [synced, events] = zembu::testing::with_events([&](const auto& worker) {
      return pair.are_synced(worker, {.upload = c.upload, .store = &store, .container = "c"});
    });
    EXPECT_EQ(synced, c.synced);
  }
}

}  // namespace
}  // namespace zembu::transfer::sync_state
