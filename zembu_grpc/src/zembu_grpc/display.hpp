// Display helpers: the small functions and display records that turn raw message values into the
// texts of table cells and description values (sizes, speeds, durations, ages, dates, styled and
// coloured texts, enumeration names), and the reading of options given either inline or as a file.
#pragma once

#include <cstdint>
#include <descriptor/style.hpp>
#include <descriptor/trait.hpp>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_grpc/message.hpp>
#include <zembu_grpc/time.hpp>

namespace zembu_grpc::ai::v1 {
struct Env;
struct Job;
struct App;
}  // namespace zembu_grpc::ai::v1

namespace zembu_grpc::display {

using Time = time::Time;

// ---------------------------------------------------------------------------------------------
// Numbers

/// Bytes with binary prefixes: "1023 B" below 1024, else one decimal and Ki..Yi ("1.5 KiB"). The
/// prefix is chosen before rounding, so 1048575 gives "1024.0 KiB"; ties round to the even tenth.
std::string human_bytes(std::uint64_t bytes);
/// "~" when absent, else human_bytes().
std::string maybe_human_bytes(std::optional<std::uint64_t> bytes);
/// As human_bytes() without the unit: "1023", "1.5 Ki".
std::string human_count(std::uint64_t count);
/// Bits per second with decimal prefixes: "999 bps", "1.5 kbps", "1000.0 kbps" for 999999.
std::string human_bits_speed(std::uint64_t bits_per_second);
/// Seconds in the largest unit that still shows at least 2 of it: "119s", "2m", "47h", "2d".
std::string human_duration(std::uint64_t seconds);

// ---------------------------------------------------------------------------------------------
// Instants

/// The current time, read from the system clock.
Time now();
/// The time from `then` to `now` as human_duration() shows it, in whole seconds truncated toward
/// zero. An instant ahead of `now` (a local clock behind the platform's) shows "0s".
std::string age(Time then, Time now);
/// The age of an RFC 3339 text; "~" when the text is no date.
std::string age_of(std::string_view rfc3339, Time now);

/// A protocol timestamp: seconds and nanoseconds since the Unix epoch.
struct Timestamp {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
};

/// One UTC instant, shown as "%d-%m-%y %H:%M:%S" ("05-03-24 14:07:09"); the fraction is dropped.
struct DescribedDateTime {
  Time time{};
  /// A timestamp that lands on a leap second: shown with the seconds 60.
  bool leap_second = false;

  /// The instant of an RFC 3339 text; the epoch when the text is no date.
  static DescribedDateTime from_text(std::string_view rfc3339);
  /// The instant of a timestamp; the epoch when absent or out of range (nanoseconds past one
  /// second, except on a leap second, that is when the seconds end on :59).
  static DescribedDateTime from_timestamp(std::optional<Timestamp> timestamp);

  std::string text() const;
  bool operator==(const DescribedDateTime&) const = default;
};

/// An optional instant: "~" when absent or when its text is no date.
struct OptionDescribedDateTime {
  std::optional<DescribedDateTime> value;

  static OptionDescribedDateTime from_text(const std::optional<std::string>& rfc3339);

  std::string text() const;
  bool operator==(const OptionDescribedDateTime&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Styled texts

/// A text with its terminal style. The cell is the text wrapped in the style's SGR sequences, even
/// when colours are off: the printer strips them for a console or a run without colours.
struct DescribedStyledContent {
  std::string text;
  descriptor::Style style;

  descriptor::Styled rendered() const;
  bool operator==(const DescribedStyledContent& other) const {
    return text == other.text && style.foreground == other.style.foreground &&
           style.background == other.style.background && style.underline == other.style.underline &&
           style.attributes == other.style.attributes;
  }
};

/// Underlined (SGR 4 ... SGR 0).
DescribedStyledContent underlined(std::string text);
/// Underlined; an absent text is the empty text, still underlined.
DescribedStyledContent maybe_underlined(const std::optional<std::string>& text);
/// Bold (SGR 1 ... SGR 0); an absent text is the empty text, still bold.
DescribedStyledContent bold_option(const std::optional<std::string>& text);
/// A state text in the colour of that state, compared exactly: green for RUNNING, DONE and
/// SUCCEEDED, red for FAILED and ERROR, yellow for TIMEOUT, INTERRUPTED and INTERRUPTING, grey for
/// DELETING, blue for anything else.
DescribedStyledContent color_status(std::string text);

/// Shown in the terminal's own style (SGR 0 ... SGR 0): a styled cell that adds no style.
DescribedStyledContent plain(std::string text);

/// The protocol name of a defined value, else the number.
template <ProtoEnum E>
std::string name_or_number(std::int32_t number) {
  std::string_view name = as_str_name(static_cast<E>(number));
  return name.empty() ? std::to_string(number) : std::string(name);
}
/// An enumeration's protocol name, plain to the eye; a number without a name shows the number.
template <ProtoEnum E>
DescribedStyledContent plain_name(std::int32_t number) {
  return plain(name_or_number<E>(number));
}

// The helpers below take an enumeration's number as the message holds it. A number the client has
// no name for (a value a newer platform added) shows the number itself in the usual style.

/// The job state's protocol name in its state colour ("SYNC_FAILED" in blue).
DescribedStyledContent color_status_from_job_state(std::int32_t state);
/// The app state's protocol name in its state colour.
DescribedStyledContent color_status_from_app_state(std::int32_t state);
/// The token kind in lower case ("oauth"), plain to the eye (SGR 0 ... SGR 0).
DescribedStyledContent token_kind(std::int32_t kind);
/// "UNKNOWN", "CPU", "RAM", plain to the eye; the maybe_ forms show "~" when absent.
DescribedStyledContent app_scaling_strategy_resource_type(std::int32_t type);
DescribedStyledContent maybe_app_scaling_strategy_resource_type(std::optional<std::int32_t> type);
/// "UNKNOWN", "JSON", "XML", "YAML", "PROMETHEUS", plain to the eye.
DescribedStyledContent custom_metrics_format(std::int32_t format);
DescribedStyledContent maybe_custom_metrics_format(std::optional<std::int32_t> format);
/// "UNKNOWN", "AVERAGE", "MIN", "MAX", "SUM", plain to the eye.
DescribedStyledContent custom_metrics_aggregation_type(std::int32_t type);
DescribedStyledContent maybe_custom_metrics_aggregation_type(std::optional<std::int32_t> type);

/// The cell of an enumeration value: its name in camel case ("SyncFailed", "ModelForgeOperator");
/// "Unknown" for a value the enumeration does not define.
template <ProtoEnum E>
std::string enum_cell(E value) {
  std::string_view name = debug_name(value);
  return name.empty() ? std::string("Unknown") : std::string(name);
}

// ---------------------------------------------------------------------------------------------
// Reshaping

/// Name to value; a name given twice keeps its last value.
std::map<std::string, std::string> reformat_env(const std::vector<ai::v1::Env>& env);
/// The words joined with one space, without quoting.
std::string reformat_command(const std::vector<std::string>& command);

// ---------------------------------------------------------------------------------------------
// Computed columns

/// The `age` column of a workload: how long ago it was created.
struct AgeEntity {
  std::string age;

  /// The age of a creation date in RFC 3339; "~" when the date does not read.
  static AgeEntity from_created_at(std::string_view created_at, Time now);
  static AgeEntity from(const ai::v1::Job& job, Time now);
  bool operator==(const AgeEntity&) const = default;
};

/// The `scaling_strategy` column of an app: "fixed (2)", "auto (1-3, 1, 75%)", "N/A" without a
/// strategy, "undefined" for a strategy with neither part.
struct ScalingStrategySummary {
  std::string scaling_strategy;

  static ScalingStrategySummary from(const ai::v1::App& app);
  bool operator==(const ScalingStrategySummary&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Inline values or files

/// The largest file read as the content of an option; a larger one names itself.
inline constexpr std::uintmax_t kMaxFileContent = 1024 * 1024;

/// Replaces a leading "~" with `home` when the text is "~" alone or starts with "~/" or "~\";
/// leaves the text as it is otherwise, or when `home` is unknown ("~user" and inner tildes stay).
std::string expand_leading_tilde(std::string text, const std::optional<std::filesystem::path>& home);

/// The whole content of a regular file of at most kMaxFileContent bytes of well-formed UTF-8;
/// nothing for anything else (missing, unreadable, a directory, FIFO or device, too large, binary).
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

/// The content of the file a text names, else the text itself: a leading "~" is first expanded to
/// the user's home directory, and the expanded text is what comes back when no readable UTF-8
/// file has that name. Never fails. Used for options that take a key either inline or as a file.
std::string file_content_or_string(std::string text);

}  // namespace zembu_grpc::display

namespace descriptor {

/// Every key shows the same date.
template <>
struct Describe<zembu_grpc::display::DescribedDateTime>
    : DescribeDefaults<zembu_grpc::display::DescribedDateTime> {
  static std::string to_field(const zembu_grpc::display::DescribedDateTime& value, std::string_view) {
    return value.text();
  }
};

template <>
struct Describe<zembu_grpc::display::OptionDescribedDateTime>
    : DescribeDefaults<zembu_grpc::display::OptionDescribedDateTime> {
  static std::string to_field(const zembu_grpc::display::OptionDescribedDateTime& value, std::string_view) {
    return value.text();
  }
};

template <>
struct Describe<zembu_grpc::display::DescribedStyledContent>
    : DescribeDefaults<zembu_grpc::display::DescribedStyledContent> {
  static std::string to_field(const zembu_grpc::display::DescribedStyledContent& value, std::string_view) {
    return value.rendered().text;
  }
};

/// A column of tables only: the record describes nothing.
template <>
struct Describe<zembu_grpc::display::AgeEntity> : DescribeDefaults<zembu_grpc::display::AgeEntity> {
  static std::optional<std::string> header_name(std::string_view key);
  static std::vector<std::string> headers() { return {"age"}; }
  static std::string to_field(const zembu_grpc::display::AgeEntity& value, std::string_view key);
  static Result describe(const zembu_grpc::display::AgeEntity&, Writer&, const Context&) { return {}; }
};

/// A column of tables only: the record describes nothing.
template <>
struct Describe<zembu_grpc::display::ScalingStrategySummary>
    : DescribeDefaults<zembu_grpc::display::ScalingStrategySummary> {
  static std::optional<std::string> header_name(std::string_view key);
  static std::vector<std::string> headers() { return {"scaling_strategy"}; }
  static std::string to_field(const zembu_grpc::display::ScalingStrategySummary& value, std::string_view key);
  static Result describe(const zembu_grpc::display::ScalingStrategySummary&, Writer&, const Context&) {
    return {};
  }
};

}  // namespace descriptor
