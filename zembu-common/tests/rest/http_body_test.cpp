/*
 * Runs `open_download` against a scripted fake server and checks what the caller is given: a head
 * first, then a stream of body pieces. A good status leaves the body in the stream, while a failed
 * one puts it in the head and leaves the stream empty. A body that breaks off ends the stream with
 * an error, and a refused connection gives a failure with no head at all.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <zembu_common/data/http_body.hpp>

#include "rest_fixture.hpp"

namespace zembu_common::testing {
namespace {

using data::http_body::open_download;
using fake_platform::Side;
using ::testing::HasSubstr;
using utils::http_client::HttpClient;
using utils::http_client::Request;

class OpenDownloadTest : public RestTest {
 protected:
  std::shared_ptr<HttpClient> http_ = HttpClient::make();

  /// Everything the body stream gives: the bytes, and the text of the error that ended it.
  static std::pair<std::string, std::string> drain(data::download_response::ByteStream& body) {
    std::string bytes, error;
    // `recv` gives nothing once the stream has ended, and otherwise an item that is either bytes
    // or an error. The first error ends the loop, and the bytes gathered before it are still
    // returned.
    while (auto item = body.recv()) {
      if (!*item) {
        error = item->error().text();
        break;
      }
      bytes += **item;
    }
    return {bytes, error};
  }
};

TEST_F(OpenDownloadTest, TheHeadComesFirstThenTheBodyAsItArrives) {
  script_rest({{"path", "/o"}}, {{"headers", {{"x-object-meta-file-permissions", "0644"}}},
                                 {"chunks", {"one", "two", "three"}},
                                 {"chunk_delay_ms", 50}});
  auto opened = open_download(http_, Request{.method = "GET", .url = fake_->url(Side::http) + "/o"});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->head.status, 200);
  EXPECT_EQ(opened->head.header("X-Object-Meta-File-Permissions"), "0644");
  EXPECT_EQ(drain(opened->body), (std::pair<std::string, std::string>{"onetwothree", ""}));
}

TEST_F(OpenDownloadTest, AFailedAnswerBringsItsBodyAndAnEmptyStream) {
  script_rest({{"path", "/missing"}}, {{"status", 404}, {"body", "<html>Not Found</html>"}});
  auto opened = open_download(http_, Request{.method = "GET", .url = fake_->url(Side::http) + "/missing"});
  // A 404 is an answer and not a failure of the call, so a caller has to look at the status
  // itself.
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(opened->head.status, 404);
  EXPECT_EQ(opened->head.body, "<html>Not Found</html>");
  EXPECT_EQ(drain(opened->body), (std::pair<std::string, std::string>{"", ""}));
}

TEST_F(OpenDownloadTest, ABodyBreakingOffEndsTheStreamWithAnError) {
  // The server announces 100 bytes, sends 7 and hangs up.
  script_rest({{"path", "/broken"}},
              {{"headers", {{"content-length", "100"}}}, {"body", "partial"}, {"end", "drop"}});
  auto opened = open_download(http_, Request{.method = "GET", .url = fake_->url(Side::http) + "/broken"});
  ASSERT_TRUE(opened) << opened.error().message;
  auto [bytes, error] = drain(opened->body);
  EXPECT_EQ(bytes, "partial");
  EXPECT_THAT(error, HasSubstr("Unable to read body of http call"));
}

TEST_F(OpenDownloadTest, NoAnswerIsAFailureAndDroppingTheStreamEndsTheTransfer) {
  auto refused = open_download(http_, Request{.method = "GET", .url = "http://127.0.0.1:1/x"});
  ASSERT_FALSE(refused);
  // The whole body would take 30 s; dropping the stream after the first piece must not wait for it.
  script_rest({{"path", "/slow"}}, {{"chunks", {"a", "b", "c"}}, {"chunk_delay_ms", 15000}});
  const auto started = std::chrono::steady_clock::now();
  {
    // The inner scope destroys the download before the clock is read, so the time measured
    // includes ending a transfer that has two pieces still to come.
    auto opened = open_download(http_, Request{.method = "GET", .url = fake_->url(Side::http) + "/slow"});
    ASSERT_TRUE(opened) << opened.error().message;
    auto first = opened->body.recv();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, "a");
  }
  // The second piece is due after 15 s, so a destructor that waited for even one more piece would
  // miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zembu_common::testing
