#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/debug.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::testing {
namespace {

using fixture::Leaf;
using fixture::Sample;

// Unlike the wire form, debug text leaves no field out: a plain field shows its default and an
// unset optional shows None.
TEST(DebugText, EveryFieldPrintsDefaultsIncluded) {
  EXPECT_EQ(debug_text(ai::v1::LabelUpdate{}), R"(LabelUpdate { name: "", value: None })");
  EXPECT_EQ(debug_text(ai::v1::Code{}), "Code");
  EXPECT_EQ(debug_text(Empty{}), "Empty");
  EXPECT_EQ(
      debug_text(Sample{}),
      R"(Sample { i32: 0, u32: 0, i64: 0, u64: 0, flag: false, ratio: 0.0, r#type: "", color: Unknown, )"
      R"(opt_u32: None, opt_text: None, opt_flag: None, leaf: None, names: [], leaves: [], colors: [], )"
      R"(labels: {}, leaf_map: {}, password: None, choice: None })");
}

// An optional that is set to its default prints as Some(0), Some("") or Some(false) and so stays
// distinct from None. Color 42 has no name and prints as a number.
TEST(DebugText, ValuesOfEachKind) {
  Sample s{
      .i32 = -3,
      .type = "say \"hi\"\n",
      .color = fixture::color::Color::DARK_RED,
      .opt_u32 = 0,
      .opt_text = "",
      .opt_flag = false,
      .leaf = Leaf{"t", 1},
      .names = {"a", "b"},
      .leaves = {Leaf{}},
      .colors = {fixture::color::Color::s3, fixture::color::Color::MoveToTrash, fixture::color::Color{42}},
      .labels = {{"k", "v"}},
      .leaf_map = {{"m", Leaf{}}},
      .choice = fixture::sample::LeafChoice{Leaf{}}};
  EXPECT_EQ(
      debug_text(s),
      R"(Sample { i32: -3, u32: 0, i64: 0, u64: 0, flag: false, ratio: 0.0, r#type: "say \"hi\"\n", )"
      R"(color: DarkRed, opt_u32: Some(0), opt_text: Some(""), opt_flag: Some(false), )"
      R"(leaf: Some(Leaf { text: "t", number: 1 }), names: ["a", "b"], leaves: [Leaf { text: "", number: 0 }], )"
      R"(colors: [S3, MoveToTrash, 42], labels: {"k": "v"}, leaf_map: {"m": Leaf { text: "", number: 0 }}, )"
      R"(password: None, choice: Some(LeafChoice(Leaf { text: "", number: 0 })) })");
}

TEST(DebugText, SecretsAreMasked) {
  Sample s{.password = "hunter2"};
  // Some stays visible around the mask, so the text still tells whether a password was set.
  EXPECT_NE(debug_text(s).find("password: Some(******)"), std::string::npos);
  EXPECT_EQ(debug_text(s).find("hunter2"), std::string::npos);
  ai::v1::AuthInfo auth{.auth_info = {{"secret_key", "abc"}}};
  // In a map only the value is masked; the key remains readable.
  EXPECT_EQ(debug_text(auth), R"(AuthInfo { auth_info: {"secret_key": ******} })");
  // An environment variable's value may be a key whatever its name.
  ai::v1::JobSpec spec{.env_vars = {{"API_KEY", "s3cr3t"}, {"MODE", "fast"}}};
  EXPECT_NE(debug_text(spec).find(
                R"(env_vars: [Env { name: "API_KEY", value: ****** }, Env { name: "MODE", value: ****** }])"),
            std::string::npos)
      << debug_text(spec);
  EXPECT_EQ(debug_text(ai::v1::EnvUpdate{"A", "x"}), R"(EnvUpdate { name: "A", value: ****** })");
}

TEST(DebugText, StringEscapes) {
  struct Case {
    std::string in, out;
  };
  // The length 5 is given for "nul\0x" because a string made from the bare literal would stop at
  // the zero byte.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\t\tr\rn\n", R"("q\"b\\t\tr\rn\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"é ü 世界 🌍", R"("é ü 世界 🌍")"},
      {"zero\u200bwidth", R"("zero\u{200b}width")"},
      {"'single'", R"("'single'")"},
  };
  for (const auto& c : cases) {
    std::string out;
    debug::write_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// A name or an answer need not be UTF-8: each byte that is no part of a well-formed character
// shows alone as \xNN, and what follows it is read afresh, so that it never takes an escape byte,
// a quote or a backslash along raw.
TEST(DebugText, BytesThatAreNoPartOfACharacterShowOneByOne) {
  struct Case {
    std::string_view name, in, out;
  };
  // Some rows have the right shape but are forbidden in UTF-8: ED A0 80 would be the surrogate
  // U+D800 and F4 90 80 80 would be U+110000. One literal is split before its b, since \xBFb would
  // be read as a single hex escape.
  const Case cases[] = {
      {"lone lead byte before an ESC", "f\xF0\x1b[31mXY\x1b[2J.txt", R"("f\xF0\u{1b}[31mXY\u{1b}[2J.txt")"},
      {"lone lead byte before an OSC", "j\xF0\x1b]0;title\x07X.txt", R"("j\xF0\u{1b}]0;title\u{7}X.txt")"},
      {"lone lead byte before a quote and a backslash", "a\xE2\"\\b", R"("a\xE2\"\\b")"},
      {"lone continuation bytes",
       "a\x80\xBF"
       "b",
       R"("a\x80\xBFb")"},
      {"two bytes of three before an ESC", "\xE2\x82\x1b[0m", R"("\xE2\x82\u{1b}[0m")"},
      {"three bytes of four before an ESC", "\xF0\x9F\x8C\x1b[0m", R"("\xF0\x9F\x8C\u{1b}[0m")"},
      {"cut short at the end", "x\xC3", R"("x\xC3")"},
      {"overlong slash, two and three bytes", "\xC0\xAF \xE0\x80\xAF", R"("\xC0\xAF \xE0\x80\xAF")"},
      {"overlong four bytes", "\xF0\x80\x80\xAF", R"("\xF0\x80\x80\xAF")"},
      {"surrogate", "\xED\xA0\x80", R"("\xED\xA0\x80")"},
      {"0xFE and 0xFF", "\xFE\xFF", R"("\xFE\xFF")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80 \xF5\x80\x80\x80", R"("\xF4\x90\x80\x80 \xF5\x80\x80\x80")"},
      {"well-formed characters around", "\xFF\xC3\xA9\xF0\x9F\x8C\x8D\xFF",
       "\"\\xFF\xC3\xA9\xF0\x9F\x8C\x8D\\xFF\""},
  };
  for (const Case& c : cases) {
    std::string out;
    debug::write_string(out, c.in);
    EXPECT_EQ(out, c.out) << c.name;
  }
}

// A finite number in plain notation keeps a fraction, and the exponent form takes over for large
// and small values: 9.999e15 is written out while 1e16 is not, and 1e-4 gives 0.0001 while 2.5e-5
// keeps its exponent. The digits are the fewest that give the same float back, so 0.1f prints as
// 0.1.
TEST(DebugText, Floats) {
  struct Case {
    float in;
    const char* out;
  };
  const Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {0.25f, "0.25"},
      {0.1f, "0.1"},
      {1e20f, "1e20"},
      {1e16f, "1e16"},
      {1.5e16f, "1.5e16"},
      {9.999e15f, "9999000000000000.0"},
      {2.5e-5f, "2.5e-5"},
      {1e-4f, "0.0001"},
      {-3.5f, "-3.5"},
      {123456.0f, "123456.0"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) {
    std::string out;
    debug::write_float(out, c.in);
    // Comparing texts also covers -0.0 and NaN, which == on floats could not check: -0.0 equals
    // 0.0, and NaN does not equal itself.
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(DebugText, EnumerationDebugNames) {
  using ai::v1::code::Code;
  EXPECT_EQ(debug_name(Code::UNKNOWN), "Unknown");
  EXPECT_EQ(debug_name(Code::JOB_QUEUED), "JobQueued");
  EXPECT_EQ(debug_name(Code::DATASYNC_RETRY_ERROR), "DatasyncRetryError");
  EXPECT_EQ(debug_name(Code::DATASYNC_PROGRESS_FAILED_NOT_FOUND), "DatasyncProgressFailedNotFound");
  EXPECT_EQ(debug_name(ai::v1::order::Order::asc), "Asc");
  struct Case {
    std::string_view in, out;
  };
  // An underscore is dropped and the next letter raised. Words in capitals are lowered after their
  // first letter, so JSON gives Json, while names of mixed case keep their inner capitals.
  const Case cases[] = {{"JOB_QUEUED", "JobQueued"},
                        {"s3", "S3"},
                        {"JSON", "Json"},
                        {"RWD", "Rwd"},
                        {"customer", "Customer"},
                        {"MoveToTrash", "MoveToTrash"},
                        {"TestUserVolumeOpLockX", "TestUserVolumeOpLockX"},
                        {"app_id", "AppId"},
                        {"target_data_store", "TargetDataStore"}};
  for (const auto& c : cases) EXPECT_EQ(pascal_case(c.in).view(), c.out);
}

TEST(MessageValues, CopiesAreDeepAndDefaultsCompareEqual) {
  Sample original{.leaf = Leaf{"t", 1}, .names = {"a"}, .labels = {{"k", "v"}}};
  Sample copy = original;
  copy.names.push_back("b");
  copy.labels["k"] = "changed";
  copy.leaf->text = "changed";
  EXPECT_EQ(original.names, std::vector<std::string>{"a"});
  EXPECT_EQ(original.labels.at("k"), "v");
  EXPECT_EQ(original.leaf->text, "t");
  // Comparing debug texts checks the clearing field by field, since a field left behind would
  // print something other than its default.
  clear(copy);
  EXPECT_EQ(debug_text(copy), debug_text(Sample{}));
}

}  // namespace
}  // namespace zembu_grpc::testing
