// Entity tags: parsing the texts stores give, equality, the text, debug and JSON forms, and the
// tags built from part digests, checked against digests computed with md5sum.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/model/e_tag.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::model::e_tag {
namespace {

ETag md5(std::string digest) {
  return {ETag::Md5{std::move(digest)}};
}
ETag multipart(std::string digest, std::string count) {
  return {ETag::Multipart{std::move(digest), std::move(count)}};
}

TEST(ETag, ParsesTheTextsStoresGive) {
  struct Case {
    std::string in;
    ETag tag;
  };
  const Case cases[] = {
      {"\"9b2cf535f27731c974343645a3985328\"", md5("9b2cf535f27731c974343645a3985328")},
      {"9b2cf535f27731c974343645a3985328", md5("9b2cf535f27731c974343645a3985328")},
      {"W/\"9b2c\"", md5("9b2c")},
      // No character between the quotes: no quoted part, the text stays whole.
      {"\"\"", md5("\"\"")},
      {"\"abc-2\"", multipart("abc", "2")},
      {"a-b-12", multipart("a-b", "12")},
      {"abc-", md5("abc-")},
      {"-5", md5("-5")},
      {"abc-1x", md5("abc-1x")},
      // The opening quote is the last one that leaves a character inside.
      {"\"a\"b\"", md5("b")},
      {"x\"\"\"", md5("\"")},
      {"\"abc", md5("\"abc")},
      // A line feed anywhere: no pattern matches, the whole text is kept.
      {"\"ab\nc\"", md5("\"ab\nc\"")},
      {"abc-1\n", md5("abc-1\n")},
      {"ab\nc-2", md5("ab\nc-2")},
      // Decimal digits of any script count.
      {"abc-\u0661\u0662", multipart("abc", "\u0661\u0662")},
      {"abc-\U0001D7D9", multipart("abc", "\U0001D7D9")},
      // Other numerals are no decimal digits.
      {"abc-\u2162", md5("abc-\u2162")},
      {"abc-\u00b2", md5("abc-\u00b2")},
  };
  for (const auto& c : cases) EXPECT_EQ(ETag::from(c.in), c.tag) << c.in;
}

TEST(ETag, EqualOnlyForTheSameKindAndTheSameBytes) {
  EXPECT_EQ(ETag::from("\"abc\""), ETag::from("abc"));
  EXPECT_NE(ETag::from("abc"), ETag::from("ABC"));
  EXPECT_NE(ETag::from("abc-2"), ETag::from("abc-02"));
  EXPECT_NE(md5("abc-2"), multipart("abc", "2"));
  EXPECT_NE(md5(""), multipart("", ""));
}

TEST(ETag, TextDebugAndJsonForms) {
  const ETag parts = ETag::from("\"abc-2\"");
  EXPECT_EQ(parts.text(), "abc-2");
  EXPECT_EQ(parts.debug(), "Multipart(\"abc\", \"2\")");
  EXPECT_EQ(ETag::from("a\"b\\c").debug(), "Md5(\"a\\\"b\\\\c\")");

  struct Case {
    ETag tag;
    std::string json;
  };
  const Case cases[] = {{parts, "\"abc-2\""}, {md5("9b2c"), "\"9b2c\""}, {md5("\"\""), R"("\"\"")"}};
  for (const auto& c : cases) {
    EXPECT_EQ(zembu_grpc::json::to_json(c.tag).value(), c.json);
    EXPECT_EQ(zembu_grpc::json::from_json<ETag>(c.json).value(), c.tag) << c.json;
  }
  EXPECT_EQ(zembu_grpc::json::from_json<ETag>("5").error().text(),
            "invalid type: integer `5`, expected a string at line 1 column 1");
}

TEST(ETag, BuiltFromPartDigests) {
  // Expected tags: md5sum of the digests' bytes (printf <digests> | xxd -r -p | md5sum) or of their
  // texts (printf <digests> | md5sum).
  const std::vector<std::string> hello_world = {"f814893777bcc2295fff05f00e508da6",   // "hello "
                                                "7d793037a0760186574b0282f2f435e7"};  // "world"
  struct Case {
    std::vector<std::string> digests;
    bool multipart;
    ETag tag;
  };
  const Case cases[] = {
      {{}, false, md5("d41d8cd98f00b204e9800998ecf8427e")},
      {{}, true, multipart("d41d8cd98f00b204e9800998ecf8427e", "0")},
      {hello_world, true, multipart("e09e4fd6265b36115fe3db32df945d84", "2")},
      {hello_world, false, md5("a9241ba5acd28b215123d94a556f0dcc")},
      // Hexadecimal digits in either case are the same bytes; as texts they differ.
      {{"AB"}, true, multipart("2408ad11f9eb830da749e2a36a29eff7", "1")},
      {{"ab"}, true, multipart("2408ad11f9eb830da749e2a36a29eff7", "1")},
      {{"AB"}, false, md5("b86fc6b051f63d73de262d4c34e3a0a9")},
      {{"ab"}, false, md5("187ef4436122d1cc2f40dc2b92f0eba0")},
      // Without the flag nothing is decoded, so nothing can fail.
      {{"xyz"}, false, md5("d16fb36f0911f878998c136191af705e")},
  };
  for (const auto& c : cases) EXPECT_EQ(ETag::from_multiple(c.digests, c.multipart).value(), c.tag);
}

TEST(ETag, PartDigestsThatAreNotHexadecimal) {
  struct Case {
    std::vector<std::string> digests;
    std::string error;
  };
  const Case cases[] = {
      {{"abc"}, "odd number of hexadecimal digits"},
      {{"ab", "0g"}, "invalid hexadecimal character 'g' at index 1"},
      {{"\xc3\xa9"
        "a"},
       "odd number of hexadecimal digits"},
      {{"a\xc3\xa9"
        "a"},
       "invalid hexadecimal character '\xc3\xa9' at index 1"},
      {{" 1"}, "invalid hexadecimal character ' ' at index 0"},
  };
  for (const auto& c : cases) {
    auto tag = ETag::from_multiple(c.digests, true);
    ASSERT_FALSE(tag) << c.digests.back();
    EXPECT_EQ(tag.error().text(), c.error);
  }
}

}  // namespace
}  // namespace zembu_common::model::e_tag
