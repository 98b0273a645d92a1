// The program's own definitions of libcurl's functions: the option setter reads its one argument as
// the option's type says, and refuses an option of no known type before reading anything.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace {

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

TEST(Libcurl, SetoptPassesEachTypeOnAndRefusesAnOptionOfNoType) {
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1/"), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{1000}), CURLE_OK);
  char pem[] = "not a certificate";
  curl_blob blob{pem, sizeof pem - 1, CURL_BLOB_COPY};
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob), CURLE_OK);
  curl_easy_cleanup(easy);

  // Without a handle libcurl refuses the call itself; an option outside every type's range never
  // gets that far.
  EXPECT_EQ(curl_easy_setopt(nullptr, CURLOPT_VERBOSE, 0L), CURLE_BAD_FUNCTION_ARGUMENT);
  for (const int number : {CURLOPTTYPE_BLOB + 10000, 65535}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(curl_easy_setopt(nullptr, static_cast<CURLoption>(number), 0L), CURLE_UNKNOWN_OPTION);
  }
}

}  // namespace
