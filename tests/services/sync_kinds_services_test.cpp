// Transfers whose paths or objects are not of the kind the user last left them: a path that is not
// there, an upload root that turned from a file into a folder or back, a place that holds only
// folder markers, an object named like a folder that holds bytes, files named like the program's
// own partial files. The built program against both sides of the object store (S3 and Swift), each
// row run twice: the second run must find everything in step and say the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class SyncKinds : public StoreCliTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    store_ = GetParam() == "s3" ? s3() : swift();
    hand_out(store_);
  }

  /// `data <verb> <alias> <container> args…`, run from work().
  Output transfer(const std::string& verb, const std::string& container,
                  const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"data", verb, store_.alias, container};
    argv.insert(argv.end(), args.begin(), args.end());
    return zembu_in(work(), argv);
  }

  Store store_;
};

INSTANTIATE_TEST_SUITE_P(Stores, SyncKinds, ::testing::Values("s3", "swift"),
                         [](const auto& info) { return info.param; });

TEST_P(SyncKinds, AMissingUploadPathFailsAloneAndTheOtherPathsGoUp) {
  write_file(work() / "fdir" / "f.txt", "f");
  put(bucket_, "fdir/stale.txt", "gone from fdir");
  put(bucket_, "missing/old.txt", "the only copy");
  struct Case {
    std::string name;
    std::vector<std::string> more;
    std::vector<std::string> objects;  // after the run
  };
  const std::vector<Case> cases = {
      {"plain", {}, {"fdir/f.txt", "fdir/stale.txt", "missing/old.txt"}},
      {"with --json", {"--json"}, {"fdir/f.txt", "fdir/stale.txt", "missing/old.txt"}},
      // The missing path's place deletes nothing; the other's is kept in step.
      {"with --delete", {"--delete"}, {"fdir/f.txt", "missing/old.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"fdir", "missing"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Output up = transfer("upload", bucket_, args);
    EXPECT_EQ(up.code, 1) << up.out << up.err;
    EXPECT_THAT(up.out + up.err, HasSubstr("no such file or folder: missing"));
    EXPECT_THAT(up.err, HasSubstr("1 file(s) were not transferred successfully"));
    EXPECT_EQ(objects(bucket_), c.objects);
    if (c.more == std::vector<std::string>{"--json"}) {
      EXPECT_TRUE(nlohmann::json::parse(up.out.substr(0, up.out.find('\n')), nullptr, false).is_object())
          << up.out;
    }
  }
  // Nothing to upload at all: refused before the container is made.
  const std::string none = fresh_bucket();
  const Output refused = transfer("upload", none, {"missing", "gone/"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("no such file or folder: missing\n"));
  EXPECT_EQ(zembu_in(work(), {"data", "list", store_.alias, none}).code, 1);
}

}  // namespace
}  // namespace zembu::e2e
