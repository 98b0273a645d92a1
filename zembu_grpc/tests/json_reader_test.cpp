// The reader's fast paths: strings scanned by blocks of bytes (UTF-8 checked only past ASCII), and
// keys matched as written against the key most likely to come next.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/reader.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::testing {
namespace {

using fixture::Leaf;
using fixture::Sample;

/// What each way of reading a string makes of `body` (the text between the quotes; `closed` false
/// ends the input there): as a value, a value seen through, a key, a key seen through and a value
/// skipped, each with and without blanks after the string (so at the end of the input and far from
/// it). Every way must give the same: the value ("skipped" for a skipped one), or the error's text.
/// Values are read after "[", keys after "{", so that an error has the same place in all of them.
std::string read_every_way(std::string_view body, bool closed = true) {
  std::vector<std::string> outcomes;
  for (const std::string& blanks : {std::string(), std::string(40, ' ')}) {
    const std::string quoted = "\"" + std::string(body) + (closed ? "\"" + blanks : "");
    auto value = [&](auto read) {
      const std::string text = "[" + quoted + (closed ? "]" : "");
      json::Reader r(text);
      bool more = false;
      std::string out;
      if (!r.begin_array() || !r.next_element(more) || !read(r, out)) return r.error().text();
      return out;
    };
    auto key = [&](auto read) {
      const std::string text = "{" + quoted + (closed ? ": 0}" : "");
      json::Reader r(text);
      bool more = false;
      std::string out;
      if (!r.begin_object() || !read(r, more, out)) return r.error().text();
      return out;
    };
    outcomes.push_back(value([](json::Reader& r, std::string& out) { return r.read_string(out); }));
    outcomes.push_back(value([](json::Reader& r, std::string& out) {
      std::string_view seen;
      if (!r.read_string_view(seen)) return false;
      out = seen;
      return true;
    }));
    outcomes.push_back(
        key([](json::Reader& r, bool& more, std::string& out) { return r.next_key(out, more); }));
    outcomes.push_back(key([](json::Reader& r, bool& more, std::string& out) {
      std::string_view seen;
      if (!r.next_key(seen, more)) return false;
      out = seen;
      return true;
    }));
    const bool read = outcomes.back().find(" at line ") == std::string::npos;
    const std::string skipped = value([](json::Reader& r, std::string& out) {
      out = "skipped";
      return r.skip_value();
    });
    outcomes.push_back(skipped == "skipped" && read ? outcomes.front() : skipped);
  }
  for (const auto& outcome : outcomes)
    if (outcome != outcomes.front()) return "the ways disagree: " + outcomes.front() + " / " + outcome;
  return outcomes.front();
}

std::string filler(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

std::string error_at(std::string_view message, std::size_t column) {
  return std::string(message) + " at line 1 column " + std::to_string(column);
}

constexpr std::string_view kInvalidUtf8 = "invalid unicode code point";
constexpr std::string_view kControl = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kEof = "EOF while parsing a string";

// Every special piece at every place of strings up to three blocks long: before, across and after
// each 16-byte boundary, and in the last bytes of the input, which are read one by one.
TEST(JsonReaderStrings, EveryPieceAtEveryPlace) {
  struct Piece {
    std::string written;  // as it stands in the JSON text
    std::string read;     // what it reads as
  };
  // Escapes, text outside ASCII as escapes and as it is, and DEL (no control character in JSON).
  const Piece accepted[] = {
      {"\\n", "\n"},           {"\\\"", "\""}, {"\\\\", "\\"}, {"\\u00e9", "é"},
      {"\\ud83d\\ude80", "🚀"}, {"é", "é"},     {"🚀", "🚀"},     {"\x7f", "\x7f"},
  };
  const std::string refused_utf8[] = {
      "\xff",              // never in UTF-8
      "\x80",              // a continuation byte alone
      "\xc3",              // a lead byte cut short (ASCII follows)
      "\xc0\xaf",          // an overlong form
      "\xed\xa0\x80",      // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
  };
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      const std::string before = filler(at), after = filler(size - at);
      for (const auto& piece : accepted)
        EXPECT_EQ(read_every_way(before + piece.written + after), before + piece.read + after)
            << piece.written << " at " << at << " of " << size;
      for (const auto& bad : refused_utf8) {
        // The run is refused where it ends: at the closing quote, or at the next backslash ("[" and
        // the opening quote come before the body).
        const std::string body = before + bad + after;
        EXPECT_EQ(read_every_way(body), error_at(kInvalidUtf8, 2 + body.size())) << at << " of " << size;
        EXPECT_EQ(read_every_way(body + "\\n"), error_at(kInvalidUtf8, 2 + body.size()))
            << at << " of " << size;
        // Valid text before the escape does not excuse a bad byte after it.
        EXPECT_EQ(read_every_way("é\\n" + body), error_at(kInvalidUtf8, 2 + 4 + body.size()))
            << at << " of " << size;
        // A string cut short is reported as such before its text is checked.
        EXPECT_EQ(read_every_way(body, false), error_at(kEof, 2 + body.size())) << at << " of " << size;
      }
      for (char control : {'\0', '\x01', '\t', '\x1f'})
        EXPECT_EQ(read_every_way(before + control + after), error_at(kControl, 2 + at + 1))
            << int(control) << " at " << at << " of " << size;
    }
    EXPECT_EQ(read_every_way(filler(size), false), error_at(kEof, 2 + size));
    EXPECT_EQ(read_every_way(filler(size) + "\\", false), error_at(kEof, 2 + size + 1));
    EXPECT_EQ(read_every_way(filler(size) + "\\u00", false), error_at(kEof, 2 + size + 4));
  }
}

// The key most likely to come next (the one after the last key read, in table order) is compared
// as written; anything that only looks like it must still be read and matched as text.
TEST(JsonReaderKeys, LikelyKeysAndLookAlikes) {
  struct Case {
    const char* in;
    Sample want;
  };
  // "names" is the likely key after "leaf".
  const Case cases[] = {
      {R"({"leaf": {}, "names": ["a"]})", {.leaf = Leaf{}, .names = {"a"}}},
      {R"({"leaf": {}, "nam\u0065s": ["a"]})", {.leaf = Leaf{}, .names = {"a"}}},  // an escape
      {R"({"leaf": {}, "name": ["a"]})", {.leaf = Leaf{}}},                        // a prefix
      {R"({"leaf": {}, "namesx": ["a"]})", {.leaf = Leaf{}}},                      // longer
      {R"({"leaf": {}, "names\u0078": ["a"]})", {.leaf = Leaf{}}},                 // longer, escaped
      {R"({"leaf": {}, "Names": ["a"]})", {.leaf = Leaf{}}},
      {R"({"leaf"  :  {}  ,  "names"  :  ["a"]})", {.leaf = Leaf{}, .names = {"a"}}},
      // Out of table order, in both spellings, and one-of members.
      {R"({"names": ["a"], "leaf": {}, "opt_text": "t", "i32": 1, "textChoice": "c"})",
       {.i32 = 1, .opt_text = "t", .leaf = Leaf{}, .names = {"a"}, .choice = fixture::sample::Text{"c"}}},
      {R"({"leaf_choice": {}, "optText": "t", "opt_u32": 2, "u32": 3})",
       {.u32 = 3, .opt_u32 = 2, .opt_text = "t", .choice = fixture::sample::LeafChoice{}}},
  };
  for (const auto& c : cases) {
    auto read = json::from_json<Sample>(c.in);
    ASSERT_TRUE(read.has_value()) << c.in << ": " << read.error().text();
    EXPECT_EQ(*read, c.want) << c.in;
  }
  // Keys cut short where the likely key would end.
  EXPECT_EQ(json::from_json<Sample>(R"({"i32)").error().text(), error_at(kEof, 5));
  EXPECT_EQ(json::from_json<Sample>(R"({"i32")").error().text(),
            "EOF while parsing an object at line 1 column 6");
  EXPECT_EQ(json::from_json<Sample>(R"({"i3)").error().text(), error_at(kEof, 4));
}

// A list of messages is allocated once at its size: the elements are counted by a quick pass that
// follows only strings and brackets, so brackets, commas and quotes inside strings, escapes across
// the blocks of 64 bytes the pass reads, and nested lists must all be counted right.
TEST(JsonReaderLists, ListsOfMessagesAreAllocatedAtTheirSize) {
  // Texts whose tricky bytes fall at every place of a block: an escaped quote, brackets and commas,
  // an escaped backslash just before the closing quote, and runs of backslashes.
  for (std::size_t n = 0; n < 140; n += 3) {
    const std::string pad(n, 'x');
    std::vector<Leaf> leaves = {{pad + "\"[{,}]\\", 1},
                                {pad + "]", 2},
                                {"\\\\\\" + pad + "\\\\", 3},
                                {pad + "\xc3\xa9,\"", 4},
                                {"", 5}};
    for (const std::string& blanks : {std::string(), std::string(" \n ")}) {
      std::string body = "[" + blanks;
      for (std::size_t i = 0; i < leaves.size(); ++i)
        body += (i ? "," + blanks : "") + json::to_json(leaves[i]).value() + blanks;
      body += "]";
      auto read = json::from_json<std::vector<Leaf>>(body);
      ASSERT_TRUE(read.has_value()) << body << ": " << read.error().text();
      EXPECT_EQ(*read, leaves) << body;
      EXPECT_EQ(read->capacity(), leaves.size()) << body;
    }
  }
  // Nested lists, each at its size; an empty list allocates nothing.
  auto nodes = json::from_json<std::vector<fixture::Node>>(
      R"([{"child": [{"child": [{}, {}, {}]}, {"value": 1}]}, {"child": []}, {"value": 2}])");
  ASSERT_TRUE(nodes.has_value()) << nodes.error().text();
  EXPECT_EQ(nodes->capacity(), 3u);
  EXPECT_EQ((*nodes)[0].child.capacity(), 2u);
  EXPECT_EQ((*nodes)[0].child[0].child.capacity(), 3u);
  EXPECT_EQ((*nodes)[1].child.capacity(), 0u);
  // Malformed lists fail as they always did, whatever the count made of them.
  EXPECT_EQ(json::from_json<std::vector<Leaf>>(R"([{}, 1, {}])").error().text(),
            "invalid type: integer `1`, expected struct ai.v1.Leaf at line 1 column 6");
  EXPECT_EQ(json::from_json<std::vector<Leaf>>(R"([{"text": "a]"}, {)").error().text(),
            "EOF while parsing an object at line 1 column 18");
  EXPECT_EQ(json::from_json<std::vector<Leaf>>(R"([{},])").error().text(),
            "trailing comma at line 1 column 5");
}

/// A table where one row's JSON key is another row's snake_case name.
struct Shadowed {
  std::int32_t first_one = 0;
  std::int32_t second = 0;

  static constexpr std::string_view type_name = "Shadowed";
  static constexpr auto fields() {
    return field_list(field<&Shadowed::first_one>(1, "first_one"),
                      field<&Shadowed::second>(2, "second").json("first_one"));
  }
  bool operator==(const Shadowed&) const = default;
};

TEST(JsonReaderKeys, AKeyTwoRowsAcceptSelectsTheFirst) {
  EXPECT_EQ(json::from_json<Shadowed>(R"({"first_one": 1})").value(), (Shadowed{1, 0}));
  EXPECT_EQ(json::from_json<Shadowed>(R"({"firstOne": 1, "first_one": 2})").error().text(),
            "duplicate field `firstOne` at line 1 column 27");
}

}  // namespace
}  // namespace zembu_grpc::testing
