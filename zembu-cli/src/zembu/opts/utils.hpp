// The value types that many commands share: the output choices of list and single-object commands,
// the role of an application token, name=value pairs, and the sort and paging options of lists;
// with the declarations of the output, sort and paging options on a command.
//
// A list command keeps -o and --fields in one ListOutput, declared by add_list_output and turned
// into the printer's form by ListOutput::into_output; its paging options go to
// command::print_listing, which picks one page or the whole listing from them.
//
// A value type reads its text with `from_str`. A type with a closed list of texts (`kPossibleValues`)
// is first checked by the command line against that list, exactly, case included, so its reader
// only ever sees one of them; the readers themselves ignore case. Integers are read as decimal
// digits only: no sign on unsigned values, no other base, no wrap-around.
//
// The command records and their handlers include this header, so it only names the parser's types;
// declaring an option of any of these types or of an integer (add_arg) is in bind.hpp, which only
// the command-line sources include.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/opts/parse.hpp>
#include <zembu/utils/ui/output.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zembu::opts::utils {

/// The output choice of a list command.
struct OutputList {
  enum Value { Table, Json, Yaml };
  Value value = Table;

  constexpr OutputList(Value v = Table) : value(v) {}
  static constexpr std::array<std::string_view, 3> kPossibleValues = {"json", "yaml", "table"};
  /// The choice named by `text` in any letter case; OutputParse otherwise.
  static std::expected<OutputList, parse::ParseError> from_str(std::string_view text);
  bool operator==(const OutputList&) const = default;
};

/// The output choice of a single-object command.
struct OutputObject {
  enum Value { Json, Yaml, Description };
  Value value = Description;

  constexpr OutputObject(Value v = Description) : value(v) {}
  static constexpr std::array<std::string_view, 3> kPossibleValues = {"json", "yaml", "description"};
  /// The choice named by `text` in any letter case; OutputParse otherwise.
  static std::expected<OutputObject, parse::ParseError> from_str(std::string_view text);
  zembu::utils::ui::printer::Output into_output() const;
  bool operator==(const OutputObject&) const = default;
};

/// The output options of a list command: -o, and --fields where the command has it.
struct ListOutput {
  std::optional<OutputList> output;
  std::vector<std::string> fields;  // table columns in the order given; none: the default columns

  /// A table of `fields` (also when -o is not given), or JSON or YAML, which drop them.
  zembu::utils::ui::printer::Output into_output() const;
  bool operator==(const ListOutput&) const = default;
};

/// The help text of --fields on most list commands.
inline constexpr std::string_view kFieldsHelp =
    "List of fields to display if the chosen output is \"table\". Fields must be separated by a comma: ','";

/// How a list command offers --fields.
struct FieldsOption {
  bool offered = true;
  std::span<const std::string_view> possible_values;  // none: any key
  std::string_view help = kFieldsHelp;
  /// The older form: one value at most, cut at every "," with every piece kept as typed, empty ones
  /// included, and any key; otherwise repeatable, each value split at "," with empty pieces dropped.
  bool single_text = false;
};
/// A list command whose table always shows its default columns.
inline constexpr FieldsOption kNoFields{.offered = false};

/// The role of a new application token. The administrator role cannot be chosen.
struct Role {
  enum Value { Operator, Read, QuantumOperator, QuantumReader };
  Value value = Operator;

  constexpr Role(Value v = Operator) : value(v) {}
  static constexpr std::array<std::string_view, 6> kPossibleValues = {
      "read", "operator", "model_forge_read", "model_forge_operator", "quantum_operator", "quantum_reader"};
  /// The role named by `text` in any letter case ("read" and "operator" are older names); RoleParse
  /// otherwise.
  static std::expected<Role, parse::ParseError> from_str(std::string_view text);
  /// The platform's role that a request carries.
  zembu_grpc::ai::v1::role::Role platform_role() const;
  bool operator==(const Role&) const = default;
};

/// A name=value argument: labels, environment variables, label selectors.
struct NameValue {
  std::string name;
  std::string value;

  /// Cut at the first "=": either side may be empty, the value may hold more "="; NameValueParse
  /// when there is none.
  static std::expected<NameValue, parse::ParseError> from_str(std::string_view text);
  /// "name=value", the text it was read from.
  std::string text() const { return name + '=' + value; }
  bool operator==(const NameValue&) const = default;
};

/// The sort options of a list command.
struct SortParams {
  std::optional<std::string> order;
  std::optional<std::string> sort;
  std::optional<std::int64_t> updated_after;   // seconds since the Unix epoch
  std::optional<std::int64_t> updated_before;  // seconds since the Unix epoch

  /// The same four keys as the platform's list queries take them.
  zembu_common::utils::util::SortQueryParams to_query_param() const {
    return {.updated_after = updated_after, .updated_before = updated_before, .order = order, .sort = sort};
  }
  bool operator==(const SortParams&) const = default;
};

/// The paging options of a list command.
struct PageParams {
  std::optional<std::uint32_t> page_size;
  std::optional<std::uint32_t> page_index;
  bool operator==(const PageParams&) const = default;
};

/// `-o, --output <OUTPUT>` "Command output format" of a list or single-object command.
CLI::Option* add_output(CLI::App& app, std::optional<OutputList>& output);
CLI::Option* add_output(CLI::App& app, std::optional<OutputObject>& output);

/// `-o, --output <OUTPUT>` and, when offered, `-f, --fields <FIELDS>` as `fields` says: every key one
/// of the possible values when there are any.
void add_list_output(CLI::App& app, ListOutput& output, const FieldsOption& fields = {});

/// --order (asc or desc), --sort, --updated-after, --updated-before, none required.
void add_sort_params(CLI::App& app, SortParams& params);
/// --page-size, --page-index, none required.
void add_page_params(CLI::App& app, PageParams& params);

}  // namespace zembu::opts::utils
