// The completion of a large upload to an S3 store that never comes, through the built program: the
// store's S3 side behind fault_proxy.py, which answers the completion as each row says and every
// part itself (its bytes read and dropped), so that only the upload's creation and its abort reach
// the store. However the completion fails, the run ends within its bound, says why, and leaves no
// multipart upload open in the store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "store_cli.hpp"
#include "store_proxy.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

/// Past the 1 GiB above which the program uploads in parts.
constexpr std::uint64_t kLarge = std::uint64_t{1100} << 20;

class CompletionBehindAProxy : public BehindAProxy {
 protected:
  void SetUp() override {
    BehindAProxy::SetUp();
    ASSERT_NO_FATAL_FAILURE(front(s3()));
    patience_ = 120s;
    // A stall time of 5 s, and blanks keep an answer alive for 10 s at most: the rows end in
    // moments, and each limit is still seconds past anything a working relay takes to answer.
    home_.set_env("ZEMBU_ANSWER_GRACE_MS", "5000");
    home_.set_env("ZEMBU_ANSWER_KEPT_ALIVE_MS", "10000");
  }
};

TEST_F(CompletionBehindAProxy, ACompletionNeverAnsweredEndsInBoundedTimeAndTheUploadIsAborted) {
  struct Case {
    const char* name;
    json completion;   // the relay's answer to the completion
    std::size_t sent;  // how many times the completion is sent
    std::string said;
    std::chrono::seconds at_least;  // between the first completion and the abort
    std::chrono::seconds within;
  };
  const Case cases[] = {
      // Sent again once after the first silence, never a third time.
      {"silent", {{"action", "silence"}}, 2, "the server sent nothing for 5 s in answer to POST ", 9s, 28s},
      // As S3 stores keep a completion alive, but for ever.
      {"blanks for ever",
       {{"action", "keep_alive"}, {"forever", true}, {"declaration", true}, {"every", 1}},
       1,
       "the server sent only blanks for 10 s in answer to POST ",
       9s,
       40s},
      // Each blank once restarted the floor; now the letter begins the result, and the floor holds.
      {"a letter and a blank a second",
       {{"action", "keep_alive"}, {"forever", true}, {"every", 1}, {"line", "a "}},
       1,
       "came slower than 1 KiB a second",
       5s,
       40s},
  };
  const std::string bucket = fresh_bucket();
  put(bucket, "placeholder", "x");
  write_file(work() / "up" / "big.bin", "");
  fs::resize_file(work() / "up" / "big.bin", kLarge);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json completion = c.completion;
    completion.update({{"method", "POST"}, {"query", "uploadId="}});
    // Each part is 100 MiB of zeros, whose MD5 the store would give as its tag.
    faults({{{"method", "PUT"},
             {"query", "partNumber="},
             {"action", "answer"},
             {"headers", {{"ETag", "\"2f282b84e7e608d5852449ed940bfc51\""}}}},
            completion});
    const Output run = zembu_in(
        work(), {"bucket", "object", "upload", bucket + "@" + store_.alias, "up/", "--remove-prefix", "up/"});
    EXPECT_NE(run.code, 0) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.said));
    EXPECT_THAT(run.out + run.err, HasSubstr("big.bin"));

    std::vector<Received> completions, aborts;
    for (Received& request : received("")) {
      if (request.method == "POST" && request.target.find("uploadId=") != std::string::npos)
        completions.push_back(request);
      if (request.method == "DELETE" && request.target.find("uploadId=") != std::string::npos)
        aborts.push_back(request);
    }
    EXPECT_EQ(completions.size(), c.sent);
    ASSERT_EQ(aborts.size(), 1u);
    ASSERT_FALSE(completions.empty());
    const std::chrono::duration<double> took(aborts.front().at - completions.front().at);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.within);
    // The abort reached the store: nothing of the upload is left open, and no object was made.
    const Output open = aws({"s3api", "list-multipart-uploads", "--bucket", bucket});
    ASSERT_EQ(open.code, 0) << open.err;
    EXPECT_THAT(open.out, Not(HasSubstr("big.bin")));
    EXPECT_EQ(objects(bucket), std::vector<std::string>{"placeholder"});
  }
}

}  // namespace
}  // namespace zembu::e2e
