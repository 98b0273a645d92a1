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
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
      {"tab\there", "\"tab\\there\""},  // controls need escapes: double quotes
      {"esc\x1b[0m", "\"esc\\x1B[0m\""},
      {"ends with\n", "|\n  ends with"},
      {"two\n\n", "|+\n  two\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    yaml::append_string(out, c.in, 2);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

}  // namespace
}  // namespace zembu_grpc::testing
