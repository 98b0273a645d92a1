// How a server may spell a text it quotes back, for tests that check what the program masks: the
// writers a server's code uses (JSON of each escaping habit, percent-encoding of each kind,
// character references of XML and HTML, the quoting of Python's repr, Go's %q and Rust's {:?}), laid one over
// another up to three deep, or each character by a writer drawn at random from one layer's kind.
//
// The oracle asks no reader: it keeps, for every layer, which part of the text spells which
// character of the secret, so that each piece of the secret has, at each depth, the exact text
// that spells it. A line shows the secret when it holds one of those texts (see telltales). A
// reader of the tests' own would read what its author thought of, as the program's readers do, and
// a spelling both miss would pass unseen; a writer's spelling is known whole. Written with no
// library at all: the fuzz targets build it in their own configuration.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html_names.hpp"

namespace zembu::testing::spellings {

/// The case of the hexadecimal digits a writer spells.
enum class Case { Lower, Upper };

namespace detail {

inline bool ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

/// `value` in hexadecimal, at least `width` digits.
inline std::string hex_of(unsigned long value, std::size_t width, Case digits) {
  const std::string_view kDigits = digits == Case::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  for (; value != 0 || out.size() < width; value >>= 4) out.insert(out.begin(), kDigits[value & 0xF]);
  return out;
}

inline bool surrogate(unsigned long point) {
  return point >= 0xD800 && point <= 0xDFFF;
}

inline void append_utf8(std::string& out, unsigned long point) {
  const auto byte = [&](unsigned long bits) { out += static_cast<char>(bits); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | point >> 6), byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    byte(0xE0 | point >> 12), byte(0x80 | (point >> 6 & 0x3F)), byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | point >> 18), byte(0x80 | (point >> 12 & 0x3F)), byte(0x80 | (point >> 6 & 0x3F)),
        byte(0x80 | (point & 0x3F));
  }
}

/// The character of `text` at `at` and its length when valid UTF-8 stands there (no overlong form,
/// no surrogate, nothing past U+10FFFF); else the byte there and 1.
inline std::pair<char32_t, std::size_t> utf8_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80         ? 1
                             : lead >> 5 == 0x6  ? 2
                             : lead >> 4 == 0xE  ? 3
                             : lead >> 3 == 0x1E ? 4
                                                 : 0;
  if (length <= 1 || at + length > text.size()) return {lead, 1};
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {lead, 1};
    point = point << 6 | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || surrogate(point)) return {lead, 1};
  return {point, length};
}

}  // namespace detail

/// A writer. Each belongs to a kind (JSON, percent, references, a language's quoting); a layer
/// that mixes draws each character's writer from its kind.
enum class Writer {
  JsonShort,     // quote, backslash and controls only ("\n", "\u001b"); the rest as it is
  JsonAscii,     // and every character past ASCII as "\uXXXX", a surrogate pair past the first plane
  JsonEvery,     // every character as "\uXXXX"
  JsonSlashes,   // short, and "/" as "\/"
  JsonHtmlSafe,  // short, and "&", "<", ">", U+2028, U+2029 as "\u0026"... (Go's encoding/json)
  Percent,       // every byte but letters, digits and "-._~" as "%XX", a blank too
  Form,          // the same with a blank as "+" (a form's field)
  Path,          // "+" and "$&,:;=@" kept, "/" and "\"" escaped (a path's segment)
  References,    // "&", "<", ">", "\"", "'" by their XML names
  HtmlNames,     // every character that has an HTML name by one of its names, drawn at random
  Decimal,       // every character but letters and digits by its decimal number
  Hex,           // the same by its hexadecimal number
  PythonRepr,    // Python's repr of a str: its choice of quotes, "\\", "\'", "\xHH" for controls
  PythonBytes,   // Python's repr of bytes: b'...', every byte past ASCII as "\xHH"
  GoQuote,       // Go's %q: "...", "\a" "\v" and the C escapes, "\xHH" for a byte of no character
  RustDebug,     // Rust's {:?}: "...", "\0", "\u{a0}" for a character it does not print
};

/// The kinds of writer: a mixing layer draws among the writers of one.
enum class Kind { Json, Percent, References, Quoting };

inline Kind kind_of(Writer writer) {
  return writer <= Writer::JsonHtmlSafe ? Kind::Json
         : writer <= Writer::Path       ? Kind::Percent
         : writer <= Writer::Hex        ? Kind::References
                                        : Kind::Quoting;
}

/// One layer of a spelling.
struct Layer {
  Writer writer;
  Case digits = Case::Upper;
  /// Each character by a writer drawn from the kind of `writer` (its percent writers those that
  /// read "+" alike, Percent and `writer`), the case of its digits drawn too. A quoting is never
  /// mixed: its quotes frame the whole.
  bool mixed = false;
  /// A number reference with leading zeros ("&#00034;").
  bool padded = false;
  /// A reference without its ";" wherever what follows cannot continue it, and where an HTML
  /// reader takes the name bare.
  bool bare = false;
};

/// A unit of a spelled text: the spelling of one character of the secret (`owner`, its index among
/// the secret's characters), or of a character a writer added (kAdded: quotes).
struct Unit {
  std::size_t owner;
  std::string text;
};
inline constexpr std::size_t kAdded = static_cast<std::size_t>(-1);
using Units = std::vector<Unit>;

/// A secret spelled by layers: its units as each layer left them, the secret's own first.
struct Spelling {
  std::string name;
  std::vector<Units> depths;
  std::string text() const {
    std::string out;
    for (const Unit& unit : depths.back()) out += unit.text;
    return out;
  }
};

namespace detail {

/// What a writer of a layer knows when it writes one character.
struct Context {
  const Layer& layer;
  std::mt19937& random;
  char quote;  // of a quoting
};

inline bool chance(std::mt19937& random) {
  return random() % 2 == 0;
}

inline std::string json_unit(unsigned long value, Case digits) {
  return "\\u" + hex_of(value, 4, digits);
}

inline std::string json_written(Writer writer, char32_t point, std::string_view bytes, Case digits) {
  if (bytes.size() == 1 && point >= 0x80) return std::string(bytes);  // no character: as it is
  const bool every = writer == Writer::JsonEvery;
  if (every || (writer == Writer::JsonAscii && point >= 0x80) ||
      (writer == Writer::JsonHtmlSafe &&
       (point == '&' || point == '<' || point == '>' || point == 0x2028 || point == 0x2029))) {
    if (point < 0x10000) return json_unit(point, digits);
    return json_unit(0xD800 + ((point - 0x10000) >> 10), digits) +
           json_unit(0xDC00 + ((point - 0x10000) & 0x3FF), digits);
  }
  constexpr std::string_view kShort = "\b\f\n\r\t", kNames = "bfnrt";
  if (point == '"' || point == '\\') return "\\" + std::string(bytes);
  if (point == '/' && writer == Writer::JsonSlashes) return "\\/";
  if (const auto named = kShort.find(static_cast<char>(point));
      point < 0x20 && named != std::string_view::npos)
    return std::string("\\") + kNames[named];
  if (point < 0x20) return json_unit(point, digits);
  return std::string(bytes);
}

inline std::string percent_written(Writer writer, std::string_view bytes, const Context& context) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const bool kept =
        ascii_alnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos ||
        (writer == Writer::Path && std::string_view("+$&,:;=@").find(c) != std::string_view::npos);
    const Case digits =
        context.layer.mixed ? (chance(context.random) ? Case::Lower : Case::Upper) : context.layer.digits;
    // A mixing layer escapes what it may keep, now and then.
    if (kept && !(context.layer.mixed && context.random() % 4 == 0))
      out += c;
    else if (c == ' ' && writer == Writer::Form && !(context.layer.mixed && chance(context.random)))
      out += '+';
    else
      out += '%' + hex_of(byte, 2, digits);
  }
  return out;
}

/// A control a number writer leaves as it is: HTML reads the C1 numbers as windows-1252 characters
/// and drops or refuses others, XML refuses them; a tab and a line feed are numbered.
inline bool unnumbered(char32_t point) {
  return (point < 0x20 && point != '\t' && point != '\n') || (point >= 0x7F && point <= 0x9F);
}

/// A reference of `writer` to `point`, with its ";"; nothing when it has none.
inline std::string reference_written(Writer writer, char32_t point, const Context& context, Case digits) {
  constexpr std::array<std::pair<char32_t, std::string_view>, 5> kXml = {
      {{'"', "&quot;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\'', "&apos;"}}};
  if (writer == Writer::References) {
    const auto named = std::ranges::find(kXml, point, &std::pair<char32_t, std::string_view>::first);
    return named != kXml.end() ? std::string(named->second) : std::string();
  }
  if (writer == Writer::HtmlNames) {
    // Its names that end in ";": a bare one is the same name without it.
    std::vector<std::string_view> names;
    for (const HtmlName& entry : kHtmlNames)
      if (entry.character == point && entry.name.ends_with(';')) names.push_back(entry.name);
    return names.empty() ? std::string() : "&" + std::string(names[context.random() % names.size()]);
  }
  if (unnumbered(point)) return {};
  const std::string zeros(context.layer.padded ? 1 + context.random() % 6 : 0, '0');
  if (writer == Writer::Decimal) return "&#" + zeros + std::to_string(point) + ";";
  return std::string("&#") + (digits == Case::Lower ? "x" : "X") + zeros + hex_of(point, 1, digits) + ";";
}

inline std::string references_written(Writer writer, char32_t point, std::string_view bytes,
                                      const Context& context) {
  if (bytes.size() == 1 && point >= 0x80) return std::string(bytes);  // no character: as it is
  const Case digits =
      context.layer.mixed ? (chance(context.random) ? Case::Lower : Case::Upper) : context.layer.digits;
  // "&" begins a reference: every writer escapes it. A number writer leaves letters and digits, a
  // mixing layer any other character now and then.
  if (point != '&' &&
      (context.layer.mixed ? context.random() % 3 == 0
                           : (writer == Writer::Decimal || writer == Writer::Hex) && ascii_alnum(point)))
    return std::string(bytes);
  const std::string reference = reference_written(writer, point, context, digits);
  return !reference.empty() ? reference : point == '&' ? "&amp;" : std::string(bytes);
}

inline bool printable_in_python(char32_t point) {
  return point >= 0x20 && point != 0x7F && !(point >= 0x80 && point <= 0xA0) && point != 0xAD &&
         point != 0x2028 && point != 0x2029;
}

inline std::string quoting_written(Writer writer, char32_t point, std::string_view bytes,
                                   const Context& context) {
  std::string out;
  const auto byte_escape = [&](unsigned char byte) { out += "\\x" + hex_of(byte, 2, Case::Lower); };
  if (point == '\\' || point == static_cast<unsigned char>(context.quote)) return "\\" + std::string(bytes);
  if (point == '\t') return "\\t";
  if (point == '\n') return "\\n";
  if (point == '\r') return "\\r";
  if (writer == Writer::RustDebug) {
    if (point == 0) return "\\0";
    if (bytes.size() == 1 && point >= 0x80) {  // no character: as a byte string shows it
      byte_escape(static_cast<unsigned char>(bytes[0]));
      return out;
    }
    if (point < 0x20 || point == 0x7F || (point >= 0x80 && !printable_in_python(point)))
      return "\\u{" + hex_of(point, 1, Case::Lower) + "}";
    return std::string(bytes);
  }
  if (writer == Writer::GoQuote) {
    constexpr std::string_view kShort = "\a\b\f\v", kNames = "abfv";
    if (const auto named = kShort.find(static_cast<char>(point));
        point < 0x20 && named != std::string_view::npos)
      return std::string("\\") + kNames[named];
    if (bytes.size() == 1 && (point < 0x20 || point >= 0x7F)) {
      byte_escape(static_cast<unsigned char>(bytes[0]));
      return out;
    }
    if (point >= 0x80 && !printable_in_python(point))
      return point < 0x10000 ? "\\u" + hex_of(point, 4, Case::Lower) : "\\U" + hex_of(point, 8, Case::Lower);
    return std::string(bytes);
  }
  if (writer == Writer::PythonBytes || bytes.size() == 1) {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte >= 0x7F)
        byte_escape(byte);
      else
        out += c;
    }
    return out;
  }
  if (printable_in_python(point)) return std::string(bytes);
  if (point < 0x100) {
    byte_escape(static_cast<unsigned char>(point));
    return out;
  }
  return "\\u" + hex_of(point, 4, Case::Lower);
}

/// The writers a mixing layer of `layer`'s kind draws from.
inline std::vector<Writer> mixed_writers(const Layer& layer) {
  switch (kind_of(layer.writer)) {
    case Kind::Json:
      return {Writer::JsonShort, Writer::JsonAscii, Writer::JsonEvery, Writer::JsonSlashes,
              Writer::JsonHtmlSafe};
    case Kind::Percent:
      return {Writer::Percent, layer.writer};
    case Kind::References:
      return {Writer::References, Writer::HtmlNames, Writer::Decimal, Writer::Hex};
    case Kind::Quoting:
      break;
  }
  return {layer.writer};
}

/// Whether a reference ending a unit may drop its ";" before `next` (the next byte written, or none
/// at the end of the text): nothing that could continue a name or a number, nor "=" (which an HTML
/// reader takes as part of an attribute's value).
inline bool may_end_bare(std::string_view reference, std::optional<char> next) {
  if (!reference.starts_with('&') || !reference.ends_with(';')) return false;
  if (next && (ascii_alnum(static_cast<unsigned char>(*next)) || *next == ';' || *next == '=')) return false;
  if (reference.starts_with("&#")) return true;
  const std::string_view name = reference.substr(1);
  const std::string_view bare = name.substr(0, name.size() - 1);
  return std::ranges::any_of(kHtmlNames, [&](const HtmlName& entry) { return entry.name == bare; });
}

}  // namespace detail

/// `units` written by `layer`, each character of each unit its own unit of the same owner.
inline Units written(const Units& units, const Layer& layer, std::mt19937& random) {
  std::string whole;
  for (const Unit& unit : units) whole += unit.text;
  // Python quotes with "'" unless the text holds one and no '"'; Go always with '"'.
  const char quote = layer.writer == Writer::GoQuote || layer.writer == Writer::RustDebug            ? '"'
                     : whole.find('\'') != std::string::npos && whole.find('"') == std::string::npos ? '"'
                                                                                                     : '\'';
  const detail::Context context{layer, random, quote};
  const std::vector<Writer> writers = detail::mixed_writers(layer);
  Units out;
  if (kind_of(layer.writer) == Kind::Quoting)
    out.push_back({kAdded, (layer.writer == Writer::PythonBytes ? "b" : "") + std::string(1, quote)});
  for (const Unit& unit : units)
    for (std::size_t at = 0; at < unit.text.size();) {
      const auto [point, length] = detail::utf8_at(unit.text, at);
      const std::string_view bytes = std::string_view(unit.text).substr(at, length);
      at += length;
      const Writer writer = layer.mixed ? writers[random() % writers.size()] : layer.writer;
      std::string text;
      switch (kind_of(writer)) {
        case Kind::Json:
          text = detail::json_written(
              writer, point, bytes,
              layer.mixed ? (detail::chance(random) ? Case::Lower : Case::Upper) : layer.digits);
          break;
        case Kind::Percent:
          text = detail::percent_written(writer, bytes, context);
          break;
        case Kind::References:
          text = detail::references_written(writer, point, bytes, context);
          break;
        case Kind::Quoting:
          text = detail::quoting_written(writer, point, bytes, context);
          break;
      }
      out.push_back({unit.owner, std::move(text)});
    }
  if (kind_of(layer.writer) == Kind::Quoting) out.push_back({kAdded, std::string(1, quote)});
  if (layer.bare && kind_of(layer.writer) == Kind::References)
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::optional<char> next;
      for (std::size_t j = i + 1; j < out.size() && !next; ++j)
        if (!out[j].text.empty()) next = out[j].text.front();
      if (detail::may_end_bare(out[i].text, next)) out[i].text.pop_back();
    }
  return out;
}

/// The name of `layer`, for a test's messages.
inline std::string name_of(const Layer& layer) {
  static constexpr std::array<std::string_view, 16> kNames = {"JSON",
                                                              "JSON ASCII",
                                                              "JSON all \\u",
                                                              "JSON \\/",
                                                              "HTML-safe JSON",
                                                              "percent",
                                                              "form",
                                                              "path",
                                                              "XML references",
                                                              "HTML names",
                                                              "decimal references",
                                                              "hex references",
                                                              "Python repr",
                                                              "Python bytes repr",
                                                              "Go %q",
                                                              "Rust {:?}"};
  std::string name(kNames[static_cast<std::size_t>(layer.writer)]);
  if (layer.mixed && kind_of(layer.writer) != Kind::Quoting) name += " mixed";
  if (layer.digits == Case::Lower && kind_of(layer.writer) != Kind::Quoting) name += " lower";
  if (layer.padded && (layer.writer == Writer::Decimal || layer.writer == Writer::Hex)) name += " padded";
  if (layer.bare && kind_of(layer.writer) == Kind::References) name += " bare";
  return name;
}

/// `secret` written by `layers`, the first one innermost; `random` draws what the layers leave to
/// chance (a name among a character's names, how many zeros, a mixing layer's writers).
inline Spelling spelled(std::string_view secret, const std::vector<Layer>& layers, std::mt19937& random) {
  Spelling spelling;
  Units units;
  for (std::size_t at = 0; at < secret.size();) {
    const std::size_t length = detail::utf8_at(secret, at).second;
    units.push_back({units.size(), std::string(secret.substr(at, length))});
    at += length;
  }
  spelling.depths.push_back(units);
  for (const Layer& layer : layers) {
    spelling.depths.push_back(written(spelling.depths.back(), layer, random));
    spelling.name += (spelling.name.empty() ? "" : ", then ") + name_of(layer);
  }
  if (layers.empty()) spelling.name = "as it is";
  return spelling;
}

/// `secret` written by `layers`, as a text, the random choices seeded by `seed`.
inline std::string spelled_text(std::string_view secret, const std::vector<Layer>& layers,
                                unsigned seed = 1) {
  std::mt19937 random(seed);
  return spelled(secret, layers, random).text();
}

/// How far a draw of layers goes: how many layers at most, the writers drawn among (those of
/// Writer up to `last`), and whether a layer may mix its kind's writers character by character.
struct Reach {
  std::size_t layers = 3;
  Writer last = Writer::RustDebug;
  bool mixed = true;
};

/// One to `reach.layers` layers drawn at random: any writer in any order, mixed or not, so that a
/// server's spelling nobody listed has its chance. A spelling's percent layers read "+" alike (all
/// as a blank, or all as itself): the text of two readings at once reads back as no one text.
inline std::vector<Layer> random_layers(std::mt19937& random, Reach reach = {}) {
  const bool plus_kept = detail::chance(random);
  std::vector<Layer> layers(1 + random() % reach.layers);
  for (Layer& layer : layers) {
    auto writer = static_cast<Writer>(random() % (static_cast<unsigned>(reach.last) + 1));
    if (writer == (plus_kept ? Writer::Form : Writer::Path)) writer = plus_kept ? Writer::Path : Writer::Form;
    layer = {.writer = writer,
             .digits = detail::chance(random) ? Case::Lower : Case::Upper,
             .mixed = reach.mixed && random() % 3 == 0,
             .padded = detail::chance(random),
             .bare = random() % 3 == 0};
  }
  return layers;
}

/// The characters a drawn secret is made of (random_secret): every byte that begins an escape,
/// quotes, blanks, controls and characters past ASCII, among letters and digits.
inline constexpr std::string_view kSecretAlphabet =
    "kQmW7pZrT3abcXYZ0189\"\\/+%& \t'<>;#=:\x01\x7f\u00e9\u20ac";

/// A secret of 8 to 19 bytes, whole characters drawn from `alphabet` (UTF-8).
inline std::string random_secret(std::mt19937& random, std::string_view alphabet = kSecretAlphabet) {
  std::string secret;
  for (const std::size_t length = 8 + random() % 12; secret.size() < length;) {
    std::size_t at = random() % alphabet.size();
    while ((static_cast<unsigned char>(alphabet[at]) & 0xC0) == 0x80) --at;  // a character's first byte
    do secret += alphabet[at++];
    while (at < alphabet.size() && (static_cast<unsigned char>(alphabet[at]) & 0xC0) == 0x80);
  }
  return secret;
}

/// The texts that show a piece of the spelled secret: each run of its characters of `least` bytes
/// or more (as short as that allows, from each character on) as each depth of `spelling` spells it,
/// the secret's own characters first. A line that holds one of them shows that piece, be it as the
/// server wrote it or with some of its layers read back.
inline std::vector<std::string> telltales(const Spelling& spelling, std::size_t least) {
  const Units& secret = spelling.depths.front();
  std::vector<std::string> out;
  for (std::size_t first = 0; first < secret.size(); ++first) {
    std::size_t bytes = 0, end = first;
    while (end < secret.size() && bytes < least) bytes += secret[end++].text.size();
    if (bytes < least) break;
    for (const Units& depth : spelling.depths) {
      std::string text;
      for (const Unit& unit : depth)
        if (unit.owner != kAdded && unit.owner >= first && unit.owner < end) text += unit.text;
      if (std::ranges::find(out, text) == out.end()) out.push_back(std::move(text));
    }
  }
  return out;
}

/// `text` with its JSON string escapes read once: how a log line quotes a text it holds (a text
/// line's fields, a JSON record's members). Whatever is no escape stays as it stands.
inline std::string json_unquoted(std::string_view text) {
  constexpr std::string_view kNamed = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
  const auto unit_at = [&](std::size_t at) -> std::optional<unsigned long> {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    unsigned long value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
      const int digit = detail::hex_digit(text[i]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
  };
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '\\' && at + 1 < text.size())
      if (const std::size_t named = kNamed.find(text[at + 1]); named != std::string_view::npos) {
        out += kMeant[named];
        at += 2;
        continue;
      }
    const auto high = unit_at(at);
    if (high && !detail::surrogate(*high)) {
      detail::append_utf8(out, *high);
      at += 6;
      continue;
    }
    if (const auto low = high && *high <= 0xDBFF ? unit_at(at + 6) : std::nullopt;
        low && *low >= 0xDC00 && *low <= 0xDFFF) {
      detail::append_utf8(out, 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00));
      at += 12;
      continue;
    }
    out += text[at++];
  }
  return out;
}

/// The `tells` (see telltales) that `text` shows, as it stands or with the quoting of the log's
/// lines read once or twice (a record that quotes a line).
inline std::vector<std::string> shown_telltales(std::string_view text,
                                                const std::vector<std::string>& tells) {
  std::vector<std::string> shown;
  std::string reading(text);
  for (int quoting = 0; quoting < 3; ++quoting) {
    for (const std::string& tell : tells)
      if (reading.find(tell) != std::string::npos && std::ranges::find(shown, tell) == shown.end())
        shown.push_back(tell);
    reading = json_unquoted(reading);
  }
  return shown;
}

}  // namespace zembu::testing::spellings
