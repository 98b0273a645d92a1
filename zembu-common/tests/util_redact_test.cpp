/*
 * Checks redact_json_body with a table of bodies and the exact text expected back. A body that
 * reads as one JSON document comes back compact, with its keys sorted and its secrets masked;
 * another body keeps its layout and has secrets masked in the text. The two nesting helpers build
 * bodies around the depth limit, where the blanks show which of the two ways was taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::utils::util {
namespace {

/// `inner` inside `depth` arrays, with a blank after each "[" so that a body read as a document is
/// told apart (it comes back compact) from one kept as text.
std::string nested(int depth, const std::string& inner) {
  // Depth 2 around "1" gives "[ [ 1]]".
  std::string out;
  for (int i = 0; i < depth; ++i) out += "[ ";
  out += inner;
  for (int i = 0; i < depth; ++i) out += "]";
  return out;
}

std::string compact_nested(int depth, const std::string& inner) {
  // The form a nested body has after being read and written back: depth 2 around "1" gives
  // "[[1]]".
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(RedactJsonBody, MasksSecretMembersAndWritesTheDocumentBackCompactAndSorted) {
  struct Case {
    std::string name, body, logged;
  };
  // An object counts as a level of its own: 126 arrays around one make 127 levels and are read,
  // while 127 arrays around one make 128 and are handled as text, so their blanks stay. A name is
  // masked when it merely contains a key word, as "monkey" does. In the form pairs the first
  // "password" is a value, so it is kept.
  const Case cases[] = {
      {"secret names at any depth", R"({"Password":"p","user":"me","spec":{"apiKey":"k","size":2}})",
       R"({"Password":"******","spec":{"apiKey":"******","size":2},"user":"me"})"},
      {"names containing a key word, in any ASCII case",
       R"({"TOKEN":1,"access_token":true,"monkey":null,"keyboard":"q","pass":"p","name":"kept","SeCrEt_ID":2.5})",
       R"({"SeCrEt_ID":"******","TOKEN":"******","access_token":"******","keyboard":"******","monkey":"******","name":"kept","pass":"******"})"},
      {"a masked container is replaced whole", R"({"secrets":{"a":{"b":1}},"keys":[1,{"c":2}]})",
       R"({"keys":"******","secrets":"******"})"},
      {"top-level array, element by element", R"([{"token":"t"},"token",{"list":[{"password":"p","id":1}]}])",
       R"([{"token":"******"},"token",{"list":[{"id":1,"password":"******"}]}])"},
      {"pretty-printed, keys in byte order",
       "{\n  \"b\": 1,\n  \"\xC3\xA9\": 2,\n  \"B\": [ 1, 2 ],\n  \"a\": {}\n}\n",
       "{\"B\":[1,2],\"a\":{},\"b\":1,\"\xC3\xA9\":2}"},
      {"a name given twice keeps its last value", R"({"a":1,"a":2})", R"({"a":2})"},
      {"scalars", " 12 ", "12"},
      {"127 levels are read", nested(126, R"({"key":"k"})"), compact_nested(126, R"({"key":"******"})")},
      // Not one document: kept as it is, but for the secrets a textual pass finds.
      {"empty", "", ""},
      {"stream marker", "<stream data>", "<stream data>"},
      {"plain text", "plain text", "plain text"},
      {"text after the value", R"({"a":1} and more)", R"({"a":1} and more)"},
      {"128 levels are not read", nested(128, "1"), nested(128, "1")},
      {"secrets after the value masked as text", R"({"a": 1} {"password": "hunter2"})",
       R"({"a": 1} {"password": "******"})"},
      {"secrets deeper than 127 levels masked as text", nested(127, R"({"token": {"x": "t"}, "b": 2})"),
       nested(127, R"({"token": "******", "b": 2})")},
      {"secrets of broken JSON masked as text", R"({"client_secret": "s", )",
       R"({"client_secret": "******", )"},
      {"form pairs", "grant_type=password&password=p", "grant_type=password&password=******"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_json_body(c.body), c.logged) << c.name;
}

}  // namespace
}  // namespace zembu_common::utils::util
