#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/emitter.hpp>
#include <zembu_grpc/json/reader.hpp>
#include <zembu_grpc/utf8.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace zembu_grpc::json {

namespace {
constexpr int kDepthLimit = 128;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

/// The place of the first quote, backslash or control character at or after `pos` (the end of `in`
/// when there is none): the end of the bytes that a string holds as they are. `wide` tells whether
/// one of those bytes is outside ASCII; only then does the run need the UTF-8 check. Strings are
/// most of a body's bytes, so blocks of bytes are tested at once.
std::size_t skip_plain(std::string_view in, std::size_t pos, bool& wide) {
  const char* data = in.data();
  const std::size_t size = in.size();
  wide = false;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1f);
  for (; size - pos >= 16; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    // A control character is a byte whose unsigned maximum with 0x1F is 0x1F.
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                       _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
    const auto stop = static_cast<unsigned>(_mm_movemask_epi8(stops));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));  // the bytes outside ASCII
    if (stop != 0) {
      const int k = std::countr_zero(stop);
      wide = wide || (high & ((1u << k) - 1)) != 0;
      return pos + static_cast<std::size_t>(k);
    }
    wide = wide || high != 0;
  }
#else
  // Eight bytes at a time while none of them ends the run (exact tests whatever the byte order).
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto any_below = [](std::uint64_t x, std::uint64_t n) { return ((x - n * ones) & ~x & highs) != 0; };
  for (; size - pos >= 8; pos += 8) {
    std::uint64_t v;
    std::memcpy(&v, data + pos, 8);
    if (any_below(v ^ ('"' * ones), 1) || any_below(v ^ ('\\' * ones), 1) || any_below(v, 0x20)) break;
    wide = wide || (v & highs) != 0;
  }
#endif
  for (; pos < size; ++pos) {
    const auto c = static_cast<unsigned char>(data[pos]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    wide = wide || c >= 0x80;
  }
  return pos;
}

/// Whether the bytes at `at` are `expected`: keys are short, so this beats a call of memcmp.
bool same_bytes(const char* at, std::string_view expected) {
  const char* want = expected.data();
  std::size_t n = expected.size();
  for (; n >= 8; n -= 8, at += 8, want += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, at, 8);
    std::memcpy(&b, want, 8);
    if (a != b) return false;
  }
  for (; n > 0; --n)
    if (*at++ != *want++) return false;
  return true;
}

}  // namespace

std::string Error::text() const {
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Kind::Negative:
      return fmt::format("integer `{}`", n.i);
    case Number::Kind::Float:
      break;
  }
  std::string out = "floating point `";
  if (std::isnan(n.f))
    out += "NaN";
  else if (std::isinf(n.f))
    out += n.f < 0 ? "-inf" : "inf";
  else
    append_shortest(out, n.f);
  out += '`';
  return out;
}

Error Reader::at(std::size_t index, std::string message) const {
  Error e{std::move(message), 1, 0};
  for (std::size_t i = 0; i < index; ++i) {
    if (input_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}

bool Reader::fail(std::string message) {
  error_ = at(pos_, std::move(message));
  return false;
}

bool Reader::fail_at_next(std::string message) {
  error_ = at(std::min(input_.size(), pos_ + 1), std::move(message));
  return false;
}

bool Reader::read_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ == input_.size()) return fail_at_next("EOF while parsing a value");
    if (input_[pos_] != c) return fail_at_next("expected ident");
    ++pos_;
  }
  return true;
}

bool Reader::read_null() {
  return read_literal("null");
}

bool Reader::read_bool(bool& out) {
  out = input_[pos_] == 't';
  return read_literal(out ? "true" : "false");
}

bool Reader::read_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = input_[pos_] == '-';
  if (negative) ++pos_;
  auto eof_or_invalid = [&] {
    return pos_ == input_.size() ? fail_at_next("EOF while parsing a value") : fail_at_next("invalid number");
  };
  if (pos_ == input_.size() || !is_digit(input_[pos_])) return eof_or_invalid();
  if (input_[pos_] == '0') {
    ++pos_;
    if (pos_ < input_.size() && is_digit(input_[pos_])) return fail_at_next("invalid number");
  } else {
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  bool is_float = false;
  if (pos_ < input_.size() && input_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ == input_.size() || !is_digit(input_[pos_])) return eof_or_invalid();
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  if (pos_ < input_.size() && (input_[pos_] == 'e' || input_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < input_.size() && (input_[pos_] == '+' || input_[pos_] == '-')) ++pos_;
    if (pos_ == input_.size() || !is_digit(input_[pos_])) return eof_or_invalid();
    while (pos_ < input_.size() && is_digit(input_[pos_])) ++pos_;
  }
  const char* first = input_.data() + start;
  const char* last = input_.data() + pos_;
  if (!is_float) {
    // Integers beyond 64 bits are read as floating point, as JSON readers commonly do.
    if (negative) {
      if (std::from_chars(first, last, out.i).ec == std::errc{}) {
        out.kind = Number::Kind::Negative;
        return true;
      }
    } else if (std::from_chars(first, last, out.u).ec == std::errc{}) {
      out.kind = Number::Kind::Unsigned;
      return true;
    }
  }
  out.kind = Number::Kind::Float;
  auto [ptr, ec] = std::from_chars(first, last, out.f);
  if (ec != std::errc{} || std::isinf(out.f)) return fail("number out of range");
  return true;
}

[[gnu::always_inline]] inline bool Reader::scan_run(std::size_t start) {
  bool wide;
  pos_ = skip_plain(input_, pos_, wide);
  if (pos_ == input_.size()) return fail("EOF while parsing a string");
  if (wide && !is_valid_utf8(input_.substr(start, pos_ - start))) return fail("invalid unicode code point");
  return true;
}

bool Reader::read_string(std::string& out) {
  const std::size_t start = ++pos_;  // past the opening quote
  if (!scan_run(start)) return false;
  const std::size_t size = pos_ - start;
  // Written in place when it fits (assigning would take the general path of replacing), else a
  // fresh string of exactly its size (growing the buffer would round its room up).
  if (size <= out.capacity())
    out.resize_and_overwrite(size, [&](char* to, std::size_t) {
      std::memcpy(to, input_.data() + start, size);
      return size;
    });
  else
    out = std::string(input_.data() + start, size);
  if (input_[pos_] != '"') return read_escaped_rest(out);
  ++pos_;
  return true;
}

bool Reader::read_string_view(std::string_view& out) {
  const std::size_t start = ++pos_;  // past the opening quote
  if (!scan_run(start)) return false;
  if (input_[pos_] == '"') {
    out = input_.substr(start, pos_ - start);
    ++pos_;
    return true;
  }
  escaped_.assign(input_.data() + start, pos_ - start);
  if (!read_escaped_rest(escaped_)) return false;
  out = escaped_;
  return true;
}

// From the backslash or control character that ended the first run of a string: each escape and
// the run after it, appended to `out`, up to the closing quote.
bool Reader::read_escaped_rest(std::string& out) {
  for (;;) {
    char c = input_[pos_++];
    if (c == '"') return true;
    if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (pos_ == input_.size()) return fail("EOF while parsing a string");
    switch (input_[pos_++]) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        auto hex4 = [&](char32_t& v) {
          if (input_.size() - pos_ < 4) {
            pos_ = input_.size();
            return fail("EOF while parsing a string");
          }
          v = 0;
          for (int i = 0; i < 4; ++i) {
            char h = input_[pos_++];
            int d = is_digit(h)              ? h - '0'
                    : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                    : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                             : -1;
            if (d < 0) return fail("invalid escape");
            v = v * 16 + static_cast<char32_t>(d);
          }
          return true;
        };
        char32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xdc00 && cp <= 0xdfff) return fail("lone leading surrogate in hex escape");
        if (cp >= 0xd800 && cp <= 0xdbff) {
          if (input_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
          pos_ += 2;
          char32_t low = 0;
          if (!hex4(low)) return false;
          if (low < 0xdc00 || low > 0xdfff) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
    }
    const std::size_t run = pos_;
    if (!scan_run(run)) return false;
    out.append(input_.data() + run, pos_ - run);
  }
}

bool Reader::enter() {
  if (++depth_ >= kDepthLimit) return fail_at_next("recursion limit exceeded");
  ++pos_;
  fresh_ = true;
  return true;
}

bool Reader::begin_object() {
  return enter();
}
bool Reader::begin_array() {
  return enter();
}

[[gnu::always_inline]] inline bool Reader::at_key(bool& more) {
  const bool first = std::exchange(fresh_, false);
  skip_blanks();
  if (pos_ == input_.size()) return fail_at_next("EOF while parsing an object");
  if (input_[pos_] == '}') {
    ++pos_;
    more = false;
    return true;
  }
  if (!first) {
    if (input_[pos_] != ',') return fail_at_next("expected `,` or `}`");
    ++pos_;
    skip_blanks();
    if (pos_ == input_.size()) return fail_at_next("EOF while parsing a value");
    if (input_[pos_] == '}') return fail_at_next("trailing comma");
  }
  if (input_[pos_] != '"') return fail_at_next("key must be a string");
  more = true;
  return true;
}

bool Reader::next_key(std::string& key, bool& more) {
  return at_key(more) && (!more || read_string(key));
}

bool Reader::next_key(std::string_view& key, bool& more) {
  return at_key(more) && (!more || read_string_view(key));
}

bool Reader::next_key(std::string_view& key, bool& more, std::string_view likely) {
  if (!at_key(more)) return false;
  if (!more) return true;
  const std::size_t end = pos_ + 1 + likely.size();  // where the closing quote would be
  if (end < input_.size() && input_[end] == '"' && same_bytes(input_.data() + pos_ + 1, likely)) {
    key = likely;
    pos_ = end + 1;
    return true;
  }
  return read_string_view(key);
}

bool Reader::colon_after_blanks() {
  skip_blanks();
  if (pos_ == input_.size()) return fail_at_next("EOF while parsing an object");
  if (input_[pos_] != ':') return fail_at_next("expected `:`");
  ++pos_;
  return true;
}

bool Reader::next_element(bool& more) {
  const bool first = std::exchange(fresh_, false);
  skip_blanks();
  if (pos_ == input_.size()) return fail_at_next("EOF while parsing a list");
  if (input_[pos_] == ']') {
    ++pos_;
    more = false;
    return true;
  }
  if (!first) {
    if (input_[pos_] != ',') return fail_at_next("expected `,` or `]`");
    ++pos_;
    skip_blanks();
    if (pos_ < input_.size() && input_[pos_] == ']') return fail_at_next("trailing comma");
  }
  more = true;
  return true;
}

namespace {

/// What the count of an array's elements looks for in 64 bytes of input, as masks (bit i for the
/// i-th byte).
struct Masks {
  std::uint64_t quotes, backslashes, opens, closes, commas;
};

/// The bytes that a backslash escapes, given the backslashes of a block; `carry` says whether the
/// block's first byte is escaped by the block before, and becomes the same for the next block.
std::uint64_t escaped_by(std::uint64_t backslashes, bool& carry) {
  std::uint64_t escaped = 0;
  if (carry) {
    escaped = 1;
    backslashes &= ~std::uint64_t{1};
  }
  carry = false;
  while (backslashes) {  // each is an escape of its own: the ones it escapes were removed
    const int at = std::countr_zero(backslashes);
    if (at == 63) {
      carry = true;
      break;
    }
    escaped |= std::uint64_t{1} << (at + 1);
    backslashes &= ~(std::uint64_t{3} << at);
  }
  return escaped;
}

/// Each bit the parity of the bits at or below it: 1 from an opening quote to before its closing one.
std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  return x ^ x << 32;
}

/// The count of an array's elements, block by block: the commas at depth 1, the depth followed
/// through the brackets outside strings. Its steps are inlined into a loop compiled once for each
/// instruction set (a popcount instruction where there is one).
struct ElementCount {
  std::size_t commas = 0;
  int depth = 1;
  bool escape_carry = false;
  std::uint64_t in_string = 0;  // all ones when a block starts inside a string

  /// The quotes of `m` that open or close a string (those a backslash escapes left out).
  [[gnu::always_inline]] std::uint64_t real_quotes(const Masks& m) {
    if (m.backslashes == 0 && !escape_carry) return m.quotes;
    return m.quotes & ~escaped_by(m.backslashes, escape_carry);
  }
  /// One block, given its masks and the parity of its real quotes (prefix_xor); whether the array
  /// ends in it.
  [[gnu::always_inline]] bool walk(const Masks& m, std::uint64_t quote_parity) {
    const std::uint64_t inside = quote_parity ^ in_string;
    in_string = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
    std::uint64_t brackets = (m.opens | m.closes) & ~inside;
    std::uint64_t commas_here = m.commas & ~inside;
    if (brackets == 0) {  // most blocks: inside one element, or between two at depth 1
      if (depth == 1) commas += static_cast<std::size_t>(std::popcount(commas_here));
      return false;
    }
    const std::uint64_t opens = m.opens & ~inside;
    for (; brackets; brackets &= brackets - 1) {
      const std::uint64_t at = brackets & -brackets;
      if (depth == 1) commas += static_cast<std::size_t>(std::popcount(commas_here & (at - 1)));
      commas_here &= ~(at - 1);
      if (opens & at)
        ++depth;
      else if (--depth == 0)
        return true;
    }
    if (depth == 1) commas += static_cast<std::size_t>(std::popcount(commas_here));
    return false;
  }
};

// "[" and "{" differ from each other by 0x20 only, and so do "]" and "}": one test after setting
// that bit finds both.
#if defined(__SSE2__)
[[gnu::always_inline]] inline Masks masks_sse2(const char* at) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), comma = _mm_set1_epi8(',');
  const __m128i open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'), bit = _mm_set1_epi8(0x20);
  Masks m{};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const __m128i folded = _mm_or_si128(v, bit);
    auto mask = [&](__m128i wanted, __m128i in) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(in, wanted)))}
             << (16 * k);
    };
    m.quotes |= mask(quote, v);
    m.backslashes |= mask(backslash, v);
    m.opens |= mask(open, folded);
    m.closes |= mask(close, folded);
    m.commas |= mask(comma, v);
  }
  return m;
}
#else
Masks masks_plain(const char* at) {
  Masks m{};
  for (int i = 0; i < 64; ++i) {
    const char c = static_cast<char>(at[i] | 0x20);
    m.quotes |= std::uint64_t{at[i] == '"'} << i;
    m.backslashes |= std::uint64_t{at[i] == '\\'} << i;
    m.opens |= std::uint64_t{c == '{'} << i;
    m.closes |= std::uint64_t{c == '}'} << i;
    m.commas |= std::uint64_t{at[i] == ','} << i;
  }
  return m;
}
#endif

/// The blocks of 64 bytes from `p` while the array goes on and a whole block is left; where it
/// stopped.
const char* count_blocks(ElementCount& count, const char* p, const char* end, bool& closed) {
  for (; end - p >= 64 && !closed; p += 64) {
#if defined(__SSE2__)
    const Masks m = masks_sse2(p);
#else
    const Masks m = masks_plain(p);
#endif
    closed = count.walk(m, prefix_xor(count.real_quotes(m)));
  }
  return p;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZEMBU_JSON_AVX2 1
[[gnu::target("avx2")]] [[gnu::always_inline]] inline std::uint64_t equal_avx2(__m256i wanted, __m256i low,
                                                                               __m256i high) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)))}
             << 32;
}
/// The same with AVX2 masks, popcount, and the parity of the quotes by a carry-less multiplication
/// by all ones.
[[gnu::target("avx2,pclmul,popcnt,bmi")]] const char* count_blocks_avx2(ElementCount& count, const char* p,
                                                                        const char* end, bool& closed) {
  const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
  const __m256i open = _mm256_set1_epi8('{'), close = _mm256_set1_epi8('}'), comma = _mm256_set1_epi8(',');
  const __m256i bit = _mm256_set1_epi8(0x20);
  for (; end - p >= 64 && !closed; p += 64) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lo_folded = _mm256_or_si256(lo, bit), hi_folded = _mm256_or_si256(hi, bit);
    const Masks m{equal_avx2(quote, lo, hi), equal_avx2(backslash, lo, hi),
                  equal_avx2(open, lo_folded, hi_folded), equal_avx2(close, lo_folded, hi_folded),
                  equal_avx2(comma, lo, hi)};
    const __m128i quotes = _mm_cvtsi64_si128(static_cast<long long>(count.real_quotes(m)));
    const auto parity = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_clmulepi64_si128(quotes, _mm_set1_epi8(static_cast<char>(0xFF)), 0)));
    closed = count.walk(m, parity);
  }
  return p;
}
#endif

using CountBlocks = const char* (*)(ElementCount&, const char*, const char*, bool&);

/// The fastest of the above that this processor runs.
CountBlocks pick_count_blocks() {
#if defined(ZEMBU_JSON_AVX2)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
      __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))
    return count_blocks_avx2;
#endif
  return count_blocks;
}

}  // namespace

std::size_t Reader::elements_to_reserve(std::size_t element_size) const {
  // From past the "[": the commas at depth 1 and whether anything but blanks comes before "]".
  // Blocks of 64 bytes give masks of quotes, brackets and commas; the brackets are walked one by one
  // to follow the depth, and the commas between two of them at depth 1 are counted at once.
  static const CountBlocks count_blocks_of = pick_count_blocks();
  const char* const begin = input_.data() + pos_ + 1;
  const char* const end = input_.data() + input_.size();
  const char* p = begin;
  while (p < end && is_blank(*p)) ++p;
  if (p == end || *p == ']') return 0;
  ElementCount count;
  bool closed = false;
  p = count_blocks_of(count, p, end, closed);
  if (!closed && p < end) {
    std::array<char, 64> tail{};  // zero bytes: none of the characters looked for
    std::memcpy(tail.data(), p, static_cast<std::size_t>(end - p));
    count_blocks(count, tail.data(), tail.data() + tail.size(), closed);
  }
  const std::size_t room =
      16 * static_cast<std::size_t>(end - begin) / std::max<std::size_t>(element_size, 1);
  return std::min(count.commas + 1, room);
}

bool Reader::skip_value() {
  std::string_view scratch;
  switch (peek()) {
    case Kind::Null:
      return read_null();
    case Kind::Bool: {
      bool b;
      return read_bool(b);
    }
    case Kind::Number: {
      Number n;
      return read_number(n);
    }
    case Kind::String:
      return read_string_view(scratch);
    case Kind::Array: {
      if (!begin_array()) return false;
      bool more;
      while (next_element(more) && more)
        if (!skip_value()) return false;
      leave();
      return error_.message.empty();
    }
    case Kind::Object: {
      if (!begin_object()) return false;
      bool more;
      while (next_key(scratch, more) && more)
        if (!colon() || !skip_value()) return false;
      leave();
      return error_.message.empty();
    }
    case Kind::End:
      return fail_at_next("EOF while parsing a value");
    case Kind::Invalid:
      break;
  }
  return fail_at_next("expected value");
}

bool Reader::finish() {
  skip_blanks();
  return pos_ == input_.size() || fail_at_next("trailing characters");
}

std::string Reader::describe_next() {
  std::string text;
  switch (peek()) {
    case Kind::Null:
      return read_null() ? "null" : "";
    case Kind::Bool: {
      bool b = false;
      read_bool(b);
      return b ? "boolean `true`" : "boolean `false`";
    }
    case Kind::Number: {
      Number n;
      return read_number(n) ? describe_number(n) : "";
    }
    case Kind::String: {
      if (!read_string(text)) return "";
      std::string out = "string ";
      debug::write_string(out, text);
      return out;
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
    case Kind::End:
    case Kind::Invalid:
      break;
  }
  return "";
}

}  // namespace zembu_grpc::json
