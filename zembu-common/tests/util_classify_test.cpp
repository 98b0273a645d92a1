#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::utils::util {
namespace {

using zembu_grpc::ai::v1::code::Code;

TEST(LowerCase, LowersAsciiCapitalsAndTheCharactersThatLowerIntoAscii) {
  struct Case {
    std::string text, lowered;
  };
  const Case cases[] = {
      {"Request Timed Out", "request timed out"},
      {"\xE2\x84\xAA"
       "EY",
       "key"},                                     // KELVIN SIGN
      {"\xC4\xB0NVALID", "i\xCC\x87nvalid"},       // I WITH DOT ABOVE: "i" and COMBINING DOT ABOVE
      {"\xC3\x89T\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // other letters are kept: they cannot meet ASCII
      {"\xE2\x84", "\xE2\x84"},                    // a cut sequence is kept as it is
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lower_case(c.text), c.lowered) << c.text;
}

TEST(DataErrorClassification, FirstKindWithAWordInTheLoweredMessage) {
  struct Case {
    std::string message;
    Code code;
    std::uint32_t state;
  };
  const Case cases[] = {
      {"Status 404 Not Found", Code::DATASYNC_PROGRESS_FAILED_NOT_FOUND, 9},
      {"Error 403: Not Found", Code::DATASYNC_PROGRESS_FAILED_FORBIDDEN, 8},  // forbidden is tried first
      {"HTTP 401 forbidden", Code::DATASYNC_PROGRESS_FAILED_INVALID_CREDENTIALS, 7},
      {"InvalidCredentials", Code::DATASYNC_PROGRESS_FAILED_INVALID_CREDENTIALS, 7},
      {"DataApi (Permission denied)", Code::DATASYNC_PROGRESS_FAILED_INVALID_CREDENTIALS, 7},
      {"data api (permission denied): x", Code::DATASYNC_PROGRESS_FAILED_INVALID_CREDENTIALS, 7},
      {"Permission denied", Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR, 11},
      {"Request Timed Out", Code::DATASYNC_PROGRESS_FAILED_TRANSIENT_ERROR, 10},
      {"DispatchFailure", Code::DATASYNC_PROGRESS_FAILED_TRANSIENT_ERROR, 10},
      {"dispatch failure", Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR, 11},
      {"Connection refused", Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR, 11},
      {"ECONNREFUSED", Code::DATASYNC_PROGRESS_FAILED_TRANSIENT_ERROR, 10},
      {"copied 5000 files", Code::DATASYNC_PROGRESS_FAILED_TRANSIENT_ERROR, 10},  // "500" inside
      {"Object NotFound", Code::DATASYNC_PROGRESS_FAILED_NOT_FOUND, 9},
      // Lowered by the full rules: KELVIN SIGN becomes "k"; I WITH DOT ABOVE keeps its dot apart.
      {"NETWOR\xE2\x84\xAA ERROR", Code::DATASYNC_PROGRESS_FAILED_TRANSIENT_ERROR, 10},
      {"\xC4\xB0NVALID CREDENTIALS", Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR, 11},
      {"Forbidden", Code::DATASYNC_PROGRESS_FAILED_FORBIDDEN, 8},
      {"", Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const zembu_grpc::ai::v1::Info info = map_error_to_info(c.message);
    EXPECT_EQ(info.code, c.code);
    EXPECT_EQ(info.message, c.message);  // as given, not lowered
    EXPECT_TRUE(info.arguments.empty());
    EXPECT_EQ(map_error_to_state(c.message), c.state);
    EXPECT_EQ(static_cast<std::uint32_t>(ds_error_pattern(lower_case(c.message)).state), c.state);
  }
}

}  // namespace
}  // namespace zembu_common::utils::util
