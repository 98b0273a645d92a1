/*
 * Formats the values that tables and descriptions show: sizes, durations, dates, states, commands
 * and scaling strategies. Most functions return either a finished string or a text paired with a
 * style, the latter built through with_style. Numbers of enumerations become names first and are
 * coloured by that name where colour applies. Times arrive as RFC 3339 text or as timestamps, and
 * input that cannot be read becomes the absent mark or the epoch, depending on the type. Separate
 * helpers read a text argument as a file's content when it names one, and the end supplies headers
 * and cells for two of the records.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <descriptor/values.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/platform.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_grpc::display {
namespace {

namespace v1 = ai::v1;
namespace colour = descriptor::colour;
using std::chrono::seconds;

/// `n` below `base` as it is, else divided by `base` until below it or out of prefixes, with one
/// decimal. The comparison is made before rounding, so a value just under the next prefix reads
/// "1024.0" rather than moving up.
std::string scaled(std::uint64_t n, double base, const std::array<std::string_view, 8>& prefixes,
                   std::string_view unit) {
  // Small values stay whole numbers without a decimal: 1023 bytes gives "1023 B", while 1536 gives
  // "1.5 KiB".
  if (n < static_cast<std::uint64_t>(base))
    return unit.empty() ? std::to_string(n) : fmt::format("{} {}", n, unit);
  double value = static_cast<double>(n) / base;
  std::size_t prefix = 0;
  // The second test keeps prefix inside the table. 1048575 bytes divides once to 1023.999, which
  // is below 1024, so it stops there and prints as "1024.0 KiB".
  while (value >= base && prefix + 1 < prefixes.size()) {
    value /= base;
    ++prefix;
  }
  return fmt::format("{:.1f} {}{}", value, prefixes[prefix], unit);
}

// A 64-bit count gets no further than the sixth prefix in either table, about 16 Ei or 18.4 E.
constexpr std::array<std::string_view, 8> kBinary = {"Ki", "Mi", "Gi", "Ti", "Pi", "Ei", "Zi", "Yi"};
constexpr std::array<std::string_view, 8> kDecimal = {"k", "M", "G", "T", "P", "E", "Z", "Y"};

DescribedStyledContent with_style(std::string text, descriptor::Style style) {
  return {std::move(text), std::move(style)};
}

DescribedStyledContent foreground(std::string text, descriptor::Colour colour) {
  return with_style(std::move(text), {.foreground = colour});
}

DescribedStyledContent attribute(std::string text, descriptor::Attribute attribute) {
  return with_style(std::move(text), {.attributes = {attribute}});
}

// An absent number shows the absent mark in the same plain style as a present one, so both cases
// render alike.
template <ProtoEnum E>
DescribedStyledContent maybe_plain_name(std::optional<std::int32_t> number) {
  if (!number) return plain(std::string(descriptor::kAbsent));
  return plain_name<E>(*number);
}

}  // namespace

// Plain text still carries a style, the Reset attribute, rather than an empty one.
DescribedStyledContent plain(std::string text) {
  return attribute(std::move(text), descriptor::Attribute::Reset);
}

std::string human_bytes(std::uint64_t bytes) {
  return scaled(bytes, 1024, kBinary, "B");
}

std::string maybe_human_bytes(std::optional<std::uint64_t> bytes) {
  return bytes ? human_bytes(*bytes) : std::string(descriptor::kAbsent);
}

std::string human_count(std::uint64_t count) {
  return scaled(count, 1024, kBinary, "");
}

std::string human_bits_speed(std::uint64_t bits_per_second) {
  return scaled(bits_per_second, 1000, kDecimal, "bps");
}

// Each unit is kept until two of the next have passed, and the rest is dropped: 119 gives "119s",
// 120 gives "2m", 7199 gives "119m" and 172800 gives "2d".
std::string human_duration(std::uint64_t seconds) {
  if (seconds < 120) return fmt::format("{}s", seconds);
  if (seconds < 7200) return fmt::format("{}m", seconds / 60);
  if (seconds < 172800) return fmt::format("{}h", seconds / 3600);
  return fmt::format("{}d", seconds / 86400);
}

Time now() {
  return std::chrono::time_point_cast<Time::duration>(std::chrono::system_clock::now());
}

std::string age(Time then, Time now) {
  // duration_cast truncates toward zero.
  auto elapsed = std::chrono::duration_cast<seconds>(now - then).count();
  // A time in the future, as when two clocks disagree, counts as "0s". Without the clamp the cast
  // to unsigned would turn it into an enormous number of days.
  return human_duration(elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed));
}

std::string age_of(std::string_view rfc3339, Time now) {
  auto then = time::parse_rfc3339(rfc3339);
  return then ? age(*then, now) : std::string(descriptor::kAbsent);
}

// Text that does not parse becomes the epoch, shown as 01-01-70 00:00:00, whereas age_of and
// OptionDescribedDateTime treat it as absent.
DescribedDateTime DescribedDateTime::from_text(std::string_view rfc3339) {
  return {time::parse_rfc3339(rfc3339).value_or(Time{})};
}

DescribedDateTime DescribedDateTime::from_timestamp(std::optional<Timestamp> timestamp) {
  // Seconds beyond what a microsecond clock holds (about 292 thousand years) read as the epoch too.
  constexpr std::int64_t kLimit = std::int64_t{1} << 43;
  // The bound of 2^43 seconds is about 8.8e18 microseconds, under the 9.2e18 a signed 64-bit count
  // holds, which leaves room for the fraction added at the end.
  if (!timestamp || timestamp->nanos < 0 || timestamp->seconds > kLimit || timestamp->seconds < -kLimit)
    return {};
  // The double modulo brings negative seconds into 0 to 59: -1 gives 59, which is right for
  // 23:59:59 on the day before the epoch.
  bool on_59 = ((timestamp->seconds % 60) + 60) % 60 == 59;
  // Nanoseconds from one up to two billion mark a leap second, accepted only on second 59. The
  // extra billion is taken off, so the stored time stays within second 59 and the flag alone makes
  // text() print 60: 59 s with 1'500'000'000 ns is stored as 59.5 s and prints 00:00:60.
  bool leap = timestamp->nanos >= 1'000'000'000;
  if (timestamp->nanos >= 2'000'000'000 || (leap && !on_59)) return {};
  auto nanos = leap ? timestamp->nanos - 1'000'000'000 : timestamp->nanos;
  return {Time{seconds(timestamp->seconds)} + std::chrono::microseconds(nanos / 1000), leap};
}

std::string DescribedDateTime::text() const {
  // Flooring, unlike a truncating cast, puts times before the epoch on the right day and keeps
  // time - day from being negative.
  auto day = std::chrono::floor<std::chrono::days>(time);
  std::chrono::year_month_day date{day};
  std::chrono::hh_mm_ss clock{std::chrono::floor<seconds>(time - day)};
  // The remainder keeps the sign of the year, so negative years are moved up by 100 below: -1
  // shows as 99.
  int year = static_cast<int>(date.year()) % 100;
  return fmt::format("{:02}-{:02}-{:02} {:02}:{:02}:{:02}", unsigned(date.day()), unsigned(date.month()),
                     year < 0 ? year + 100 : year, clock.hours().count(), clock.minutes().count(),
                     leap_second ? 60 : clock.seconds().count());
}

// A missing text and an unreadable one both leave the value empty, so text() shows the absent mark
// for either.
OptionDescribedDateTime OptionDescribedDateTime::from_text(const std::optional<std::string>& rfc3339) {
  if (!rfc3339) return {};
  auto time = time::parse_rfc3339(*rfc3339);
  if (!time) return {};
  return {DescribedDateTime{*time}};
}

std::string OptionDescribedDateTime::text() const {
  return value ? value->text() : std::string(descriptor::kAbsent);
}

descriptor::Styled DescribedStyledContent::rendered() const {
  return descriptor::styled(text, style);
}

DescribedStyledContent underlined(std::string text) {
  return attribute(std::move(text), descriptor::Attribute::Underlined);
}

// A missing text becomes an empty string here and in bold_option, not the absent mark.
DescribedStyledContent maybe_underlined(const std::optional<std::string>& text) {
  return underlined(text.value_or(""));
}

DescribedStyledContent bold_option(const std::optional<std::string>& text) {
  return attribute(text.value_or(""), descriptor::Attribute::Bold);
}

// Matches whole upper-case names exactly. Anything else stays blue, including PENDING, DELETED and
// the digits of a state without a name.
DescribedStyledContent color_status(std::string text) {
  descriptor::Colour colour = colour::blue;
  if (text == "RUNNING" || text == "DONE" || text == "SUCCEEDED")
    colour = colour::green;
  else if (text == "FAILED" || text == "ERROR")
    colour = colour::red;
  else if (text == "TIMEOUT" || text == "INTERRUPTED" || text == "INTERRUPTING")
    colour = colour::yellow;
  else if (text == "DELETING")
    colour = colour::grey;
  // The text is moved away here, so the comparisons have to come before it.
  return foreground(std::move(text), colour);
}

// Job and app states both pass through color_status, so a new name in its list changes the colour
// in both.
DescribedStyledContent color_status_from_job_state(std::int32_t state) {
  return color_status(name_or_number<v1::job_state::JobState>(state));
}

DescribedStyledContent color_status_from_app_state(std::int32_t state) {
  return color_status(name_or_number<v1::app_state::AppState>(state));
}

DescribedStyledContent token_kind(std::int32_t kind) {
  std::string text = name_or_number<v1::token_kind::TokenKind>(kind);
  // Lowers ASCII letters only and independently of the locale; the digits of an unnamed kind pass
  // through unchanged.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return plain(std::move(text));
}

DescribedStyledContent app_scaling_strategy_resource_type(std::int32_t type) {
  return plain_name<v1::scaling_resource_type::ScalingResourceType>(type);
}
DescribedStyledContent maybe_app_scaling_strategy_resource_type(std::optional<std::int32_t> type) {
  return maybe_plain_name<v1::scaling_resource_type::ScalingResourceType>(type);
}
DescribedStyledContent custom_metrics_format(std::int32_t format) {
  return plain_name<v1::custom_metrics_format::CustomMetricsFormat>(format);
}
DescribedStyledContent maybe_custom_metrics_format(std::optional<std::int32_t> format) {
  return maybe_plain_name<v1::custom_metrics_format::CustomMetricsFormat>(format);
}
DescribedStyledContent custom_metrics_aggregation_type(std::int32_t type) {
  return plain_name<v1::custom_metrics_aggregation_type::CustomMetricsAggregationType>(type);
}
DescribedStyledContent maybe_custom_metrics_aggregation_type(std::optional<std::int32_t> type) {
  return maybe_plain_name<v1::custom_metrics_aggregation_type::CustomMetricsAggregationType>(type);
}

std::map<std::string, std::string> reformat_env(const std::vector<v1::Env>& env) {
  std::map<std::string, std::string> map;
  // The last value wins for a repeated name, and the result is sorted by name: A=1, B=2, A=3
  // becomes A=3, B=2.
  for (const auto& variable : env) map.insert_or_assign(variable.name, variable.value);
  return map;
}

// Arguments are joined with single spaces and no quoting, so "echo hi" as one argument looks the
// same as two. The result is for display, not for running again.
std::string reformat_command(const std::vector<std::string>& command) {
  std::string text;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (i) text += ' ';
    text += command[i];
  }
  return text;
}

AgeEntity AgeEntity::from_created_at(std::string_view created_at, Time now) {
  return {age_of(created_at, now)};
}

AgeEntity AgeEntity::from(const v1::Job& job, Time now) {
  return from_created_at(job.created_at, now);
}

// Tries the cases in order: no spec or strategy gives "N/A", a fixed strategy wins over an
// automatic one, and a strategy with neither gives "undefined".
ScalingStrategySummary ScalingStrategySummary::from(const v1::App& app) {
  if (!app.spec || !app.spec->scaling_strategy) return {"N/A"};
  const auto& strategy = *app.spec->scaling_strategy;
  if (strategy.fixed) return {fmt::format("fixed ({})", strategy.fixed->replicas)};
  if (!strategy.automatic) return {"undefined"};
  const auto& automatic = *strategy.automatic;
  // The parenthesis opened here stays open while the optional parts are added, and is closed just
  // before the return. Replicas 1 to 5 with a usage target of 75 give "auto (1-5, 75%)".
  std::string text = fmt::format("auto ({}-{}", automatic.replicas_min, automatic.replicas_max);
  // The resource type and the metrics format show as their numbers.
  if (automatic.resource_type) text += fmt::format(", {}", to_i32(*automatic.resource_type));
  if (automatic.average_usage_target) text += fmt::format(", {}%", *automatic.average_usage_target);
  if (const auto& metrics = automatic.custom_metrics) {
    text +=
        fmt::format(", custom-metrics based (API URL = {}, metric location : {}, metric target value = {}",
                    metrics->api_url, metrics->value_location, descriptor::float_cell(metrics->target_value));
    // The format belongs inside the inner parenthesis opened by the custom metrics text, which the
    // next statement closes.
    if (metrics->format) text += fmt::format(", metric format = {}", to_i32(*metrics->format));
    text += ')';
  }
  text += ')';
  return {std::move(text)};
}

// Only a tilde standing alone or before a slash or backslash is replaced, so "~bob/x" is left as
// it is. The separator is kept: with home /home/u, "~/x" becomes "/home/u/x". With no home
// directory the text is returned unchanged.
std::string expand_leading_tilde(std::string text, const std::optional<std::filesystem::path>& home) {
  bool leading = text == "~" || text.starts_with("~/") || text.starts_with("~\\");
  if (!leading || !home) return text;
  return home->string() + text.substr(1);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  // A file, or a device read as one: /dev/null ends at once and holds nothing, /dev/zero stops at
  // the bound, and a terminal, whose read would wait, is no file. A FIFO is never read: what it
  // gives depends on the moment. O_NONBLOCK keeps the open and the reads from waiting.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // The size test refuses a large file before anything is read. The descriptor must be closed on
  // this path as well as after the loop.
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode)) ||
      std::uintmax_t(info.st_size) > kMaxFileContent) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  char chunk[8192];
  bool ok = true;
  for (;;) {
    // A read may return fewer bytes than asked, so only 0 counts as the end.
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      content.append(chunk, static_cast<std::size_t>(n));
      // The file may grow after fstat: the limit holds for what is read, too.
      if (content.size() > kMaxFileContent) {
        ok = false;
        break;
      }
    } else if (n == 0) {
      // An empty file ends here at once with ok still true, so it yields an empty string rather
      // than no value.
      break;
    } else if (errno != EINTR) {
      // An interrupted read is simply tried again. Other errors abandon the file, including
      // EAGAIN, which is how a read that would wait fails under O_NONBLOCK.
      ok = false;
      break;
    }
  }
  ::close(fd);
  // Validity is checked on the whole content, since a character may be split between two chunks. A
  // partial read is never returned.
  if (!ok || !is_valid_utf8(content)) return std::nullopt;
  return content;
}

// A text naming a readable file is replaced by its content, even when that is empty. Otherwise the
// text comes back with its tilde already expanded, not as it was given.
std::string file_content_or_string(std::string text) {
  std::string expanded = expand_leading_tilde(std::move(text), platform::home_dir());
  if (auto content = read_utf8_file(expanded)) return std::move(*content);
  return expanded;
}

}  // namespace zembu_grpc::display

namespace descriptor {

namespace {
// Only the first part that get_keys returns is compared; the second is ignored.
constexpr bool is_key(std::string_view key, std::string_view name) {
  return get_keys(key).first == name;
}
}  // namespace

// This and to_field must recognise the same key. An unknown one gives no header here and
// kFieldNotFound there.
std::optional<std::string> Describe<zembu_grpc::display::AgeEntity>::header_name(std::string_view key) {
  if (is_key(key, "age")) return "AGE";
  return std::nullopt;
}

std::string Describe<zembu_grpc::display::AgeEntity>::to_field(const zembu_grpc::display::AgeEntity& value,
                                                               std::string_view key) {
  return is_key(key, "age") ? sanitize(value.age) : std::string(kFieldNotFound);
}

// Follows the same pairing as AgeEntity: a renamed key has to change in both functions, or the
// column gets a header whose cells read kFieldNotFound.
std::optional<std::string> Describe<zembu_grpc::display::ScalingStrategySummary>::header_name(
    std::string_view key) {
  if (is_key(key, "scaling_strategy")) return "SCALING_STRATEGY";
  return std::nullopt;
}

std::string Describe<zembu_grpc::display::ScalingStrategySummary>::to_field(
    const zembu_grpc::display::ScalingStrategySummary& value, std::string_view key) {
  // The summary quotes the platform's metric URL and location.
  return is_key(key, "scaling_strategy") ? sanitize(value.scaling_strategy) : std::string(kFieldNotFound);
}

}  // namespace descriptor
