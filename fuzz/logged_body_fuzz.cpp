// An answer's body that quotes a secret of the run, as every level writes it: the debug line of the
// body read as text, the failure a refusal ends in, the body as a message or a nested field of its
// own, in text lines and in JSON lines. Whatever the body and wherever the secret stands in it, in
// any spelling a server may give it (JSON escapes of each kind, once and twice; percent-encoding in
// either case, "+" for a blank; character references; one over another), no line read back by any
// of those decoders shows a piece of the secret of kMinSecretLength bytes that the same body with
// the mask in its place does not show already. The spellings and the decoders are written here,
// apart from the code under test.
//
// The input: a byte choosing the spelling, a byte placing it in the body, a byte giving the
// secret's length, the secret, then the body.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/subscriber.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/utf8.hpp>

#include "check.hpp"

namespace {

namespace log = zembu_common::log;
namespace util = zembu_common::utils::util;

constexpr log::Logger logger("zembu_common::ai::api");

/// `line` without the times written in it ("2026-12-17T07:05:09.123459Z"): the two writings compared
/// run at different times, and a time may spell a piece of the secret ("…459Z TRACE" holds
/// "9Z TRA") in one of them only. Found by their shape, since a secret may mask the line's own
/// members around them.
std::string without_times(std::string_view line) {
  // The shape of a time up to its seconds: a digit where "9" stands, the rest as it is.
  constexpr std::string_view kShape = "9999-99-99T99:99:99";
  const auto fits = [&](std::size_t at) {
    if (at + kShape.size() > line.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
      const char c = line[at + i];
      if (kShape[i] == '9' ? c < '0' || c > '9' : c != kShape[i]) return false;
    }
    return true;
  };
  std::string out;
  for (std::size_t at = 0; at < line.size();) {
    if (!fits(at)) {
      out += line[at++];
      continue;
    }
    at += kShape.size();
    if (at < line.size() && line[at] == '.')
      for (++at; at < line.size() && line[at] >= '0' && line[at] <= '9';) ++at;
    if (at < line.size() && line[at] == 'Z') ++at;
  }
  return out;
}

/// The lines written, without their times.
class Lines final : public log::LineWriter {
 public:
  explicit Lines(std::string& out) : out_(out) {}
  void write(std::string_view line) override { out_ += without_times(line); }

 private:
  std::string& out_;
};

/// What the log writes of an answer whose body is `body`, in both line forms.
std::string written(std::string_view body) {
  std::string out;
  for (const bool json : {false, true}) {
    const log::ScopedSubscriber subscriber(std::make_unique<Lines>(out),
                                           {.json = json, .color = false, .max_level = log::Level::Trace});
    logger.debug("Response body read as text !", {{"body", util::logged_body(body)}});
    logger.error("request error: 400: " + util::shown_body(body));
    logger.error(util::cut_text(body));
    logger.trace(body, {{"answer", {{"body", std::string(body)}, {"status", 400}}}});
  }
  return out;
}

// How a server may spell the secret, each written here rather than taken from the code under test.

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// The character of `text` at `at` when it is valid UTF-8 there, and its length.
std::pair<char32_t, std::size_t> utf8_at(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  const std::size_t length = c < 0x80 ? 1 : c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
  if (length <= 1 || at + length > text.size() || !zembu_grpc::is_valid_utf8(text.substr(at, length)))
    return {c, 1};
  char32_t point = c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {point, length};
}

enum class JsonStyle { Short, Unicode, Slashes, Every };

/// `text` inside a JSON string: quotes, backslashes and controls escaped, and by `style` every
/// character past ASCII as "\uXXXX" (a pair past the first plane), "/" as "\/" too, or every
/// character so. Bytes that are no UTF-8 stay as they are.
std::string json_spelled(std::string_view text, JsonStyle style) {
  std::string out;
  const auto unit = [&](char32_t value) { out += fmt::format("\\u{:04x}", static_cast<unsigned>(value)); };
  for (std::size_t at = 0; at < text.size();) {
    const auto [point, length] = utf8_at(text, at);
    const bool valid = length > 1 || point < 0x80;
    at += length;
    if (style == JsonStyle::Every || (style != JsonStyle::Short && valid && point >= 0x80)) {
      if (!valid) {
        out += static_cast<char>(point);
      } else if (point >= 0x10000) {
        unit(0xD800 + ((point - 0x10000) >> 10));
        unit(0xDC00 + ((point - 0x10000) & 0x3FF));
      } else {
        unit(point);
      }
    } else if (length > 1 || point >= 0x80) {
      out += text.substr(at - length, length);
    } else if (point == '"' || point == '\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else if (point == '/' && style == JsonStyle::Slashes) {
      out += "\\/";
    } else if (point < 0x20) {
      unit(point);
    } else {
      out += static_cast<char>(point);
    }
  }
  return out;
}

/// `text` percent-encoded, every byte but a letter or a digit; `form`: a blank as "+".
std::string percent_spelled(std::string_view text, bool lower, bool form) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (ascii_alnum(byte)) {
      out += c;
    } else if (form && c == ' ') {
      out += '+';
    } else {
      out += lower ? fmt::format("%{:02x}", byte) : fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

enum class XmlStyle { Named, Decimal, Hex };

/// `text` with character references: the five XML names, or every ASCII character but a letter or
/// a digit by its number.
std::string xml_spelled(std::string_view text, XmlStyle style) {
  static constexpr std::array<std::pair<char, std::string_view>, 5> kNames = {
      {{'"', "&quot;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\'', "&apos;"}}};
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const auto named = std::ranges::find(kNames, c, &std::pair<char, std::string_view>::first);
    if (style == XmlStyle::Named && named != kNames.end()) {
      out += named->second;
    } else if (style != XmlStyle::Named && byte < 0x80 && !ascii_alnum(byte)) {
      out += style == XmlStyle::Decimal ? fmt::format("&#{};", byte) : fmt::format("&#x{:X};", byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string json_short(std::string_view text) {
  return json_spelled(text, JsonStyle::Short);
}

/// Every spelling inserted: as it is, each encoding, and one over another.
const std::vector<std::function<std::string(std::string_view)>>& spellings() {
  static const std::vector<std::function<std::string(std::string_view)>> all = {
      [](std::string_view s) { return std::string(s); },
      json_short,
      [](std::string_view s) { return json_spelled(s, JsonStyle::Unicode); },
      [](std::string_view s) { return json_spelled(s, JsonStyle::Slashes); },
      [](std::string_view s) { return json_short(json_short(s)); },
      [](std::string_view s) { return json_short(json_spelled(s, JsonStyle::Slashes)); },
      [](std::string_view s) { return percent_spelled(s, false, false); },
      [](std::string_view s) { return percent_spelled(s, true, false); },
      [](std::string_view s) { return percent_spelled(s, true, true); },
      [](std::string_view s) { return percent_spelled(json_short(s), false, false); },
      [](std::string_view s) { return percent_spelled(json_spelled(s, JsonStyle::Unicode), true, true); },
      [](std::string_view s) { return json_spelled(percent_spelled(s, true, false), JsonStyle::Every); },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::Named); },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::Decimal); },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::Hex); },
      [](std::string_view s) { return xml_spelled(json_short(s), XmlStyle::Named); },
  };
  return all;
}

// How a reader reads a line back, each decoder leaving what is no escape as it stands.

int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

/// The number of `count` hexadecimal digits at `at`, if they are.
std::optional<unsigned> hex_at(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = hex_digit(text[at + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

std::string json_decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != '\\' || at + 1 == text.size()) {
      out += text[at++];
      continue;
    }
    constexpr std::string_view kNamed = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
    if (const std::size_t named = kNamed.find(text[at + 1]); named != std::string_view::npos) {
      out += kMeant[named];
      at += 2;
      continue;
    }
    const auto high = text[at + 1] == 'u' ? hex_at(text, at + 2, 4) : std::nullopt;
    if (high && (*high < 0xD800 || *high > 0xDFFF)) {
      zembu_grpc::append_utf8(out, *high);
      at += 6;
      continue;
    }
    if (high && *high <= 0xDBFF && text.substr(at + 6).starts_with("\\u")) {
      if (const auto low = hex_at(text, at + 8, 4); low && *low >= 0xDC00 && *low <= 0xDFFF) {
        zembu_grpc::append_utf8(out, 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00));
        at += 12;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = text[at] == '%' ? hex_at(text, at + 1, 2) : std::nullopt;
    if (byte) {
      out += static_cast<char>(*byte);
      at += 3;
    } else {
      out += text[at] == '+' ? ' ' : text[at];
      ++at;
    }
  }
  return out;
}

std::string xml_decoded(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNames = {
      {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    const auto named =
        std::ranges::find_if(kNames, [&](const auto& name) { return rest.starts_with(name.first); });
    if (named != kNames.end()) {
      out += named->second;
      at += named->first.size();
      continue;
    }
    const std::size_t semicolon = rest.find(';');
    if (rest.starts_with("&#") && semicolon != std::string_view::npos && semicolon > 2 && semicolon <= 10) {
      const bool hex = rest[2] == 'x' || rest[2] == 'X';
      const std::string_view digits = rest.substr(hex ? 3 : 2, semicolon - (hex ? 3 : 2));
      unsigned long point = 0;
      bool number = !digits.empty();
      for (const char c : digits) {
        const int digit = hex ? hex_digit(c) : c >= '0' && c <= '9' ? c - '0' : -1;
        number = number && digit >= 0;
        point = point * (hex ? 16 : 10) + static_cast<unsigned>(std::max(digit, 0));
      }
      if (number && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF)) {
        zembu_grpc::append_utf8(out, static_cast<char32_t>(point));
        at += semicolon + 1;
        continue;
      }
    }
    out += text[at++];
  }
  return out;
}

/// `text` as each reader reads it: as it is, JSON escapes decoded once and twice, percent-encoding
/// decoded, character references decoded, and one over another.
std::vector<std::string> views(std::string_view text) {
  const std::string json = json_decoded(text);
  const std::string percent = percent_decoded(text);
  const std::string xml = xml_decoded(text);
  return {std::string(text),     json, json_decoded(json), percent_decoded(json), percent,
          json_decoded(percent), xml,  json_decoded(xml)};
}

/// Each piece of `secret` of kMinSecretLength bytes.
std::vector<std::string> pieces_of(std::string_view secret) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at + log::kMinSecretLength <= secret.size(); ++at)
    pieces.emplace_back(secret.substr(at, log::kMinSecretLength));
  return pieces;
}

/// Whether a view of `text` shows `piece`.
bool shows(const std::vector<std::string>& views_of_text, std::string_view piece) {
  return std::ranges::any_of(views_of_text,
                             [&](const std::string& view) { return view.find(piece) != std::string::npos; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(input[2]), size - 3);
  const std::string secret(input.substr(3, length));
  const std::string_view body = input.substr(3 + length);
  if (secret.size() < log::kMinSecretLength) return 0;
  const std::vector<std::string> pieces = pieces_of(secret);
  // A body that shows a piece of the secret by itself shows it, secret or not.
  const std::vector<std::string> body_views = views(body);
  for (const std::string& piece : pieces)
    if (shows(body_views, piece)) return 0;
  const std::string spelled = spellings()[static_cast<std::uint8_t>(input[0]) % spellings().size()](secret);
  const std::size_t place = body.size() * static_cast<std::uint8_t>(input[1]) / 255;
  const auto with = [&](std::string_view inserted) {
    return std::string(body.substr(0, place)).append(inserted).append(body.substr(place));
  };
  // What stands just before the place may change how the spelling reads ("\\" before "u0041"):
  // then the text no longer spells the secret.
  const std::string inserted = with(spelled);
  if (!shows(views(inserted), secret)) return 0;
  log::forget_secrets();
  log::register_secret(secret);
  const std::vector<std::string> shown = views(written(inserted));
  const std::vector<std::string> masked = views(written(with(log::kMask)));
  for (const std::string& piece : pieces) ZEMBU_FUZZ_CHECK(!shows(shown, piece) || shows(masked, piece));
  return 0;
}
