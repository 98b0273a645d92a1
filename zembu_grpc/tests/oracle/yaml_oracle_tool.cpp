// Our side of the differential test of the YAML writer (yaml_oracle.py drives it): strings in, one
// per line as hex digits, and out the YAML document our writer makes of them in one layout, or with
// "apart" one document per string, each ended by a NUL (which our YAML never holds unescaped).
//
//   yaml_oracle_tool mapping    k0: <s0>, k1: <s1>, ... at the top
//   yaml_oracle_tool sequence   - <s0>, - <s1>, ... at the top
//   yaml_oracle_tool nested     one record per string, with the string deeper down in mappings and
//                               sequences: "- value: <s>" and so on (see nested below)
//   yaml_oracle_tool keys       <s0>: 0, <s1>: [1], <s2>: {n: 2}, <s3>: 3, ... at the top (the
//                               strings must be distinct)
#include <iostream>
#include <string>
#include <vector>
#include <zembu_grpc/json/yaml.hpp>

#include "../wire_testing.hpp"

namespace {

using zembu_grpc::yaml::YamlEmitter;

/// - value: <s>
///   list:
///   - <s>
///   deep:
///   - - inner: <s>
///       more:
///       - <s>
void nested(YamlEmitter& e, std::string_view s) {
  e.begin_object(false);
  e.key("value");
  e.string(s);
  e.key("list");
  e.begin_array(false);
  e.string(s);
  e.end_array();
  e.key("deep");
  e.begin_array(false);
  e.begin_array(false);
  e.begin_object(false);
  e.key("inner");
  e.string(s);
  e.key("more");
  e.begin_array(false);
  e.string(s);
  e.end_array();
  e.end_object();
  e.end_array();
  e.end_array();
  e.end_object();
}

/// The entry of string `i` in `layout`.
void entry(YamlEmitter& e, std::string_view layout, std::size_t i, std::string_view s) {
  if (layout == "mapping") {
    e.key("k" + std::to_string(i));
    e.string(s);
  } else if (layout == "keys") {
    // Values of all three kinds follow a key: i, [i] or {n: i} by turns.
    e.key(s);
    auto n = static_cast<std::int64_t>(i);
    if (i % 3 == 0) {
      e.integer(n);
    } else if (i % 3 == 1) {
      e.begin_array(false);
      e.integer(n);
      e.end_array();
    } else {
      e.begin_object(false);
      e.key("n");
      e.integer(n);
      e.end_object();
    }
  } else if (layout == "sequence") {
    e.string(s);
  } else {
    nested(e, s);
  }
}

/// The document of the entries [first, last) of `strings`.
std::string document(std::string_view layout, const std::vector<std::string>& strings, std::size_t first,
                     std::size_t last) {
  std::string out;
  YamlEmitter e(out);
  bool mapping = layout == "mapping" || layout == "keys";
  if (mapping)
    e.begin_object(first == last);
  else
    e.begin_array(first == last);
  for (std::size_t i = first; i < last; ++i) entry(e, layout, i, strings[i]);
  if (mapping)
    e.end_object();
  else
    e.end_array();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::string layout = argc >= 2 ? argv[1] : "";
  bool apart = argc == 3 && std::string_view(argv[2]) == "apart";
  if ((layout != "mapping" && layout != "sequence" && layout != "nested" && layout != "keys") ||
      argc != (apart ? 3 : 2)) {
    std::cerr << "usage: yaml_oracle_tool mapping | sequence | nested | keys [apart] < hex lines\n";
    return 2;
  }
  std::vector<std::string> strings;
  for (std::string line; std::getline(std::cin, line);) strings.push_back(zembu_grpc::testing::bytes(line));
  if (!apart) {
    std::cout << document(layout, strings, 0, strings.size());
  } else {
    for (std::size_t i = 0; i < strings.size(); ++i) std::cout << document(layout, strings, i, i + 1) << '\0';
  }
  return 0;
}
