#include <gtest/gtest.h>

#include <limits>
#include <zembu_grpc/json/yaml.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::testing {
namespace {

using fixture::Leaf;
using fixture::Sample;

TEST(Yaml, Layout) {
  EXPECT_EQ(yaml::to_yaml(Sample{}).value(), "{}\n");
  EXPECT_EQ(yaml::to_yaml(Sample{.i32 = 3,
                                 .i64 = 600,
                                 .ratio = std::numeric_limits<float>::quiet_NaN(),
                                 .leaf = Leaf{"multi\nline", 0},
                                 .names = {"a"},
                                 .leaves = {Leaf{"t", 1}, Leaf{}},
                                 .labels = {{"k", "v"}}})
                .value(),
            "i32: 3\n"
            "i64: '600'\n"  // 64-bit integers travel as text, quoted so they read back as text
            "ratio: .nan\n"
            "leaf:\n"
            "  text: |-\n"
            "    multi\n"
            "    line\n"
            "names:\n"
            "- a\n"  // a sequence under a key is not indented
            "leaves:\n"
            "- text: t\n"
            "  number: 1\n"
            "- {}\n"
            "labels:\n"
            "  k: v\n");
  EXPECT_EQ(yaml::to_yaml(std::vector<Leaf>{Leaf{"a", 1}, Leaf{}}).value(), "- text: a\n  number: 1\n- {}\n");
}

TEST(Yaml, StringStyles) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"", "''"},
      {"true", "'true'"},
      {"No", "'No'"},
      {"~", "'~'"},
      {"null", "'null'"},
      {"3600", "'3600'"},
      {"-1.5e3", "'-1.5e3'"},
      {"0x1F", "'0x1F'"},
      {".inf", "'.inf'"},
      {"1.2.3", "1.2.3"},
      {"- item", "'- item'"},
      {"-item", "-item"},
      {"key: value", "'key: value'"},
      {"a #comment", "'a #comment'"},
      {"a#b", "a#b"},
      {"it's", "it's"},
      {"'quoted'", "'''quoted'''"},
      {" leading", "' leading'"},
      {"@handle", "'@handle'"},
      {"tab\there", "\"tab\\there\""},  // controls need escapes: double quotes
      {"esc\x1b[0m", "\"esc\\x1B[0m\""},
      {"ends with\n", "|\n  ends with"},
      {"two\n\n", "|+\n  two\n"},
      {" lead\n", "|2\n   lead"},
      // Line breaks only: "|" would drop the one break, as there is no line to end.
      {"\n", "|2+\n"},
      {"\n\n", "|2+\n\n"},
      // Line breaks to YAML 1.1 readers, and characters no reader takes unescaped.
      {"a\u2028b", "\"a\\u2028b\""},
      {"\u2029", "\"\\u2029\""},
      {"\u0085", "\"\\x85\""},
      {"\ufffe", "\"\\uFFFE\""},
      // Other types to a YAML 1.1 reader, a YAML 1.2 reader, or both.
      {"2024-01-01", "'2024-01-01'"},
      {"2024-01-02T03:04:05Z", "'2024-01-02T03:04:05Z'"},
      {"2024-1-2 3:04:05.5 +01:00", "'2024-1-2 3:04:05.5 +01:00'"},
      {"1_000", "'1_000'"},
      {"+_", "'+_'"},
      {"1:30", "'1:30'"},
      {"-1:30:15.5", "'-1:30:15.5'"},
      {"=", "'='"},
      {"<<", "'<<'"},
      {"y", "'y'"},
      {"n", "'n'"},
      {".5", "'.5'"},
      {"._", "'._'"},
      {"+1", "'+1'"},
      {"0o17", "'0o17'"},
      {"0b_", "'0b_'"},
      {"1e3", "'1e3'"},
      {"1.5E+3", "'1.5E+3'"},
      // Near misses that every reader takes as text stay plain.
      {"0:30", "0:30"},
      {"1:60", "1:60"},
      {"_1", "_1"},
      {"._e3", "._e3"},
      {"2024-01", "2024-01"},
      {"2024-01-01T10:00", "2024-01-01T10:00"},
      {"0x", "0x"},
      {"+", "+"},
  };
  for (const auto& c : cases) {
    std::string out;
    yaml::append_string(out, c.in, 2);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// A key stays on its line: one with a line break is double-quoted, and one too long for readers to
// find its ':' on the same line goes after "? " with the ':' below it, whatever value follows.
TEST(Yaml, Keys) {
  const std::string long_key(1025, 'k');
  std::string out;
  yaml::YamlEmitter e(out);
  e.begin_object(false);
  e.key("a\nb");
  e.string("v");
  e.key(std::string(1024, 'k'));
  e.integer(1);
  e.key(long_key);
  e.string("w");
  e.key("in");
  e.begin_object(false);
  e.key(long_key);
  e.begin_array(false);
  e.integer(2);
  e.end_array();
  e.end_object();
  e.end_object();
  EXPECT_EQ(out, "\"a\\nb\": v\n" + std::string(1024, 'k') + ": 1\n? " + long_key + "\n: w\nin:\n  ? " +
                     long_key + "\n  :\n  - 2\n");
}

// A string alone is a document of its own; its literal block is indented all the same.
TEST(Yaml, LoneString) {
  std::string out;
  yaml::YamlEmitter e(out);
  e.string(" a\nb");
  EXPECT_EQ(out, "|2-\n   a\n  b\n");
}

// A variant with a payload: an object with the variant's name as its one key in JSON, the payload
// with the name as its tag in YAML, wherever the value stands.
TEST(Yaml, TaggedVariants) {
  auto events = [](json::Emitter& e) {
    e.begin_object(false);
    e.key("scalar");
    e.begin_variant("SLO");
    e.string("abc-2");
    e.end_variant();
    e.key("quoted");
    e.begin_variant("SLO");
    e.string("123");
    e.end_variant();
    e.key("sequence");
    e.begin_variant("DLO");
    e.begin_array(false);
    e.begin_object(false);
    e.key("id");
    e.integer(1);
    e.end_object();
    e.end_array();
    e.end_variant();
    e.key("empty");
    e.begin_variant("DLO");
    e.begin_array(true);
    e.end_array();
    e.end_variant();
    e.key("mapping");
    e.begin_variant("M");
    e.begin_object(false);
    e.key("k");
    e.string("v");
    e.end_object();
    e.end_variant();
    e.key("items");
    e.begin_array(false);
    e.string("Classic");
    e.begin_variant("SLO");
    e.string("x");
    e.end_variant();
    e.begin_variant("DLO");
    e.begin_array(false);
    e.integer(2);
    e.end_array();
    e.end_variant();
    e.begin_variant("DLO");
    e.begin_array(true);
    e.end_array();
    e.end_variant();
    e.end_array();
    e.end_object();
  };
  std::string json_text;
  json::JsonEmitter json_emitter(json_text, json::Layout::Compact);
  events(json_emitter);
  EXPECT_EQ(
      json_text,
      R"({"scalar":{"SLO":"abc-2"},"quoted":{"SLO":"123"},"sequence":{"DLO":[{"id":1}]},"empty":{"DLO":[]},)"
      R"("mapping":{"M":{"k":"v"}},"items":["Classic",{"SLO":"x"},{"DLO":[2]},{"DLO":[]}]})");
  std::string yaml_text;
  yaml::YamlEmitter yaml_emitter(yaml_text);
  events(yaml_emitter);
  EXPECT_EQ(yaml_text,
            "scalar: !SLO abc-2\n"
            "quoted: !SLO '123'\n"
            "sequence: !DLO\n"
            "- id: 1\n"
            "empty: !DLO []\n"
            "mapping: !M\n"
            "  k: v\n"
            "items:\n"
            "- Classic\n"
            "- !SLO x\n"
            "- !DLO\n"
            "  - 2\n"
            "- !DLO []\n");

  // A tagged value alone is a document of its own.
  std::string alone;
  yaml::YamlEmitter lone(alone);
  lone.begin_variant("DLO");
  lone.begin_array(false);
  lone.string("a");
  lone.end_array();
  lone.end_variant();
  EXPECT_EQ(alone, "!DLO\n- a\n");
}

}  // namespace
}  // namespace zembu_grpc::testing
