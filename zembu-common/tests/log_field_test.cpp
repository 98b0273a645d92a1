#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <zembu_common/log/field.hpp>

namespace zembu_common::log {
namespace {

// Both line forms show a field's value this way, so a change here changes every log line.
TEST(LogField, ValuesShowAsCompactJson) {
  struct Case {
    Value value;
    std::string_view json;
  };
  const Case cases[] = {
      {Value(), "null"},
      {nullptr, "null"},
      {false, "false"},
      // Integers keep their sign and full range; a small unsigned type is a number, not a character.
      {-1, "-1"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::uint8_t{200}, "200"},
      // Numbers in their shortest form, a whole one still marked as a number; no JSON form for
      // the rest.
      {0.1, "0.1"},
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {1e300, "1e+300"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      // Texts from every source, escaped so that one event stays on one line; bytes that are not
      // UTF-8 are replaced, a cut sequence included.
      {"", R"("")"},
      {std::string("q\" b\\ n\n t\t c\x01 e\xc3\xa9"), R"("q\" b\\ n\n t\t c\u0001 eé")"},
      {std::string_view("\xff"), "\"\xef\xbf\xbd\""},
      {"a\xc3", "\"a\xef\xbf\xbd\""},
      // Objects keep their members' order; a name given twice keeps its first value.
      {Value{{"b", 1}, {"a", nullptr}}, R"({"b":1,"a":null})"},
      {Value{{"o", {{"k", "v"}}}, {"e", true}}, R"({"o":{"k":"v"},"e":true})"},
      {Value{{"k", 1}, {"k", 2}}, R"({"k":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_text(c.value), c.json);
}

}  // namespace
}  // namespace zembu_common::log
