/*
 * Checks the JSON mapping in both directions, comparing exact output text, exact error text with
 * its line and column, and the values read back. The first tests run on the fixture messages,
 * whose rules quote 64-bit integers, drop plain defaults and accept two spellings of a key. The
 * structs declared further down each carry a fields() table plus a few static flags, and the same
 * table drives writing and reading, so a mark such as always() or defaulted() shows up directly in
 * the expected text. Tests share no state; each builds its own values, many from a table of cases
 * walked by one loop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::testing {
namespace {

using fixture::Leaf;
using fixture::Sample;
namespace color = fixture::color;

// Returns the error text for input that must fail. Input that reads successfully gives "ok", so a
// row whose error disappears shows up as a plain text mismatch.
std::string read_error(std::string_view text) {
  auto r = json::from_json<Sample>(text);
  return r ? "ok" : r.error().text();
}

TEST(JsonWrite, KeysOrderAndOmission) {
  EXPECT_EQ(json::to_json(Sample{}).value(), "{}");
  EXPECT_EQ(json::to_json(Sample{}, json::Layout::Pretty).value(), "{}");
  // Optional values are written whenever set, defaults included; plain defaults are left out.
  EXPECT_EQ(json::to_json(Sample{.flag = false,
                                 .color = color::Color::UNKNOWN,
                                 .opt_u32 = 0,
                                 .opt_text = "",
                                 .opt_flag = false,
                                 .leaf = Leaf{}})
                .value(),
            R"({"optU32":0,"optText":"","optFlag":false,"leaf":{}})");
  // 64-bit integers are written as quoted strings and 32-bit ones as bare numbers, because many
  // JSON readers hold numbers as doubles and lose digits above 2^53. ~0ull is
  // 18446744073709551615, the largest u64.
  EXPECT_EQ(json::to_json(Sample{.i32 = -2,
                                 .u32 = 7,
                                 .i64 = 600,
                                 .u64 = ~0ull,
                                 .flag = true,
                                 .ratio = 0.25f,
                                 .type = "t\"\n",
                                 .color = color::Color::s3})
                .value(),
            R"({"i32":-2,"u32":7,"i64":"600","u64":"18446744073709551615","flag":true,"ratio":0.25,)"
            R"("type":"t\"\n","color":"s3"})");
  // A one-of is written under the key of the member it holds, here leafChoice, not under the name
  // of the group. A chosen member is written even when its message is empty, since the key alone
  // tells which one was chosen. The same goes for empty elements in a list: dropping them would
  // shift the others.
  EXPECT_EQ(json::to_json(Sample{.names = {"a", ""},
                                 .leaves = {Leaf{}},
                                 .labels = {{"k", "v"}},
                                 .leaf_map = {{"m", Leaf{"x", 1}}},
                                 .choice = fixture::sample::LeafChoice{}})
                .value(),
            R"({"names":["a",""],"leaves":[{}],"labels":{"k":"v"},"leafMap":{"m":{"text":"x","number":1}},)"
            R"("leafChoice":{}})");
}

// Floats are written with the few digits that identify the float, so 0.1f gives 0.1 and not
// 0.10000000149011612, its value as a double. Whole numbers keep a ".0", and 1e-5 is spelled out
// while 1.5e-7 takes an exponent.
TEST(JsonWrite, Floats) {
  struct Case {
    float in;
    const char* out;
  };
  // JSON has no literal for NaN or infinity, so both become null. The sign and kind are lost
  // there, although the reader does take the string "inf".
  const Case cases[] = {{1.0f, "1.0"},
                        {0.1f, "0.1"},
                        {-2.5f, "-2.5"},
                        {1e20f, "1e20"},
                        {1.5e-7f, "1.5e-7"},
                        {1e-5f, "0.00001"},
                        {123456.0f, "123456.0"},
                        {std::numeric_limits<float>::quiet_NaN(), "null"},
                        {std::numeric_limits<float>::infinity(), "null"}};
  // The std::string around the raw literal is needed: c.out is a char pointer, and two such
  // pointers cannot be joined with +.
  for (const auto& c : cases)
    EXPECT_EQ(json::to_json(Sample{.ratio = c.in}).value(), std::string(R"({"ratio":)") + c.out + "}")
        << c.in;
}

// Each level is indented by two spaces and a key is followed by a colon and one space. An empty
// message stays on one line as {} even in this layout.
TEST(JsonWrite, PrettyLayout) {
  EXPECT_EQ(
      json::to_json(Sample{.i32 = 1, .leaf = Leaf{}, .names = {"a", "b"}, .labels = {{"k", "v"}}},
                    json::Layout::Pretty)
          .value(),
      "{\n  \"i32\": 1,\n  \"leaf\": {},\n  \"names\": [\n    \"a\",\n    \"b\"\n  ],\n  \"labels\": {\n"
      "    \"k\": \"v\"\n  }\n}");
}

// append_json writes into the caller's string as it goes and does not roll back. With color 99 the
// key is already out when the value turns out to have no name, so the text ends after the colon
// and names is not reached. A caller must check the result before using the string.
TEST(JsonWrite, EnumerationOutsideItsTableStopsTheWrite) {
  std::string out;
  auto r = json::append_json(out, Sample{.i32 = 1, .color = color::Color{99}, .names = {"later"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Invalid variant 99");
  EXPECT_EQ(out, R"({"i32":1,"color":)");  // what was written before stays
  // An element of a repeated field is checked like a single value, and negative numbers are
  // reported with their sign. to_json hands back only the error, not the partial text.
  EXPECT_EQ(json::to_json(Sample{.colors = {color::Color{-1}}}).error().text(), "Invalid variant -1");
  EXPECT_EQ(json::to_json(ai::v1::Info{.code = ai::v1::code::Code{55}}).error().text(), "Invalid variant 55");
  EXPECT_EQ(json::to_json(ai::v1::Info{.code = ai::v1::code::Code::JOB_DONE, .message = "done"}).value(),
            R"({"code":"JOB_DONE","message":"done"})");
}

// Text that is not UTF-8 never makes invalid JSON: output shows U+FFFD for each byte that is not
// part of a character, and a request body refuses it, naming its place.
TEST(JsonWrite, TextsThatAreNotUtf8) {
  // The escape \xff ends at N because N is no hexadecimal digit. A letter from A to F right after
  // it would be taken into the escape and change the byte.
  const std::string bad = "DO\xffNE";
  struct Case {
    const char* what;
    Sample message;
    const char* shown;  // the output's JSON text
    const char* at;     // the place a request body names; empty: the body is written
  };
  // Places are built from field names, zero-based list indexes and map keys: the second element is
  // names[1], the text of a leaf in a list is leaves[1].text. When the key itself is broken, only
  // the map is named. The row with \x80\x80 shows two replacement characters, one for each stray
  // byte rather than one for the run.
  const Case cases[] = {
      {"plain field", Sample{.type = bad}, "{\"type\":\"DO\xef\xbf\xbdNE\"}", "type"},
      {"list element", Sample{.names = {"a", bad}}, "{\"names\":[\"a\",\"DO\xef\xbf\xbdNE\"]}", "names[1]"},
      {"nested in a list", Sample{.leaves = {Leaf{}, Leaf{"\xc3"}}},
       "{\"leaves\":[{},{\"text\":\"\xef\xbf\xbd\"}]}", "leaves[1].text"},
      {"map value", Sample{.labels = {{"k", "\x80\x80"}}},
       "{\"labels\":{\"k\":\"\xef\xbf\xbd\xef\xbf\xbd\"}}", "labels.k"},
      {"map key", Sample{.labels = {{"\xfe", "v"}}}, "{\"labels\":{\"\xef\xbf\xbd\":\"v\"}}", "labels"},
      {"characters of every length", Sample{.type = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8d"},
       "{\"type\":\"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\x8d\"}", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(json::to_json(k.message).value(), k.shown);
    // The two writers differ only in how they treat broken text: to_json replaces it and succeeds,
    // to_request_json refuses. For well-formed text both must give the same output, which the last
    // row checks.
    auto body = json::to_request_json(k.message);
    if (*k.at == '\0') {
      EXPECT_EQ(body.value(), k.shown);
      continue;
    }
    // ASSERT rather than EXPECT, because the next statement reads the error, which does not exist
    // when the body was written. It ends the whole test, not just this row.
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().text(), std::string("failed to encode JSON: ") + k.at +
                                       ": invalid string value: data is not UTF-8 encoded");
  }
}

// No control reaches a terminal through JSON output: C0 and C1 controls alike are escaped, and
// what reads the text back gets the same characters. Characters around them stay as they are.
TEST(JsonWrite, EveryControlIsEscaped) {
  struct Case {
    std::string text;
    std::string written;  // between the quotes
  };
  // C1 controls, U+0080 to U+009F, take two bytes in UTF-8, C2 80 to C2 9F. The lead byte alone
  // does not decide: U+00A0 is C2 A0 and must pass unchanged. The literal before 2J is split
  // because the compiler would otherwise read the 2 as a further digit of \x9b.
  const Case cases[] = {
      {"a\x1b[31mb\n\x01", R"(a\u001b[31mb\n\u0001)"},
      {"\xc2\x9b"
       "2J",
       R"(\u009b2J)"},
      {"x\xc2\x80y\xc2\x9f", R"(x\u0080y\u009f)"},
      {"\xc2\xa0\xc3\xa9\x7f", "\xc2\xa0\xc3\xa9\x7f"},  // U+00A0, é and DEL print as themselves
      {"\xc2\x9b\xff", "\\u009b\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string json = json::to_json(Sample{.type = c.text}).value();
    EXPECT_EQ(json, "{\"type\":\"" + c.written + "\"}");
    // A row whose output holds U+FFFD has lost its original byte, so it cannot read back to the
    // same text and skips that check.
    if (json.find("\xef\xbf\xbd") == std::string::npos) {
      EXPECT_EQ(json::from_json<Sample>(json).value().type, c.text);
    }
  }
}

// The reader takes more than the writer produces: integers as numbers or strings with an optional
// plus, enumerations by name or number, keys in camelCase or snake_case, null for an optional
// value, and unknown keys with nested content, which are skipped.
TEST(JsonRead, AcceptedForms) {
  auto s = json::from_json<Sample>(
               R"({"i32": -5, "u32": "+7", "i64": "-600", "u64": 18446744073709551615, "flag": true,
                   "ratio": "inf", "type": "\u00e9\ud83c\udf0d\n", "color": 1, "opt_u32": null, "optText": "",
                   "leaf": {"text": "t", "unknown": [1, {"deep": null}]}, "names": ["a"], "leaves": [{}],
                   "colors": ["s3", 3], "labels": {"k": "1", "k": "2"}, "leaf_map": {"m": {"number": "4"}},
                   "password": "p", "leafChoice": {"number": 1}, "extra": {"nested": [true]}})")
               .value();
  EXPECT_EQ(s.i32, -5);
  EXPECT_EQ(s.u32, 7u);
  EXPECT_EQ(s.i64, -600);
  EXPECT_EQ(s.u64, ~0ull);
  EXPECT_TRUE(std::isinf(s.ratio));
  EXPECT_EQ(s.type, "é🌍\n");
  EXPECT_EQ(s.color, color::Color::DARK_RED);
  // An optional value keeps two states apart: null reads as not set, while the empty string on the
  // next line reads as set.
  EXPECT_FALSE(s.opt_u32.has_value());
  EXPECT_EQ(s.opt_text, "");
  EXPECT_EQ(s.leaf, (Leaf{"t", 0}));
  EXPECT_EQ(s.colors, (std::vector<color::Color>{color::Color::s3, color::Color::MoveToTrash}));
  // A repeated key inside a map replaces the earlier entry, unlike a repeated field of a message,
  // which is an error.
  EXPECT_EQ(s.labels.at("k"), "2");
  EXPECT_EQ(s.leaf_map.at("m").number, 4);
  EXPECT_EQ(s.choice, (fixture::sample::Choice{fixture::sample::LeafChoice{Leaf{"", 1}}}));
  // A null optional value can be given again; the later value stands.
  EXPECT_EQ(json::from_json<Sample>(R"({"leaf": null, "leaf": {}})")->leaf, Leaf{});
  // A null member leaves the one-of unset, so a later member can still fill it. Two members that
  // both carry a value are refused as a duplicate field, even though their keys differ.
  EXPECT_EQ(json::from_json<Sample>(R"({"text_choice": null, "textChoice": "x"})")->choice,
            (fixture::sample::Choice{fixture::sample::Text{"x"}}));
  EXPECT_EQ(json::from_json<Sample>("{}").value(), Sample{});
}

// Lines count from 1 and the column is the last byte the reader had reached. In {"type": 5} the 5
// is byte 10, hence column 10. A list or object of the wrong type is reported before its bracket
// is taken, so a top-level [] gives column 0.
TEST(JsonRead, ErrorTextsAndPlaces) {
  struct Case {
    const char* in;
    const char* text;
  };
  // Integers fail in two ways. A bare number that is fractional, null or out of range gets the
  // "did not match" text, while a quoted one gets the string parser's own message. The limits are
  // tried one step outside: 4294967296 is 2^32 for u32, 2147483648 is 2^31 for i32. A duplicate is
  // reported at the closing quote of the second key, before its value is read.
  const Case cases[] = {
      // keys
      {R"({"i32": 1, "i32": 2})", "duplicate field `i32` at line 1 column 16"},
      {R"({"opt_text": "a", "optText": "b"})", "duplicate field `optText` at line 1 column 27"},
      {R"({"textChoice": "a", "leafChoice": {}})", "duplicate field `leafChoice` at line 1 column 32"},
      // strings and booleans
      {R"({"type": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"type": null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"type": ["a"]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"flag": "true"})", "invalid type: string \"true\", expected a boolean at line 1 column 15"},
      // integers
      {R"({"i32": 42.0})", "data did not match any variant of untagged enum Content at line 1 column 12"},
      {R"({"i32": null})", "data did not match any variant of untagged enum Content at line 1 column 12"},
      {R"({"i32": "42.0"})", "invalid digit found in string at line 1 column 14"},
      {R"({"i32": " 42"})", "invalid digit found in string at line 1 column 13"},
      {R"({"i32": ""})", "cannot parse integer from empty string at line 1 column 10"},
      {R"({"u32": -1})", "data did not match any variant of untagged enum Content at line 1 column 10"},
      {R"({"u32": "-1"})", "invalid digit found in string at line 1 column 12"},
      {R"({"u32": 4294967296})",
       "data did not match any variant of untagged enum Content at line 1 column 18"},
      {R"({"i32": "2147483648"})", "number too large to fit in target type at line 1 column 20"},
      {R"({"i32": "-2147483649"})", "number too small to fit in target type at line 1 column 21"},
      {R"({"ratio": "1.5x"})", "invalid float literal at line 1 column 16"},
      // enumerations
      {R"({"color": "dark_red"})",
       "unknown variant `dark_red`, expected one of `UNKNOWN`, `DARK_RED`, `s3`, `MoveToTrash` at line 1 "
       "column 20"},
      {R"({"color": "1"})",
       "unknown variant `1`, expected one of `UNKNOWN`, `DARK_RED`, `s3`, `MoveToTrash` at line 1 column 13"},
      {R"({"color": 99})",
       R"(invalid value: integer `99`, expected expected one of: ["UNKNOWN", "DARK_RED", "s3", "MoveToTrash"] at line 1 column 12)"},
      {R"({"color": -1})",
       R"(invalid value: integer `-1`, expected expected one of: ["UNKNOWN", "DARK_RED", "s3", "MoveToTrash"] at line 1 column 12)"},
      {R"({"color": 1.5})",
       R"(invalid type: floating point `1.5`, expected expected one of: ["UNKNOWN", "DARK_RED", "s3", "MoveToTrash"] at line 1 column 13)"},
      {R"({"color": null})",
       R"(invalid type: null, expected expected one of: ["UNKNOWN", "DARK_RED", "s3", "MoveToTrash"] at line 1 column 14)"},
      // containers and messages
      {R"({"names": null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"names": [1]})", "invalid type: integer `1`, expected a string at line 1 column 12"},
      {R"({"labels": []})", "invalid type: sequence, expected a map at line 1 column 11"},
      {R"({"leaf_map": {"m": null}})", "invalid type: null, expected struct ai.v1.Leaf at line 1 column 23"},
      {R"({"leaf": []})", "invalid type: sequence, expected struct ai.v1.Leaf at line 1 column 9"},
      {"[]", "invalid type: sequence, expected struct ai.v1.Sample at line 1 column 0"},
      {"\n\n  {\"type\": 1}", "invalid type: integer `1`, expected a string at line 3 column 12"},
      // syntax
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"i32": 1,})", "trailing comma at line 1 column 11"},
      {R"({"i32" 1})", "expected `:` at line 1 column 8"},
      {R"({"i32": 1 "u32": 2})", "expected `,` or `}` at line 1 column 11"},
      {R"({i32: 1})", "key must be a string at line 1 column 2"},
      {R"({"i32": 1} x)", "trailing characters at line 1 column 12"},
      {R"({"x": tru})", "expected ident at line 1 column 10"},
      {R"({"x": 01})", "invalid number at line 1 column 8"},
      {R"({"x": 1e400})", "number out of range at line 1 column 11"},
      {"{\"type\": \"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
      {R"({"type": "\q"})", "invalid escape at line 1 column 12"},
      {R"({"type": "\ud800"})", "lone leading surrogate in hex escape at line 1 column 16"},
      {R"({"x": [1 2]})", "expected `,` or `]` at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.in), c.text) << c.in;
}

// The opening {"x": takes 6 columns, so column 133 is the 127th bracket. With the object around
// it, that is the 128th open level, and that one is refused.
TEST(JsonRead, NestingLimit) {
  std::string deep = R"({"x": )" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(read_error(deep), "recursion limit exceeded at line 1 column 133");
}

// parse_integer knows nothing of positions; it returns the bare message, and the place is added
// when a document is read. A lone sign counts as an invalid digit, whereas an empty string has its
// own message.
TEST(JsonRead, IntegerStringParser) {
  EXPECT_EQ(json::parse_integer<std::uint32_t>("+7"), 7u);
  EXPECT_EQ(json::parse_integer<std::uint32_t>("+"),
            std::unexpected(std::string("invalid digit found in string")));
  // The smallest i64 must parse although its digits without the sign, 9223372036854775808, exceed
  // the largest i64. Parsing first and negating afterwards would overflow.
  EXPECT_EQ(json::parse_integer<std::int64_t>("-9223372036854775808"),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(json::parse_integer<std::uint64_t>("18446744073709551616"),
            std::unexpected(std::string("number too large to fit in target type")));
  // One sign at most, and a minus only where the type has one.
  EXPECT_EQ(json::parse_integer<std::uint64_t>("+18446744073709551615"), ~0ull);
  EXPECT_EQ(json::parse_integer<std::int32_t>("-2147483649"),
            std::unexpected(std::string("number too small to fit in target type")));
  for (const char* bad : {"-", "+-5", "-+5", "--5"})
    EXPECT_EQ(json::parse_integer<std::int32_t>(bad),
              std::unexpected(std::string("invalid digit found in string")))
        << bad;
  // For an unsigned type the minus is itself an invalid digit, so the answer is not "too small".
  EXPECT_EQ(json::parse_integer<std::uint32_t>("-5"),
            std::unexpected(std::string("invalid digit found in string")));
}

// The message is fixed, not random. Its values are ones a careless mapping would lose: an optional
// 0, an empty leaf and an empty chosen text must come back as set, 1 << 63 does not fit a signed
// integer, and one map key is the empty string.
TEST(JsonRoundTrip, RandomShapesReadBackEqual) {
  Sample s{.i32 = -7,
           .u64 = 1ull << 63,
           .ratio = 1e-30f,
           .type = "héllo 🌍 \"q\" \\ \x01",
           .color = color::Color::MoveToTrash,
           .opt_u32 = 0,
           .leaf = Leaf{},
           .names = {"", "a"},
           .colors = {color::Color::s3},
           .labels = {{"x", "y"}, {"", ""}},
           .leaf_map = {{"k", Leaf{"v", -1}}},
           .password = "p",
           .choice = fixture::sample::Text{""}};
  for (auto layout : {json::Layout::Compact, json::Layout::Pretty})
    EXPECT_EQ(json::from_json<Sample>(json::to_json(s, layout).value()).value(), s);
}

namespace shown {
using Text = OneOfMember<"text", 1, std::string>;
}  // namespace shown

/// A one-of whose tag comes before the plain fields', and rows written whatever they hold.
struct Shown {
  std::optional<std::variant<shown::Text>> choice;
  std::string name;
  std::optional<std::string> note;
  std::optional<Leaf> leaf;

  static constexpr std::string_view type_name = "Shown";
  // The one-of stands first here, and its member has the lowest number, yet JSON writes it after
  // the plain fields. always() keeps a row in the output while it holds its default or nothing;
  // leaf lacks it and so disappears when unset.
  static constexpr auto fields() {
    return field_list(oneof<&Shown::choice>("choice").always(), field<&Shown::name>(2, "name").always(),
                      field<&Shown::note>(3, "note").always(), field<&Shown::leaf>(4, "leaf"));
  }
  bool operator==(const Shown&) const = default;
};

TEST(JsonWrite, GroupsAfterPlainFieldsAndAlwaysWrittenRows) {
  // An unset one-of marked always() is written as null under the group's name, choice. Once a
  // member is chosen, its own key, text, appears instead. Reading must accept both forms, which
  // the loop below checks.
  EXPECT_EQ(json::to_json(Shown{}).value(), R"({"name":"","note":null,"choice":null})");
  EXPECT_EQ(yaml::to_yaml(Shown{}).value(), "name: ''\nnote: null\nchoice: null\n");
  const Shown full{.choice = shown::Text{"x"}, .name = "n", .note = "", .leaf = Leaf{}};
  EXPECT_EQ(json::to_json(full).value(), R"({"name":"n","note":"","leaf":{},"text":"x"})");
  for (const Shown& s : {Shown{}, full})
    EXPECT_EQ(json::from_json<Shown>(json::to_json(s).value()).value(), s);
}

namespace plain {

/// A value type with a JSON form of its own: the text behind a "#".
struct Code {
  std::string text;
  bool operator==(const Code&) const = default;
};
// This and json_read stand in the namespace of Code so that the mapping templates find them
// through argument-dependent lookup. Moved elsewhere, they would no longer be picked up.
void json_write(json::Emitter& e, const Code& code) {
  e.string("#" + code.text);
}
bool json_read(json::Reader& r, Code& code) {
  // The kind is checked before reading so that a wrong type is reported in this type's own words,
  // as in "invalid type: integer `5`, expected a code".
  if (r.peek() != json::Reader::Kind::String) return json::invalid_type(r, "a code");
  if (!r.read_string(code.text)) return false;
  // The string has been consumed by now, so the error points at its closing quote: column 12 for
  // {"code": "x"}. On this path code.text keeps the rejected text, and callers must go by the
  // result.
  if (!code.text.starts_with('#')) return r.fail("not a code");
  // Takes off the mark that json_write adds, so "#a" becomes "a". A lone "#" is accepted and gives
  // an empty text.
  code.text.erase(0, 1);
  return true;
}

struct Inner {
  std::uint16_t port = 0;
  static constexpr std::string_view type_name = "Inner";
  static constexpr std::string_view package = "";
  // Selects the plain rules: defaults are written, integers of every width are bare numbers,
  // quoted numbers are refused, and a field that is neither optional nor marked must be present.
  static constexpr bool plain_json = true;
  static constexpr auto fields() { return field_list(field<&Inner::port>(0, "port")); }
  bool operator==(const Inner&) const = default;
};

/// A record outside the protocol that follows plain JSON.
struct Record {
  std::uint64_t size = 0;
  std::vector<std::int64_t> sizes;
  std::optional<std::uint32_t> limit;
  std::optional<Code> code;
  Inner inner;
  static constexpr std::string_view type_name = "Record";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  // The order of this list is the order of the output and also the meaning of each position in the
  // array form, so moving a row changes both. The number 0 is shared by all rows and does not tell
  // them apart.
  static constexpr auto fields() {
    return field_list(field<&Record::size>(0, "size"), field<&Record::sizes>(0, "sizes"),
                      field<&Record::limit>(0, "limit").always(), field<&Record::code>(0, "code"),
                      field<&Record::inner>(0, "inner"));
  }
  bool operator==(const Record&) const = default;
};

/// A REST record: absent optional values written as null, a list that may be absent on reading,
/// and a list left out of the output while it is empty.
struct Spec {
  std::optional<std::string> name;
  std::vector<std::string> labels;
  std::vector<std::string> keys;
  bool flag = false;
  static constexpr std::string_view type_name = "Spec";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  // Makes an unset optional value appear as null without always(). Record lacks this flag, so its
  // unset code is left out while limit, marked always(), is null.
  static constexpr bool json_nulls = true;
  // defaulted() acts on reading and omit_empty() on writing. keys needs both: an empty list is
  // left out, and without defaulted() the text just written would fail to read with a missing
  // field. flag has no mark and stays required.
  static constexpr auto fields() {
    return field_list(field<&Spec::name>(0, "name"), field<&Spec::labels>(0, "labels").defaulted(),
                      field<&Spec::keys>(0, "keys").defaulted().omit_empty(), field<&Spec::flag>(0, "flag"));
  }
  bool operator==(const Spec&) const = default;
};

/// A catalogue entry read leniently: every key may be absent, and so may the tail of its array form.
struct Entry {
  std::string id;
  std::uint32_t max = 0;
  std::vector<std::string> tags;
  static constexpr std::string_view type_name = "Entry";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  // Lets keys be absent without marking each field, and lets the array form stop early: ["a"] sets
  // id and leaves max and tags at their defaults.
  static constexpr bool json_lenient = true;
  static constexpr auto fields() {
    return field_list(field<&Entry::id>(0, "id"), field<&Entry::max>(0, "max"),
                      field<&Entry::tags>(0, "tags"));
  }
  bool operator==(const Entry&) const = default;
};

}  // namespace plain

TEST(JsonPlainRecord, NullsDefaultsOmissionsAndLenientRecords) {
  EXPECT_EQ(json::to_json(plain::Spec{}).value(), R"({"name":null,"labels":[],"flag":false})");
  EXPECT_EQ(yaml::to_yaml(plain::Spec{}).value(), "name: null\nlabels: []\nflag: false\n");
  EXPECT_EQ(json::to_json(plain::Spec{.name = "", .keys = {"k"}}).value(),
            R"({"name":"","labels":[],"keys":["k"],"flag":false})");
  // name may be missing because it is optional, labels and keys because they are defaulted.
  EXPECT_EQ(json::from_json<plain::Spec>(R"({"flag": true})").value(), plain::Spec{.flag = true});
  EXPECT_EQ(json::from_json<plain::Entry>("{}").value(), plain::Entry{});
  EXPECT_EQ(json::from_json<plain::Entry>(R"(["a"])").value(), plain::Entry{.id = "a"});
  EXPECT_EQ(json::from_json<plain::Entry>("[]").value(), plain::Entry{});

  struct Case {
    const char* in;
    const char* text;
  };
  // A missing field is noticed only at the closing brace, hence column 14 for {"labels": []}.
  // defaulted() allows absence but not null. In these records a null counts as given, so a second
  // name is a duplicate, unlike in Sample.
  const Case spec_cases[] = {
      {R"({"labels": []})",
       "missing field `flag` at line 1 column 14"},  // only the marked ones may be absent
      {R"({"flag": true, "labels": null})", "invalid type: null, expected a sequence at line 1 column 29"},
      {R"({"flag": true, "keys": [], "keys": []})", "duplicate field `keys` at line 1 column 33"},
      {R"({"flag": true, "name": null, "name": "x"})", "duplicate field `name` at line 1 column 35"},
  };
  for (const auto& c : spec_cases) {
    auto r = json::from_json<plain::Spec>(c.in);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.text) << c.in;
  }
  // Lenient reading forgives what is absent, not what is wrong: null is still no string, and an
  // array may be shorter than the field list but not longer.
  const Case entry_cases[] = {
      {R"({"id": null})",
       "invalid type: null, expected a string at line 1 column 11"},  // defaults, not nulls
      {R"(["a", 1, [], 2])", "trailing characters at line 1 column 14"},
  };
  for (const auto& c : entry_cases) {
    auto r = json::from_json<plain::Entry>(c.in);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.text) << c.in;
  }
}

TEST(JsonPlainRecord, WrittenWholeAndReadStrictly) {
  EXPECT_EQ(json::to_json(plain::Record{}).value(),
            R"({"size":0,"sizes":[],"limit":null,"inner":{"port":0}})");
  const plain::Record full{.size = ~0ull, .sizes = {-1}, .limit = 5, .code = plain::Code{"a"}, .inner = {80}};
  const std::string text =
      R"({"size":18446744073709551615,"sizes":[-1],"limit":5,"code":"#a","inner":{"port":80}})";
  EXPECT_EQ(json::to_json(full).value(), text);
  EXPECT_EQ(json::from_json<plain::Record>(text).value(), full);
  // The array form applies at each level, so [80] stands for the inner record as well.
  EXPECT_EQ(json::from_json<plain::Record>(R"([18446744073709551615, [-1], 5, "#a", [80]])").value(), full);
  EXPECT_EQ(json::from_json<plain::Record>(R"({"size": 0, "sizes": [], "inner": {"port": 0}})").value(),
            plain::Record{});

  struct Case {
    const char* in;
    const char* text;
  };
  // A bad value is reported as soon as it is met, so {"size": "1"} names the type although other
  // fields are missing too. A missing port is reported at the inner brace, column 36. Arrays must
  // match the five fields exactly: [1] is an invalid length, a sixth element is trailing
  // characters, and null is fine at the two optional positions.
  const Case cases[] = {
      {R"({"sizes": [], "inner": {"port": 1}})", "missing field `size` at line 1 column 35"},
      {R"({"size": 1, "sizes": [], "inner": {}})", "missing field `port` at line 1 column 36"},
      {R"({"size": "1"})", "invalid type: string \"1\", expected u64 at line 1 column 12"},
      {R"({"size": 1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 12"},
      {R"({"size": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"sizes": [1, "2"]})", "invalid type: string \"2\", expected i64 at line 1 column 17"},
      {R"({"limit": 4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 20"},
      {R"({"inner": {"port": 65536}})", "invalid value: integer `65536`, expected u16 at line 1 column 24"},
      {R"({"code": 5})", "invalid type: integer `5`, expected a code at line 1 column 10"},
      {R"({"code": "x"})", "not a code at line 1 column 12"},
      {R"({"code": )", "EOF while parsing a value at line 1 column 9"},
      {"[1]", "invalid length 1, expected struct Record with 5 elements at line 1 column 3"},
      {R"([1, [], null, null, [1], 2])", "trailing characters at line 1 column 26"},
      {"5", "invalid type: integer `5`, expected struct Record at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = json::from_json<plain::Record>(c.in);
    EXPECT_EQ(r ? "ok" : r.error().text(), c.text) << c.in;
  }
}

}  // namespace
}  // namespace zembu_grpc::testing
