/*
 * Turns bytes in a declared or marked encoding into UTF-8. A caller holding a MIME type takes the
 * label from charset_parameter, maps it to an encoding name with encoding_for_label and hands that
 * name to decode; decode itself knows names, not labels. One static table ties labels, names and
 * decoding families together, and decode picks its routine by family. UTF-8 and UTF-16 are decoded
 * by hand, the legacy encodings through iconv. The tables built for single-byte encodings are the
 * one state shared between calls, guarded by a mutex.
 */
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <zembu_common/utils/encoding.hpp>
#include <zembu_common/utils/text.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::utils::encoding {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// How an encoding is decoded.
enum class Family {
  Utf8,
  Utf16Le,
  Utf16Be,
  SingleByte,   // one byte, one character: a table built from iconv
  MultiByte,    // decoded by iconv
  Replacement,  // encodings unsafe to decode: the whole input is one U+FFFD
  UserDefined,  // bytes above 0x7F in the private-use range U+F780..U+F7FF
};

// One encoding. `name` is what encoding_for_label returns, what row_named searches for and the key
// of the tables in high_bytes, so it must be unique. Labels must be in lower case, because the
// label looked up is lowered before it is compared.
struct EncodingRow {
  std::string_view name;
  Family family;
  // Null for the families decoded without iconv. Two rows may share a converter, as gbk and
  // gb18030 do.
  const char* iconv_name;
  std::string_view labels;  // separated by single blanks
};

// The web's encodings and every label that names each; iconv decodes the legacy ones.
constexpr EncodingRow kEncodings[] = {
    {"utf-8", Family::Utf8, nullptr,
     "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"ibm866", Family::SingleByte, "IBM866", "866 cp866 csibm866 ibm866"},
    {"iso-8859-2", Family::SingleByte, "ISO-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"iso-8859-3", Family::SingleByte, "ISO-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"iso-8859-4", Family::SingleByte, "ISO-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"iso-8859-5", Family::SingleByte, "ISO-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"iso-8859-6", Family::SingleByte, "ISO-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e iso-8859-6-i "
     "iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"iso-8859-7", Family::SingleByte, "ISO-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    {"iso-8859-8", Family::SingleByte, "ISO-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual"},
    {"iso-8859-8-i", Family::SingleByte, "ISO-8859-8", "csiso88598i iso-8859-8-i logical"},
    {"iso-8859-10", Family::SingleByte, "ISO-8859-10",
     "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"iso-8859-13", Family::SingleByte, "ISO-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"iso-8859-14", Family::SingleByte, "ISO-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"iso-8859-15", Family::SingleByte, "ISO-8859-15",
     "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"iso-8859-16", Family::SingleByte, "ISO-8859-16", "iso-8859-16"},
    {"koi8-r", Family::SingleByte, "KOI8-R", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"koi8-u", Family::SingleByte, "KOI8-U", "koi8-ru koi8-u"},
    {"macintosh", Family::SingleByte, "MACINTOSH", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", Family::SingleByte, "CP874",
     "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", Family::SingleByte, "CP1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", Family::SingleByte, "CP1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", Family::SingleByte, "CP1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 "
     "iso_8859-1 "
     "iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", Family::SingleByte, "CP1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", Family::SingleByte, "CP1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", Family::SingleByte, "CP1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", Family::SingleByte, "CP1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", Family::SingleByte, "CP1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", Family::SingleByte, "CP1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", Family::SingleByte, "MAC-CYRILLIC", "x-mac-cyrillic x-mac-ukrainian"},
    {"gbk", Family::MultiByte, "GB18030",
     "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", Family::MultiByte, "GB18030", "gb18030"},
    {"big5", Family::MultiByte, "BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"euc-jp", Family::MultiByte, "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"iso-2022-jp", Family::MultiByte, "ISO-2022-JP", "csiso2022jp iso-2022-jp"},
    {"shift_jis", Family::MultiByte, "CP932",
     "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"euc-kr", Family::MultiByte, "CP949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
     "windows-949"},
    {"replacement", Family::Replacement, nullptr,
     "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement"},
    {"utf-16be", Family::Utf16Be, nullptr, "unicodefffe utf-16be"},
    {"utf-16le", Family::Utf16Le, nullptr,
     "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", Family::UserDefined, nullptr, "x-user-defined"},
};

// Relies on utf-8 being the first row of the table; another row put before it would change the
// fallback of decode.
const EncodingRow& utf8_row() {
  return kEncodings[0];
}

// Matches the exact name, letter case included, and gives null for anything else, even a valid
// label such as "latin1".
const EncodingRow* row_named(std::string_view name) {
  const auto* row = std::ranges::find(kEncodings, name, &EncodingRow::name);
  return row == std::end(kEncodings) ? nullptr : row;
}

// Compares whole labels, not substrings: in "l5 latin5" the label "latin" is not found. With
// single blanks between labels no piece is empty, so an empty label matches nothing.
bool has_label(std::string_view labels, std::string_view label) {
  while (!labels.empty()) {
    // Without a further blank, find gives npos and the minimum makes the rest of the text the last
    // label.
    const std::size_t blank = std::min(labels.find(' '), labels.size());
    if (labels.substr(0, blank) == label) return true;
    labels.remove_prefix(std::min(blank + 1, labels.size()));
  }
  return false;
}

// Used for labels. It accepts the form feed, which the whitespace of MIME types below does not.
bool is_ascii_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_http_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

using text::ascii_lower;

// The result is a view into `text`, so it lives no longer than the bytes behind it; text made only
// of blanks comes back empty.
std::string_view trim(std::string_view text, bool (*blank)(char)) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// An empty text is no token, which is how charset_parameter refuses a missing type or subtype.
bool is_token(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

/// Characters a parameter value may hold: tab, and printable ASCII or any byte above 0x7F.
bool is_quoted_string_text(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    // Compared unsigned, since bytes above 0x7F would be negative in a signed char and fail the
    // range test.
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7F);
  });
}

// Decodes one sequence per round and writes one U+FFFD for each broken one. F0 9F 41 gives U+FFFD
// and then "A": 9F fits after F0, 41 does not and is read again as a lead.
void decode_utf8(std::string& out, std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      // ASCII stands for itself: a whole run of it is copied at once.
      std::size_t end = i + 1;
      while (end < in.size() && static_cast<unsigned char>(in[end]) < 0x80) ++end;
      out.append(in.substr(i, end - i));
      i = end;
      continue;
    }
    int need = 0;
    // Bounds of the next continuation byte. Some leads narrow them for the first one to shut out
    // overlong forms, surrogates and values above U+10FFFF: E0 80 fails, as 80 is below A0.
    unsigned char lower = 0x80, upper = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, c = lead & 0x0F;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3, c = lead & 0x07;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    }
    std::size_t j = i + 1;
    // A lead from 0x80 to 0xC1 or above 0xF4 leaves `need` at 0, so that single byte becomes
    // U+FFFD.
    bool ok = need > 0;
    for (int k = 0; ok && k < need; ++k, ++j) {
      const auto b = j < in.size() ? static_cast<unsigned char>(in[j]) : 0;
      // The byte that breaks a sequence is not consumed: it may start the next one.
      if (j >= in.size() || b < lower || b > upper) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
      // sign.
      c = (c << 6) | (b & 0x3F);
      // The narrowed bounds hold for the first continuation byte only.
      lower = 0x80, upper = 0xBF;
    }
    zembu_grpc::append_utf8(out, ok ? c : kReplacement);
    i = ok ? j : std::max(j, i + 1);
  }
}

// Reads two bytes at a time and joins surrogate pairs; a surrogate without its partner becomes
// U+FFFD.
void decode_utf16(std::string& out, std::string_view in, bool big_endian) {
  // Needs i + 1 to be inside the input; both callers below check that first.
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  std::size_t i = 0;
  for (; i + 1 < in.size(); i += 2) {
    const char32_t u = unit(i);
    // A pair needs four bytes from here. If the next unit is no low surrogate, it is not consumed
    // and the following round reads it by itself.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        zembu_grpc::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        // Steps over the low surrogate; the loop adds the other two bytes.
        i += 2;
        continue;
      }
    }
    zembu_grpc::append_utf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
  }
  if (i < in.size()) zembu_grpc::append_utf8(out, kReplacement);  // an odd byte at the end
}

/// An iconv conversion to UTF-8, closed when it goes away.
class Converter {
 public:
  // The constructor reports no failure, so callers must ask ok() before convert; an encoding the
  // system's iconv lacks ends up there.
  explicit Converter(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open signals failure with -1 cast to iconv_t, not with a null pointer.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  /// Appends `in` decoded: a byte that does not convert, or a sequence cut short at the end, as U+FFFD.
  void convert(std::string& out, std::string_view in) {
    // The signature of iconv wants a non-const pointer, though it only moves the pointer and
    // leaves the input bytes alone.
    char* src = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char buffer[4096];
    while (true) {
      char* dst = buffer;
      std::size_t room = sizeof buffer;
      // With the input used up, a call without input flushes what a stateful decoder holds back.
      const std::size_t result =
          left > 0 ? iconv(cd_, &src, &left, &dst, &room) : iconv(cd_, nullptr, nullptr, &dst, &room);
      // Saved at once, because the append below may allocate and change errno.
      const int error = errno;
      // Output is kept before the result is judged: iconv may have converted many characters
      // before it stopped at a bad one.
      out.append(buffer, static_cast<std::size_t>(dst - buffer));
      if (result != static_cast<std::size_t>(-1)) {
        if (left == 0 && dst == buffer) return;  // input done and the state flushed
        continue;
      }
      // The output buffer was full. `src` and `left` already stand past what was converted, so the
      // next round goes on with an empty buffer.
      if (error == E2BIG) continue;
      zembu_grpc::append_utf8(out, kReplacement);
      if (error == EINVAL) {  // cut short at the end
        // Drops the incomplete rest, which could never convert; the next round then makes the call
        // without input.
        left = 0;
        continue;
      }
      // Gives up one byte, not a whole sequence, so the byte after a bad lead gets its own chance
      // to convert.
      ++src, --left;  // skip the byte that does not convert and go on
    }
  }

 private:
  iconv_t cd_;
};

using ByteTable = std::array<char32_t, 128>;

/// The characters of bytes 0x80..0xFF of a single-byte encoding, built once from iconv.
const ByteTable& high_bytes(const EncodingRow& row) {
  // Held while a table is built too, so two threads cannot build or insert at the same time.
  static std::mutex lock;
  static std::map<std::string_view, ByteTable> tables;
  const std::scoped_lock guard(lock);
  if (auto found = tables.find(row.name); found != tables.end()) return found->second;
  ByteTable table;
  const bool windows = row.name.starts_with("windows-");
  for (int b = 0x80; b <= 0xFF; ++b) {
    // A fresh converter for each byte keeps the state left by one byte from affecting the next.
    Converter converter(row.iconv_name);
    std::string utf8;
    char byte = static_cast<char>(b);
    if (converter.ok()) converter.convert(utf8, std::string_view(&byte, 1));
    std::size_t i = 0;
    // Bytes that give no character are stored as U+FFFD, and so is the whole upper half when iconv
    // does not know the encoding, except for the windows rule below.
    char32_t c = converter.ok() && !utf8.empty() ? zembu_grpc::next_code_point(utf8, i) : kReplacement;
    // The web's windows tables give the bytes left unassigned in 0x80..0x9F their C1 control.
    if (c == kReplacement && windows && b <= 0x9F) c = static_cast<char32_t>(b);
    table[b - 0x80] = c;
  }
  // The key views a string literal of kEncodings, so it outlives the map.
  return tables.emplace(row.name, table).first->second;
}

// Fetches the table once per call, so the lock is taken once and not for each byte. Bytes below
// 0x80 are copied as ASCII without asking the table.
void decode_single_byte(std::string& out, std::string_view in, const EncodingRow& row) {
  const ByteTable& table = high_bytes(row);
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      zembu_grpc::append_utf8(out, table[b - 0x80]);
    }
  }
}

}  // namespace

// Cleans the label and then searches the rows in order: "\tSJIS " becomes "sjis" and gives
// "shift_jis". The view returned points into the static table and does not depend on `label`.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const std::string key = ascii_lower(trim(label, is_ascii_whitespace));
  for (const auto& row : kEncodings) {
    if (has_label(row.labels, key)) return row.name;
  }
  return std::nullopt;
}

// Checks type and subtype first, then walks the parameters and returns the first usable charset.
// The value is returned as written, so it is still a label to pass to encoding_for_label.
std::optional<std::string> charset_parameter(std::string_view mime_type) {
  std::string_view text = trim(mime_type, is_http_whitespace);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || !is_token(text.substr(0, slash))) return std::nullopt;
  // Without parameters this is the end of the text, and the loop below does not run.
  const std::size_t semicolon = std::min(text.find(';', slash), text.size());
  if (!is_token(trim(text.substr(slash + 1, semicolon - slash - 1), is_http_whitespace))) return std::nullopt;
  std::size_t i = semicolon;
  // At the top of each round `i` stands on a ";", and every path that continues must restore that.
  while (i < text.size()) {
    ++i;  // the ";"
    while (i < text.size() && is_http_whitespace(text[i])) ++i;
    const std::size_t name_end = std::min(text.find_first_of(";=", i), text.size());
    // The name is not trimmed at its end, so "charset =x" does not count as a charset.
    const std::string name = ascii_lower(text.substr(i, name_end - i));
    i = name_end;
    if (i >= text.size()) break;
    // A parameter without "=" is passed over; `i` already stands on the next ";".
    if (text[i] == ';') continue;
    ++i;  // the "="
    std::string value;
    if (i < text.size() && text[i] == '"') {
      // Inside quotes a ";" is part of the value, and a backslash makes the next character
      // literal: "a\"b" gives a"b. A missing closing quote takes the text up to its end.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
      // Whatever stands between the closing quote and the next ";" is ignored.
      i = std::min(text.find(';', i), text.size());
    } else {
      const std::size_t end = std::min(text.find(';', i), text.size());
      value = std::string(trim(text.substr(i, end - i), is_http_whitespace));
      i = end;
      // An empty unquoted value is skipped and a later charset may still be found, whereas a
      // quoted empty one is returned as an empty string.
      if (value.empty()) continue;
    }
    // A charset whose value holds a control character other than tab is passed over in favour of a
    // later one.
    if (name == "charset" && is_token(name) && is_quoted_string_text(value)) return value;
  }
  return std::nullopt;
}

// Chooses the row by name, lets a byte-order mark overrule it and then decodes by family.
std::string decode(std::string_view bytes, std::string_view encoding) {
  const EncodingRow* row = row_named(encoding);
  if (!row) row = &utf8_row();
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    row = &utf8_row();
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    // Both names are in the table, so the row is not null. FF FE 41 00 selects utf-16le, and the
    // remaining 41 00 gives "A".
    row = row_named(bytes[0] == '\xFF' ? "utf-16le" : "utf-16be");
    bytes.remove_prefix(2);
  }
  std::string out;
  // Only a first estimate: one input byte can become up to three bytes of UTF-8, and the string
  // then grows.
  out.reserve(bytes.size());
  switch (row->family) {
    case Family::Utf8:
      decode_utf8(out, bytes);
      break;
    case Family::Utf16Le:
    case Family::Utf16Be:
      decode_utf16(out, bytes, row->family == Family::Utf16Be);
      break;
    case Family::SingleByte:
      decode_single_byte(out, bytes, *row);
      break;
    case Family::MultiByte:
      if (Converter converter(row->iconv_name); converter.ok()) {
        converter.convert(out, bytes);
      } else {
        // When iconv cannot open the encoding the bytes are read as UTF-8, which keeps at least
        // their ASCII part.
        decode_utf8(out, bytes);
      }
      break;
    case Family::Replacement:
      // Empty input stays empty; anything else collapses to one character, however long it is.
      if (!bytes.empty()) zembu_grpc::append_utf8(out, kReplacement);
      break;
    case Family::UserDefined:
      for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Byte 0x80 gives U+F780 and 0xFF gives 0xF780 + 0x7F = U+F7FF, so the original byte can
        // be recovered from the character.
        zembu_grpc::append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{0xF780} + (b - 0x80));
      }
      break;
  }
  return out;
}

}  // namespace zembu_common::utils::encoding
