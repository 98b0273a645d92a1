/*
 * Turns option texts into the shared value types, those values into the printer's or the
 * platform's form, and declares the output, sort and paging options on a command. The closed lists
 * are read through one case-insensitive table lookup, which differs only in its table and error
 * kind. The declaring functions bind options to fields of the caller's records, so those records
 * must outlive the parse. List checks also carry their accepted values in their description, which
 * the completion model reads back from the option's type name.
 */
#include <CLI/App.hpp>
#include <algorithm>
#include <utility>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu_common/utils/text.hpp>

namespace zembu::opts::utils {
namespace {

using parse::ParseError;
using zembu::utils::ui::printer::Output;

/// `text` with its ASCII letters in lower case. No other character lowers to a letter of the
/// accepted texts below (the Kelvin sign lowers to "k", which none contains), so this matches
/// what a full Unicode lower-casing would accept.
std::string lower(std::string_view text) {
  return zembu_common::utils::text::ascii_lower(text);
}

// One row of a lookup table. The text must be in lower case, since choose lowers only the input
// and then compares exactly.
template <class T>
struct Named {
  std::string_view text;
  T value;
};

/// The value whose text equals `text` in any letter case, or `error`.
template <class T, std::size_t N>
std::expected<T, ParseError> choose(std::string_view text, const std::array<Named<T>, N>& names,
                                    ParseError::Kind error) {
  const std::string lowered = lower(text);
  for (const auto& name : names)
    if (name.text == lowered) return name.value;
  return std::unexpected(ParseError{error});
}

constexpr std::array<Named<OutputList>, 3> kOutputLists = {{
    {"table", OutputList::Table},
    {"json", OutputList::Json},
    {"yaml", OutputList::Yaml},
}};

constexpr std::array<Named<OutputObject>, 3> kOutputObjects = {{
    {"json", OutputObject::Json},
    {"yaml", OutputObject::Yaml},
    {"description", OutputObject::Description},
}};

// Two texts may share one value: "read" and "model_forge_read" both give Role::Read. Each text in
// Role::kPossibleValues needs a row here, or the command line would accept a word that from_str
// then refuses.
constexpr std::array<Named<Role>, 6> kRoles = {{
    {"operator", Role::Operator},
    {"model_forge_operator", Role::Operator},
    {"read", Role::Read},
    {"model_forge_read", Role::Read},
    {"quantum_operator", Role::QuantumOperator},
    {"quantum_reader", Role::QuantumReader},
}};

constexpr std::string_view kOutputHelp = "Command output format";

/// `text` cut at every ",", each piece kept as it is, empty ones included.
std::vector<std::string> split_keys(std::string_view text) {
  std::vector<std::string> keys;
  for (;;) {
    // Without a comma the count is npos, so substr takes all that is left and the loop ends after
    // this piece. "id,,name" gives "id", "" and "name"; an empty text gives one empty key.
    const auto comma = text.find(',');
    keys.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return keys;
    text.remove_prefix(comma + 1);
  }
}

template <class Choice>
CLI::Option* add_output_option(CLI::App& app, std::optional<Choice>& output) {
  return add_arg(app, "-o,--output", output, "OUTPUT", std::string(kOutputHelp));
}

}  // namespace

std::expected<OutputList, ParseError> OutputList::from_str(std::string_view text) {
  return choose(text, kOutputLists, ParseError::Kind::OutputParse);
}

Output ListOutput::into_output() const {
  // A missing -o counts as Table, so --fields works without it.
  switch (output.value_or(OutputList::Table).value) {
    case OutputList::Table:
      return Output::table(fields);
    case OutputList::Json:
      return Output::json();
    case OutputList::Yaml:
      return Output::yaml();
  }
  // Reached only if the value is none of the enumerators.
  return Output::table();
}

std::expected<OutputObject, ParseError> OutputObject::from_str(std::string_view text) {
  return choose(text, kOutputObjects, ParseError::Kind::OutputParse);
}

Output OutputObject::into_output() const {
  switch (value) {
    case Json:
      return Output::json();
    case Yaml:
      return Output::yaml();
    case Description:
      return Output::description();
  }
  return Output::description();
}

std::expected<Role, ParseError> Role::from_str(std::string_view text) {
  return choose(text, kRoles, ParseError::Kind::RoleParse);
}

// The using declaration makes Role mean the platform's type inside this body, while the case
// labels still name this struct's own enumerators.
zembu_grpc::ai::v1::role::Role Role::platform_role() const {
  using zembu_grpc::ai::v1::role::Role;
  switch (value) {
    case Operator:
      return Role::model_forge_operator;
    case Read:
      return Role::model_forge_read;
    case QuantumOperator:
      return Role::quantum_operator;
    case QuantumReader:
      return Role::quantum_reader;
  }
  return Role::UNKNOWN;
}

std::expected<NameValue, ParseError> NameValue::from_str(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::unexpected(ParseError{ParseError::Kind::NameValueParse});
  // "A=b=c" gives the name "A" and the value "b=c", and "A=" gives an empty value.
  return NameValue{std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))};
}

namespace detail {

// The check is exact, case included. The lambda copies the span but not the texts it views, so the
// array behind it must live as long as the parser.
CLI::Validator possible_values(std::span<const std::string_view> values) {
  std::string listed = "{";
  for (std::size_t i = 0; i < values.size(); ++i) listed += (i ? "," : "") + std::string(values[i]);
  listed += '}';
  return CLI::Validator(
      [values, listed](std::string& text) -> std::string {
        // An empty result tells the parser that the value is accepted; any other text is the error
        // it reports.
        if (std::ranges::find(values, std::string_view(text)) != values.end()) return {};
        return "'" + text + "' isn't a valid value, possible values: " + listed;
      },
      listed);
}

}  // namespace detail

// These two overloads keep the template, and the add_arg it needs from bind.hpp, out of the
// header.
CLI::Option* add_output(CLI::App& app, std::optional<OutputList>& output) {
  return add_output_option(app, output);
}

CLI::Option* add_output(CLI::App& app, std::optional<OutputObject>& output) {
  return add_output_option(app, output);
}

void add_list_output(CLI::App& app, ListOutput& output, const FieldsOption& fields) {
  add_output(app, output.output);
  if (!fields.offered) return;
  // The handler receives the whole argument, so split_keys can keep empty pieces, and its
  // assignment replaces the list rather than adding to it.
  if (fields.single_text) {
    // Given twice, refused (the parser's default for a single value).
    app.add_option_function<std::string>(
           "-f,--fields", [&keys = output.fields](const std::string& text) { keys = split_keys(text); },
           std::string(fields.help))
        ->type_name("FIELDS");
    return;
  }
  // A list option would otherwise go on taking the words after its value; with extra arguments
  // off, each -f takes one, and "-f id,source -f cache" collects three keys.
  CLI::Option* option = app.add_option("-f,--fields", output.fields, std::string(fields.help))
                            ->type_name("FIELDS")
                            ->delimiter(',')
                            ->allow_extra_args(false);
  if (!fields.possible_values.empty()) option->check(detail::possible_values(fields.possible_values));
}

void add_sort_params(CLI::App& app, SortParams& params) {
  // Static because the check keeps only a view of this array and runs after the function has
  // returned.
  static constexpr std::array<std::string_view, 2> kOrders = {"asc", "desc"};
  app.add_option("--order", params.order, "Order the result set")
      ->type_name("ORDER")
      ->check(detail::possible_values(kOrders));
  app.add_option("--sort", params.sort,
                 "Sort the result set with field, only one field can be use for sorting")
      ->type_name("SORT");
  add_arg(app, "--updated-after", params.updated_after, "UPDATED_AFTER",
          "Timestamp to filter resources updated after the provided timestamp");
  add_arg(app, "--updated-before", params.updated_before, "UPDATED_BEFORE",
          "Timestamp to filter resources updated before the provided timestamp");
}

// Both fields stay without a value when not given, which lets the listing code tell an absent
// option from a given zero.
void add_page_params(CLI::App& app, PageParams& params) {
  add_arg(app, "--page-size", params.page_size, "PAGE_SIZE", "Paging page size");
  add_arg(app, "--page-index", params.page_index, "PAGE_INDEX", "Paging page index");
}

}  // namespace zembu::opts::utils
