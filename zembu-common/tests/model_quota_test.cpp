// Quotas: read strictly from the administration API, written as request bodies, shown as rows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include <zembu_common/model/pages.hpp>
#include <zembu_common/model/quota.hpp>
#include <zembu_grpc/json/mapping.hpp>

#include "model_testing.hpp"
#include "view_testing.hpp"

namespace zembu_common::model::quota {
namespace {

using descriptor::to_field;
using testing::read;
using utils::Page;
using zembu_grpc::json::to_json;

// read_back parses the text and writes the record out again, or returns the reader's error text,
// so one expected string serves both outcomes. The rewritten JSON shows what the record kept: the
// unknown key `extra` is gone, and an absent defaultForQualification comes back as null.
TEST(Quota, ReadStrictly) {
  struct Case {
    std::string json, read;
  };
  // Error columns follow from the input's length. A missing key can be reported no sooner than the
  // closing brace, hence column 42 for the 42-character text without gpuQuota, while a repeated
  // key is caught right after its second spelling, at column 18. Both limits of i32 pass, and
  // 2147483648, one above, fails. 1e2 is refused although its value is whole, because a number
  // with an exponent counts as floating point.
  const Case cases[] = {
      {R"({"name":"q","cpuQuota":4,"gpuQuota":1,"storageQuota":1099511627776,"defaultForQualification":"pro"})",
       R"({"name":"q","cpuQuota":4,"gpuQuota":1,"storageQuota":1099511627776,"defaultForQualification":"pro"})"},
      {R"({"name":"q","cpuQuota":4,"gpuQuota":1,"storageQuota":-1})",
       R"({"name":"q","cpuQuota":4,"gpuQuota":1,"storageQuota":-1,"defaultForQualification":null})"},
      {R"({"name":"q","cpuQuota":4,"gpuQuota":1,"storageQuota":5,"defaultForQualification":null})",
       R"({"name":"q","cpuQuota":4,"gpuQuota":1,"storageQuota":5,"defaultForQualification":null})"},
      {R"({"extra":{"a":[1]},"name":"q","cpuQuota":-2147483648,"gpuQuota":2147483647,"storageQuota":0})",
       R"({"name":"q","cpuQuota":-2147483648,"gpuQuota":2147483647,"storageQuota":0,"defaultForQualification":null})"},
      {R"(["q",4,1,5,null])",
       R"({"name":"q","cpuQuota":4,"gpuQuota":1,"storageQuota":5,"defaultForQualification":null})"},
      {R"(["q",4,1,5])", "invalid length 4, expected struct Quota with 5 elements at line 1 column 11"},
      {R"({"name":"q","cpuQuota":4,"storageQuota":5})", "missing field `gpuQuota` at line 1 column 42"},
      {R"({"name":"q","cpu_quota":4,"gpuQuota":1,"storageQuota":5})",
       "missing field `cpuQuota` at line 1 column 56"},
      {R"({"name":"q","cpuQuota":2147483648,"gpuQuota":1,"storageQuota":5})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 33"},
      {R"({"name":"q","cpuQuota":1.0,"gpuQuota":1,"storageQuota":5})",
       "invalid type: floating point `1.0`, expected i32 at line 1 column 26"},
      {R"({"name":"q","cpuQuota":1,"gpuQuota":1,"storageQuota":1e2})",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 56"},
      {R"({"name":null,"cpuQuota":1,"gpuQuota":1,"storageQuota":5})",
       "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"q","name":"r","cpuQuota":1,"gpuQuota":1,"storageQuota":5})",
       "duplicate field `name` at line 1 column 18"},
      {R"("q")", "invalid type: string \"q\", expected struct Quota at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::read_back<Quota>(c.json), c.read) << c.json;
}

// A page of quotas, and the answer for every region, fail whole on one bad quota.
TEST(Quota, PagesReadWhole) {
  // The total stays 2 while the pages read below hold two, one and no quotas, so the reader must
  // not check it against the length of items.
  const std::string meta = R"("metadata":{"currentPage":1,"pageCount":1,"total":2,"links":{}})";
  const std::string good = R"({"name":"a","cpuQuota":1,"gpuQuota":0,"storageQuota":5})";
  auto page = read<Page<Quota>>(R"({"items":[)" + good + "," + good + "]," + meta + "}");
  // Ends the test on failure, because page->items on an expected that holds an error is undefined
  // behaviour.
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->items, (std::vector<Quota>(2, Quota{"a", 1, 0, 5, std::nullopt})));

  // The column counts from the start of the whole text, not of the bad quota: 10 characters up to
  // the bracket, 55 for the good quota, a comma and the 12 of the short one make 78.
  EXPECT_EQ(read<Page<Quota>>(R"({"items":[)" + good + R"(,{"name":"b"}],)" + meta + "}").error(),
            "missing field `cpuQuota` at line 1 column 78");

  auto regions = read<std::map<std::string, Page<Quota>>>(R"({"kta":{"items":[)" + good + "]," + meta +
                                                          R"(},"gra":{"items":[],)" + meta + "}}");
  ASSERT_TRUE(regions) << regions.error();
  EXPECT_EQ(regions->size(), 2u);
  EXPECT_EQ(regions->at("kta").items.size(), 1u);
  // A region without quotas keeps its entry in the map, with an empty page.
  EXPECT_TRUE(regions->at("gra").items.empty());
}

TEST(QuotaBodies, WrittenWithEveryKey) {
  EXPECT_EQ(to_json(UpdateQuota{4, 1, 5, std::nullopt}).value(),
            R"({"cpuQuota":4,"gpuQuota":1,"storageQuota":5,"defaultForQualification":null})");
  // The largest 64-bit integer must come out as a bare number with its digits intact; a detour
  // through a double would round it to 9223372036854775808.
  EXPECT_EQ(
      to_json(UpdateQuota{-4, 0, 9223372036854775807, "pro"}).value(),
      R"({"cpuQuota":-4,"gpuQuota":0,"storageQuota":9223372036854775807,"defaultForQualification":"pro"})");
  EXPECT_EQ(to_json(PatchQuotaByName{"gold"}).value(), R"({"quotaName":"gold"})");
}

TEST(QuotaView, OneColumnPerFieldAndTheTraitsDescription) {
  using zembu_grpc::testing::heading;
  using Keys = std::vector<std::string>;
  // Column keys are the snake_case field names in declaration order, not the camelCase keys of the
  // JSON form.
  EXPECT_EQ(descriptor::headers<Quota>(),
            (Keys{"name", "cpu_quota", "gpu_quota", "storage_quota", "default_for_qualification"}));
  EXPECT_EQ(descriptor::default_headers<Quota>(), descriptor::headers<Quota>());
  EXPECT_EQ(descriptor::headers<UpdateQuota>(),
            (Keys{"cpu_quota", "gpu_quota", "storage_quota", "default_for_qualification"}));
  EXPECT_EQ(descriptor::headers<PatchQuotaByName>(), Keys{"quota_name"});
  EXPECT_EQ(heading<Quota>("default_for_qualification"), "DEFAULT_FOR_QUALIFICATION");

  const Quota quota{"gold", -1, 2, 1099511627776, std::nullopt};
  struct Case {
    std::string key, cell;
  };
  // An unset optional is shown as ~, while a key the record lacks yields a text in the cell rather
  // than a failure.
  const Case cases[] = {
      {"name", "gold"},
      {"cpu_quota", "-1"},
      {"gpu_quota", "2"},
      {"storage_quota", "1099511627776"},
      {"default_for_qualification", "~"},
      {"status", "field not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_field(quota, c.key), c.cell) << c.key;
  EXPECT_EQ(to_field(Quota{.default_for_qualification = "pro"}, "default_for_qualification"), "pro");
  EXPECT_EQ(to_field(PatchQuotaByName{"gold"}, "quota_name"), "gold");

  // No description of their own: the cell of the empty key as one value.
  EXPECT_EQ(zembu_grpc::testing::description(quota), "field not found\n");
}

}  // namespace
}  // namespace zembu_common::model::quota
