// The dates of the REST records: read with any offset to the nanosecond, written in UTC.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/codec_impl.hpp>  // the test record below

namespace zembu_common::model::utils {
namespace {

// Carries a date through the JSON mapping once as a required field and once as an optional one.
// The inputs below leave `maybe` out, yet it is expected back as null.
struct Dated {
  DateTime at;
  std::optional<DateTime> maybe;
  static constexpr std::string_view type_name = "Dated";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr bool json_nulls = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&Dated::at>(0, "at"), field<&Dated::maybe>(0, "maybe"));
  }
};

/// What a date reads and writes back as, or the reader's error.
std::string round_trip(const std::string& value) {
  // The value is pasted in as raw JSON, quotes included, after six characters of prefix. An error
  // at the value's end is therefore reported at its length plus six: the ten digits of 1715000000
  // give column 16.
  auto read = zembu_grpc::json::from_json<Dated>(R"({"at":)" + value + "}");
  if (!read) return read.error().text();
  return zembu_grpc::json::to_json(*read).value();
}

TEST(RestDate, ReadWithAnyOffsetWrittenInUtcWithTheShortestFraction) {
  struct Case {
    std::string in, out;
  };
  // The offset is taken off to reach UTC: 09:08:09+02:00 becomes 07:08:09, and -00:30 adds half an
  // hour. Fractions come out with three, six or nine digits, so .5 turns into .500; a tenth digit
  // is accepted but lost. The 1969 row lies before the Unix epoch, where .75 must survive a
  // negative distance from it. The year 2300 is well formed, yet refused with the same message as
  // a text without a time.
  const Case cases[] = {
      {R"("2024-05-06T09:08:09+02:00")", R"({"at":"2024-05-06T07:08:09Z","maybe":null})"},
      {R"("2024-05-06T07:08:09.5Z")", R"({"at":"2024-05-06T07:08:09.500Z","maybe":null})"},
      {R"("2024-05-06T07:08:09.000001Z")", R"({"at":"2024-05-06T07:08:09.000001Z","maybe":null})"},
      {R"("2024-05-06T07:08:09.123456789-00:30")", R"({"at":"2024-05-06T07:38:09.123456789Z","maybe":null})"},
      {R"("2024-05-06T07:08:09.1234567891Z")", R"({"at":"2024-05-06T07:08:09.123456789Z","maybe":null})"},
      {R"("1969-12-31T23:59:59.75Z")", R"({"at":"1969-12-31T23:59:59.750Z","maybe":null})"},
      {"1715000000",
       "invalid type: integer `1715000000`, expected an RFC 3339 date and time at line 1 column 16"},
      {R"("2024-05-06")",
       "invalid value: string \"2024-05-06\", expected an RFC 3339 date and time at line 1 column 18"},
      {R"("2300-01-01T00:00:00Z")",
       "invalid value: string \"2300-01-01T00:00:00Z\", expected an RFC 3339 date and time at line 1 column "
       "28"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.in;
}

TEST(RestDate, ShownAsTheOtherDates) {
  // The cell shows day, month and two-digit year, and cuts the fraction off instead of rounding
  // 09.999999999 up to 10.
  EXPECT_EQ(descriptor::to_field(*DateTime::parse("2024-03-05T14:07:09.999999999Z"), "any"),
            "05-03-24 14:07:09");
}

TEST(InfoView, TheMessageAlone) {
  EXPECT_EQ(descriptor::headers<Info>(), std::vector<std::string>{"message"});
  EXPECT_EQ(descriptor::default_headers<Info>(), std::vector<std::string>{"message"});
  EXPECT_EQ(descriptor::header_name<Info>("message"), std::nullopt);
  const Info info{"quota exceeded"};
  // The part of the key after the dot does not change the cell, whereas another first part, as in
  // the last check, finds nothing.
  for (const char* key : {"message", "message.any"})
    EXPECT_EQ(descriptor::to_field(info, key), "quota exceeded");
  EXPECT_EQ(descriptor::to_field(info, "code"), "field not found");
}

}  // namespace
}  // namespace zembu_common::model::utils
