/*
 * Tables of inputs and expected outputs pin down how a body's charset is found and decoded, and
 * how bodies and headers are shown with their secrets masked. The charset tests follow one path in
 * three steps: the parameter is taken from a mime type, its label is resolved to an encoding name,
 * and bytes are decoded by that name. The tests of shown text cover raw bodies, header maps and
 * request bodies, which mask with the same six asterisks but differ in how they treat bytes that
 * are not UTF-8.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/utils/encoding.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::utils {
namespace {

// Parameter names match in any case, the first charset wins, and a quoted value loses its quotes
// and backslash escapes. An empty value counts as no charset, and so does a charset on a mime type
// that lacks its type or its subtype.
TEST(Charset, TakesTheCharsetParameterOfAMimeType) {
  struct Case {
    std::string content_type;
    std::optional<std::string> charset;
  };
  const Case cases[] = {
      {"application/json", std::nullopt},
      {"text/plain; charset=ISO-8859-1", "ISO-8859-1"},
      {"text/plain;charset=\"utf-16\";format=flowed", "utf-16"},
      {"text/plain; format=flowed; CHARSET=koi8-r", "koi8-r"},
      {"text/plain; charset=\"a\\\"b\"", "a\"b"},
      {"text/plain; charset=", std::nullopt},
      {"text/plain; charset=one; charset=two", "one"},
      {"  text/html ;  charset=latin1  ", "latin1"},
      {"text; charset=utf-8", std::nullopt},  // no subtype
      {"/plain; charset=utf-8", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encoding::charset_parameter(c.content_type), c.charset) << c.content_type;
}

// Labels are trimmed and matched in any case, and may resolve to an encoding of another name:
// latin1 and us-ascii both give windows-1252. An unknown label gives nullopt and not a default, so
// the fallback is left to the caller.
TEST(Charset, ResolvesLabelsAsTheWebDoes) {
  struct Case {
    std::string label;
    std::optional<std::string_view> encoding;
  };
  const Case cases[] = {
      {"utf-8", "utf-8"},
      {" UTF8\t", "utf-8"},
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"utf-16", "utf-16le"},
      {"sjis", "shift_jis"},
      {"gb2312", "gbk"},
      {"iso-2022-kr", "replacement"},
      {"koi8-ru", "koi8-u"},
      {"no-such-charset", std::nullopt},
      {"utf-8 x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(encoding::encoding_for_label(c.label), c.encoding) << c.label;
}

// Decoding has no error result: what cannot be decoded becomes U+FFFD, the bytes EF BF BD below. A
// byte order mark overrides the encoding passed in and is itself left out of the text.
TEST(Charset, DecodesBodiesWithoutEverFailing) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    // Cases with embedded zero bytes use the `s` suffix or an explicit length, since a plain
    // literal would end at the first zero. Literals are split after some escapes because a hex
    // escape would swallow a following letter such as b.
    std::string bytes;
    std::string_view encoding;
    std::string text;
  };
  const Case cases[] = {
      {"plain UTF-8", "caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
      {"invalid byte",
       "a\xFF"
       "b",
       "utf-8",
       "a\xEF\xBF\xBD"
       "b"},
      {"truncated sequence, then ASCII",
       "\xE2\x82"
       "x",
       "utf-8", "\xEF\xBF\xBDx"},
      {"surrogate encoded in UTF-8", "\xED\xA0\x80", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"latin1 label decodes as windows-1252", "\x80 caf\xE9", "windows-1252", "\xE2\x82\xAC caf\xC3\xA9"},
      {"unassigned windows-1252 byte", "\x81", "windows-1252", "\xC2\x81"},
      {"UTF-8 BOM is dropped", "\xEF\xBB\xBFok", "windows-1252", "ok"},
      {"UTF-16LE BOM wins over the label", "\xFF\xFEh\0i\0"s, "windows-1252", "hi"},
      {"UTF-16BE BOM", "\xFE\xFF\0h\xD8\x3D\xDE\x00"s, "utf-8", "h\xF0\x9F\x98\x80"},
      {"UTF-16 lone surrogate and odd byte",
       std::string("\x00\xD8"
                   "a",
                   3),
       "utf-16le", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"Shift_JIS", "\x82\xA0", "shift_jis", "\xE3\x81\x82"},
      {"Shift_JIS cut short", "a\x82", "shift_jis", "a\xEF\xBF\xBD"},
      {"KOI8-R", "\xC1", "koi8-r", "\xD0\xB0"},
      {"replacement", "anything", "replacement", "\xEF\xBF\xBD"},
      {"unknown name decodes as UTF-8", "ok\xFF", "bogus", "ok\xEF\xBF\xBD"},
      {"empty", "", "utf-16le", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(encoding::decode(c.bytes, c.encoding), c.text) << c.name;
}

// The layout around a masked value survives, spaces and broken JSON included. A whole object or a
// number gives way to the same quoted asterisks, and the brace inside the string of {"a": "}"}
// does not end the object early.
TEST(ShownBody, MasksSecretMembersWhereTheyStandAndCutsLongBodies) {
  struct Case {
    std::string body, shown;
  };
  const Case cases[] = {
      {R"({"message": "no", "access_token": "t", "n": 1})",
       R"({"message": "no", "access_token": "******", "n": 1})"},
      {R"([{"Password" : {"a": "}"}, "x": [1]}])", R"([{"Password" : "******", "x": [1]}])"},
      {R"({"apiKey": 12, "pub": "key"})", R"({"apiKey": "******", "pub": "key"})"},
      {R"({"token": "t", broken)", R"({"token": "******", broken)"},  // not JSON, masked all the same
      {"grant_type=password&password=p", "grant_type=password&password=******"},
      {"plain text", "plain text"},
      // Bytes that are not UTF-8 are written \xNN, the rest read and masked as any text.
      {"{\"access_token\": \"A1\", \"refresh_token\": \"R1\", \"expires_in\": \"\xff\"}",
       R"({"access_token": "******", "refresh_token": "******", "expires_in": "\xFF"})"},
      {"error=x&refresh_token=R1&password=P1\xfe", "error=x&refresh_token=******&password=******"},
      {"\xc3\xa9 \x80 \xe2\x82\x1b[2J \xc0\xaf \xed\xa0\x80 \xf0\x9f\x98\x80",
       "\xc3\xa9 \\x80 \\xE2\\x82\x1b[2J \\xC0\\xAF \\xED\\xA0\\x80 \xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(util::shown_body(c.body), c.shown) << c.body;
  // Cut at a character boundary: the two-byte "é" straddling the limit is left out whole.
  const std::string long_body = std::string(4095, 'a') + "\xC3\xA9" + "bc";
  // The body has 4095 + 2 + 2 = 4099 bytes; with 4095 shown, the note counts the 4 left out, in
  // bytes and not in characters.
  EXPECT_EQ(util::shown_body(long_body), std::string(4095, 'a') + "... (4 more bytes)");
}

// Names come out in lower case, and equal names gather where the first one stood: r2, given
// fourth, moves up beside r1.
TEST(HeaderMapWrapper, ShowsHeadersGroupedByNameWithSecretsMasked) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const ai::api::HeaderMapWrapper headers(Pairs{{"X-Request-Id", "r1"},
                                                {"Authorization", "Bearer t"},
                                                {"Accept", "a"},
                                                {"x-request-id", "r2"},
                                                {"X-Api-Key", "k"},
                                                {"X-Subject-Token", "s"},
                                                {"X-Note", "caf\xC3\xA9"}});
  EXPECT_EQ(headers.text(),
            "{ x-request-id: r1, x-request-id: r2, authorization: ******, accept: a, x-api-key: ******, "
            "x-subject-token: ******, x-note: <invalid utf8> }");
  // The raw string needs the delimiter x because the value itself holds a parenthesis followed by
  // a quote, which would end a plain raw string.
  EXPECT_EQ(ai::api::HeaderMapWrapper(Pairs{{"User-Agent", "zembu/1 (linux)"}}).debug(),
            R"x({"user-agent": "zembu/1 (linux)"})x");
  EXPECT_EQ(ai::api::HeaderMapWrapper(Pairs{}).text(), "{  }");
}

// Unlike `shown_body`, a JSON body is written anew here: members come out sorted and without
// spaces. A secret member is masked at any depth shown, even when its value is null, and a body
// that is not UTF-8 is replaced whole by a message.
TEST(RequestBody, ShowsTheBodyAsTheLogMay) {
  struct Case {
    std::optional<std::string> body;
    std::string shown;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {R"({"b":1,"clientSecret":{"x":1},"a":[{"refresh_token":null}],"authorization":"Bearer x"})",
       R"({"a":[{"refresh_token":"******"}],"authorization":"******","b":1,"clientSecret":"******"})"},
      {"not json", "not json"},
      {"\xFF\xFE", "<error decoding body as utf8>"},
  };
  for (const Case& c : cases) {
    ai::api::RequestWrapper wrapper;
    wrapper.request.body = c.body;
    EXPECT_EQ(wrapper.body_str(), c.shown);
  }
}

}  // namespace
}  // namespace zembu_common::utils
