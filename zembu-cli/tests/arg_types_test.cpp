// The shared argument types: their readers, their conversions into the printer's output forms and
// the way the command line declares them (exact possible values first, then the reader).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/utils/datetime.hpp>

#include "argv.hpp"

namespace zembu::opts::utils {
namespace {

using parse::ParseError;
using zembu::testing::parse_args;
using zembu::utils::ui::printer::Output;
using Kind = ParseError::Kind;

// Case is ignored but spaces are not trimmed, so " json" is refused. Lists know no "description"
// and single objects no "table"; each type refuses the other's word with the same kind of error.
TEST(ArgTypes, ChoiceReadersIgnoreCaseAndRefuseOthers) {
  EXPECT_EQ(OutputList::from_str("JSON"), OutputList(OutputList::Json));
  EXPECT_EQ(OutputList::from_str("table"), OutputList(OutputList::Table));
  EXPECT_EQ(OutputList::from_str("description"), std::unexpected(ParseError{Kind::OutputParse}));
  EXPECT_EQ(OutputObject::from_str("Description"), OutputObject(OutputObject::Description));
  EXPECT_EQ(OutputObject::from_str("table"), std::unexpected(ParseError{Kind::OutputParse}));
  EXPECT_EQ(OutputObject::from_str(" json"), std::unexpected(ParseError{Kind::OutputParse}));

  struct Case {
    std::string text;
    Role role;
    zembu_grpc::ai::v1::role::Role platform;
  };
  using P = zembu_grpc::ai::v1::role::Role;
  // The short and the long spelling of a role must give the same value, and that value the
  // platform's own enumerator.
  for (const auto& c : std::vector<Case>{{"read", Role::Read, P::model_forge_read},
                                         {"MODEL_FORGE_READ", Role::Read, P::model_forge_read},
                                         {"operator", Role::Operator, P::model_forge_operator},
                                         {"model_forge_operator", Role::Operator, P::model_forge_operator},
                                         {"quantum_operator", Role::QuantumOperator, P::quantum_operator},
                                         {"quantum_reader", Role::QuantumReader, P::quantum_reader}}) {
    SCOPED_TRACE(c.text);
    auto role = Role::from_str(c.text);
    ASSERT_TRUE(role);
    EXPECT_EQ(*role, c.role);
    EXPECT_EQ(role->platform_role(), c.platform);
  }
  EXPECT_EQ(Role::from_str("administrator"), std::unexpected(ParseError{Kind::RoleParse}));
  EXPECT_EQ(ParseError{Kind::RoleParse}.text(), "Invalid role format");
  EXPECT_EQ(ParseError{Kind::OutputParse}.text(), "Invalid output format");
}

// Only a missing equals sign is an error; an empty name or value is accepted. For "a=b=c" the name
// is "a" and the value "b=c", so values may contain the sign.
TEST(ArgTypes, NameValueCutsAtTheFirstEqualsSign) {
  struct Case {
    std::string text;
    std::optional<NameValue> pair;
  };
  for (const auto& c : std::vector<Case>{{"a=b", NameValue{"a", "b"}},
                                         {"a=b=c", NameValue{"a", "b=c"}},
                                         {"a=", NameValue{"a", ""}},
                                         {"=b", NameValue{"", "b"}},
                                         {"ab", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    auto pair = NameValue::from_str(c.text);
    // An absent pair marks a text that must be refused. The loop goes on from there, because a
    // failed result has no value to look at.
    if (!c.pair) {
      ASSERT_FALSE(pair);
      EXPECT_EQ(pair.error().text(), "Invalid format, must be formatted like name=value");
      continue;
    }
    ASSERT_TRUE(pair);
    EXPECT_EQ(*pair, *c.pair);
    // Writing the pair out again has to give the text that was read, including the later equals
    // signs.
    EXPECT_EQ(pair->text(), c.text);
  }
}

// Keys given beside JSON or YAML are dropped without an error: {Json, {"id"}} gives the same
// output as JSON alone.
TEST(ArgTypes, ListOutputTakesFieldsOnlyForTables) {
  EXPECT_EQ(OutputObject(OutputObject::Yaml).into_output(), Output::yaml());
  // -o and --fields as a list command holds them: no -o is a table.
  EXPECT_EQ((ListOutput{std::nullopt, {"id", "name"}}.into_output()), Output::table({"id", "name"}));
  EXPECT_EQ((ListOutput{OutputList::Table, {"id"}}.into_output()), Output::table({"id"}));
  EXPECT_EQ((ListOutput{OutputList::Json, {"id"}}.into_output()), Output::json());
  EXPECT_EQ((ListOutput{OutputList::Yaml}.into_output()), Output::yaml());
  EXPECT_EQ(ListOutput{}.into_output(), Output::table());
}

// The older --fields: one text, cut at every comma with every piece kept as typed, any key.
TEST(ArgTypes, SingleTextFieldsKeepEveryPiece) {
  struct Case {
    std::vector<std::string> args;
    Output output;
  };
  // "name,,id" gives three keys with an empty one in the middle, and " name" keeps its space. No
  // list of possible values applies, so "Any" passes. For JSON the keys are read and then ignored.
  for (const auto& c : std::vector<Case>{
           {{}, Output::table()},
           {{"-f", "name,,id"}, Output::table({"name", "", "id"})},
           {{"-f", " name"}, Output::table({" name"})},
           {{"-f", "Any,key"}, Output::table({"Any", "key"})},
           {{"-o", "json", "-f", "name,id"}, Output::json()},
           {{"-o", "yaml"}, Output::yaml()},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A new parser and a new target for each row, so no value of an earlier row can remain.
    CLI::App app;
    ListOutput output;
    add_list_output(app, output, {.single_text = true});
    ASSERT_TRUE(parse_args(app, c.args));
    EXPECT_EQ(output.into_output(), c.output);
  }
  CLI::App app;
  ListOutput output;
  add_list_output(app, output, {.single_text = true});
  // In this form a second occurrence is refused, whereas the form with possible values adds it to
  // the first.
  EXPECT_FALSE(parse_args(app, {"-f", "name", "-f", "id"})) << "given twice";
}

// The order matters: messages list the possible values as they stand here, {name,id}.
constexpr std::array<std::string_view, 2> kSampleFields = {"name", "id"};

/// A record shaped like a list command's options, declared with the shared helpers.
struct Sample {
  ListOutput output;
  std::optional<Role> role;
  std::vector<NameValue> labels;
  SortParams sort;
  PageParams page;
  // Equality covers every member, so a row that names only some of them also checks that the
  // others keep their defaults.
  bool operator==(const Sample&) const = default;
};

// The options are bound to the members of the local sample, and parsing fills it in. It is
// returned only if parsing succeeded; otherwise the caller gets the error text and no half-filled
// record.
std::expected<Sample, std::string> parse_sample(std::vector<std::string> args) {
  CLI::App app;
  Sample sample;
  add_list_output(app, sample.output, {.possible_values = kSampleFields});
  add_arg(app, "-r,--role", sample.role, "ROLE", "role");
  add_arg(app, "-l,--label", sample.labels, "name=value", "label");
  add_sort_params(app, sample.sort);
  add_page_params(app, sample.page);
  if (auto parsed = parse_args(app, std::move(args)); !parsed) return std::unexpected(parsed.error());
  return sample;
}

TEST(ArgTypes, CommandLineAcceptsExactValues) {
  struct Case {
    std::vector<std::string> args;
    Sample sample;
  };
  // "-86401" is taken as the value of --updated-after and not as an option of its own. 4294967295
  // is the largest unsigned 32-bit number, and 0 is a valid page index.
  for (const auto& c : std::vector<Case>{
           {{}, {}},
           {{"-o", "yaml", "-r", "read"}, {.output = {OutputList::Yaml}, .role = Role::Read}},
           // Keys accumulate over occurrences and commas, in the order given, repeats kept.
           {{"-f", "name,id", "--fields", "id", "-o", "table"},
            {.output = {OutputList::Table, {"name", "id", "id"}}}},
           {{"--role", "model_forge_read"}, {.role = Role::Read}},
           {{"-l", "a=b=c", "--label", "x="}, {.labels = {{"a", "b=c"}, {"x", ""}}}},
           {{"--order", "desc", "--sort", "name", "--updated-after", "-86401", "--updated-before=1700000000"},
            {.sort = {"desc", "name", -86401, 1700000000}}},
           {{"--page-size", "4294967295", "--page-index", "0"}, {.page = {4294967295u, 0u}}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto sample = parse_sample(c.args);
    // Asserted because the sample is dereferenced next; the parser's own text explains a failure.
    ASSERT_TRUE(sample) << sample.error();
    EXPECT_EQ(*sample, c.sample);
  }
}

// The possible values are compared exactly before a reader sees the text. That is why "JSON" and
// "MODEL_FORGE_READ" fail here although from_str accepts both.
TEST(ArgTypes, CommandLineRefusesOtherValuesNamingTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // --fields takes one text per occurrence, so the "id" after "-f name" is left over as an
  // unexpected argument. 4294967296 is one above the 32-bit limit and is reported as too large,
  // while a sign, a hex prefix or a fraction counts as an invalid digit.
  for (const auto& c : std::vector<Case>{
           {{"-o", "JSON"}, "--output: 'JSON' isn't a valid value, possible values: {json,yaml,table}"},
           {{"-o", "description"}, "possible values: {json,yaml,table}"},
           {{"-f", "name,Id"}, "--fields: 'Id' isn't a valid value, possible values: {name,id}"},
           {{"-f", "name", "id"}, "The following argument was not expected: id"},
           {{"-r", "MODEL_FORGE_READ"},
            "possible values: "
            "{read,operator,model_forge_read,model_forge_operator,quantum_operator,quantum_reader}"},
           {{"-l", "novalue"}, "--label: Invalid format, must be formatted like name=value"},
           {{"--order", "ASC"}, "possible values: {asc,desc}"},
           {{"--page-size", "-1"}, "--page-size: invalid digit found in string"},
           {{"--page-size", "4294967296"}, "--page-size: number too large to fit in target type"},
           {{"--page-index", "0x10"}, "--page-index: invalid digit found in string"},
           {{"--updated-after", "1.5"}, "--updated-after: invalid digit found in string"},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto sample = parse_sample(c.args);
    ASSERT_FALSE(sample);
    // A row may give just a part of the message, so it is searched for and not compared as a
    // whole.
    EXPECT_NE(sample.error().find(c.message), std::string::npos) << sample.error();
  }
}

TEST(ArgTypes, ListWithoutFieldsOffersOnlyTheOutput) {
  CLI::App app;
  ListOutput output;
  // With kNoFields the --fields option is not declared at all, so using it fails as an unknown
  // argument.
  add_list_output(app, output, kNoFields);
  ASSERT_TRUE(parse_args(app, {"-o", "json"}));
  EXPECT_EQ(output, ListOutput{OutputList::Json});
  EXPECT_FALSE(parse_args(app, {"--fields", "name"}));
}

TEST(ArgTypes, DatesAreTimestampsOrRfc3339) {
  using namespace std::chrono;
  struct Case {
    std::string text;
    sys_seconds instant;
  };
  // -86401 is one day and one second before the epoch, hence 23:59:59 on 30 December 1969. A
  // leading plus is accepted. An offset is taken off: 03:04:05 at +02:00 is 01:04:05 in UTC.
  for (const auto& c : std::vector<Case>{
           {"0", sys_days{1970y / 1 / 1}},
           {"-1", sys_days{1969y / 12 / 31} + 23h + 59min + 59s},
           {"-86401", sys_days{1969y / 12 / 30} + 23h + 59min + 59s},
           {"+1700000000", sys_days{2023y / 11 / 14} + 22h + 13min + 20s},
           {"2024-01-02T03:04:05+02:00", sys_days{2024y / 1 / 2} + 1h + 4min + 5s},
       }) {
    SCOPED_TRACE(c.text);
    auto instant = zembu::utils::datetime::timestamp_or_iso_to_datetime(c.text);
    ASSERT_TRUE(instant);
    EXPECT_EQ(*instant, c.instant);
  }
  // A leading space, a number too large for a date and a plain word all fail with the same
  // message, which repeats the input unchanged.
  for (std::string text : {" 0", "99999999999999999", "yesterday"}) {
    auto instant = zembu::utils::datetime::timestamp_or_iso_to_datetime(text);
    ASSERT_FALSE(instant);
    EXPECT_EQ(instant.error().text(), "failed to parse date from input " + text);
  }
}

}  // namespace
}  // namespace zembu::opts::utils
