#include <fmt/format.h>

#include <vector>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>

namespace zembu_common::log {
namespace {

using std::chrono::nanoseconds;

/// `path` relative to the source tree when it lies inside it, so lines do not carry build paths.
std::string_view source_file(std::string_view path) {
#ifdef ZEMBU_SOURCE_DIR
  constexpr std::string_view root = ZEMBU_SOURCE_DIR "/";
  if (path.starts_with(root)) path.remove_prefix(root.size());
#endif
  // A compiler cache can name sources relative to a build folder inside the tree.
  while (path.starts_with("../")) path.remove_prefix(3);
  return path;
}

/// "2024-05-01T12:30:00" for the whole second of `time`, and the nanoseconds past it.
std::pair<std::string, long> seconds_and_nanos(Clock::time_point time) {
  using namespace std::chrono;
  const auto since_epoch = time_point_cast<nanoseconds>(time);
  const auto day = floor<days>(since_epoch);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<seconds>(since_epoch - day)};
  const long nanos = (since_epoch - floor<seconds>(since_epoch)).count();
  return {fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      clock.hours().count(), clock.minutes().count(), clock.seconds().count()),
          nanos};
}

/// "2024-05-01T12:30:00.120000Z": always six fractional digits.
std::string rfc3339_micros(Clock::time_point time) {
  const auto [seconds, nanos] = seconds_and_nanos(time);
  return fmt::format("{}.{:06}Z", seconds, nanos / 1000);
}

/// `text` with its control characters escaped as JSON escapes them, so one event stays one line.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    }
  }
  return out;
}

// A field's value may hold a text an answer gave, which may quote a secret of the run in any of its
// registered forms: each text is masked where it stands, before quoting doubles its quotes and
// backslashes and the registered forms no longer match what the line shows.

Value masked(const Value& value);

/// `fields` with the registered secrets of every text masked, names and nested members included.
Value::Object masked(std::span<const Field> fields) {
  Value::Object out;
  out.reserve(fields.size());
  for (const Field& field : fields) out.push_back({mask_registered(field.name), masked(field.value)});
  return out;
}

Value masked(const Value& value) {
  if (const auto* text = std::get_if<std::string>(&value.data())) return Value(mask_registered(*text));
  if (const auto* members = std::get_if<Value::Object>(&value.data()))
    return Value(masked(std::span<const Field>(*members)));
  return value;
}

/// Appends `,"name":value` for each of `fields`.
void append_json_fields(std::string& out, std::span<const Field> fields) {
  for (const Field& field : masked(fields))
    fmt::format_to(std::back_inserter(out), ",{}:{}", json_quoted(field.name), json_text(field.value));
}

/// Appends ` name=value` for each of `fields`.
void append_text_fields(std::string& out, std::span<const Field> fields) {
  for (const Field& field : masked(fields))
    fmt::format_to(std::back_inserter(out), " {}={}", field.name, json_text(field.value));
}

/// The spans from the outermost down to `span`.
std::vector<const SpanNode*> span_chain(const SpanNode* span) {
  std::vector<const SpanNode*> chain;
  for (; span != nullptr; span = span->parent.get()) chain.insert(chain.begin(), span);
  return chain;
}

struct LevelStyle {
  std::string_view label;   // as the text line shows it, right-aligned in five columns
  std::string_view colour;  // the terminal code that starts it
};

/// How the text line shows `level`.
LevelStyle level_style(Level level) {
  static constexpr LevelStyle kStyles[] = {{"ERROR", "\x1b[31m"},
                                           {" WARN", "\x1b[33m"},
                                           {" INFO", "\x1b[32m"},
                                           {"DEBUG", "\x1b[34m"},
                                           {"TRACE", "\x1b[35m"}};
  return kStyles[static_cast<int>(level)];
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";

}  // namespace

std::string rfc3339_trimmed(Clock::time_point time) {
  auto [seconds, nanos] = seconds_and_nanos(time);
  if (nanos == 0) return seconds + "Z";
  std::string fraction = fmt::format("{:09}", nanos);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return fmt::format("{}.{}Z", seconds, fraction);
}

std::string json_quoted(std::string_view text) {
  return json_text(Value(text));
}

std::string json_line(const Event& event, const SpanNode* span, Clock::time_point now) {
  std::string out = "{\"msg\":";
  out += json_quoted(mask_registered(event.message.empty() ? event.target : event.message));
  if (event.location) {
    fmt::format_to(std::back_inserter(out), ",\"line\":{},\"file\":{}", event.location->line,
                   json_quoted(source_file(event.location->file)));
  } else {
    out += ",\"line\":null,\"file\":null";
  }
  fmt::format_to(std::back_inserter(out), ",\"target\":{},\"level\":\"{}\",\"time\":\"{}\"",
                 json_quoted(event.target), level_name(event.level), rfc3339_trimmed(now));
  append_json_fields(out, event.fields);
  if (span != nullptr) append_json_fields(out, span->stored);
  out += "}\n";
  return out;
}

std::string text_line(const Event& event, const SpanNode* span, Clock::time_point now, bool color) {
  const auto styled = [color](std::string_view code, std::string_view text) {
    return color ? fmt::format("{}{}{}", code, text, kReset) : std::string(text);
  };
  const LevelStyle style = level_style(event.level);
  std::string out =
      fmt::format("{} {} ", styled(kDim, rfc3339_micros(now)), styled(style.colour, style.label));
  const std::vector<const SpanNode*> chain = span_chain(span);
  for (const SpanNode* node : chain)
    fmt::format_to(std::back_inserter(out), "{}:", styled(kBold, node->name));
  if (!chain.empty()) out += ' ';
  out += escape_controls(mask_registered(event.message));
  append_text_fields(out, event.fields);
  for (const SpanNode* node : chain) append_text_fields(out, node->own);
  out += '\n';
  return out;
}

}  // namespace zembu_common::log
