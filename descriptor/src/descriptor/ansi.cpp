#include <descriptor/ansi.hpp>

namespace descriptor {
namespace {

constexpr char32_t kEsc = 0x1b, kCan = 0x18, kSub = 0x1a, kBel = 0x07, kDel = 0x7f;
// Bytes that are not UTF-8 decode to kRawByte plus the byte, outside Unicode.
constexpr char32_t kRawByte = 0x110000;

/// Decodes the well-formed UTF-8 character at `text[i]`; a byte that starts none is one raw byte.
char32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  length = 1;
  if (c < 0x80) return c;
  int extra = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    extra = 1;
  } else if (c >= 0xe0 && c <= 0xef) {
    extra = 2;
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    extra = 3;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return kRawByte + c;
  }
  if (text.size() - i <= std::size_t(extra)) return kRawByte + c;
  if (byte(i + 1) < low || byte(i + 1) > high) return kRawByte + c;
  for (int k = 2; k <= extra; ++k)
    if ((byte(i + k) & 0xc0) != 0x80) return kRawByte + c;
  char32_t cp = c & (0x3f >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3f);
  length = extra + 1;
  return cp;
}

constexpr bool is_printable_ascii(char c) {
  return c >= 0x20 && c < 0x7f;
}

enum class State { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };

/// Runs the terminal's parser over `text` and hands every printed character and kept control, as
/// its bytes, to `emit`.
template <class Emit>
void scan(std::string_view text, Keep keep, Emit&& emit) {
  State state = State::Ground;
  // A control outside a sequence is its own one byte of text.
  auto execute = [&](char32_t c, std::string_view byte) {
    if ((c == '\n' && has(keep, Keep::LineFeed)) || (c == '\t' && has(keep, Keep::Tab)) ||
        (c == kDel && has(keep, Keep::Delete)))
      emit(byte);
  };
  // Returns true when the character must be read again in the ground state.
  auto step = [&](char32_t c, std::string_view bytes) {
    switch (state) {
      case State::Ground:
        if (c == kEsc) {
          state = State::Escape;
        } else if (c < 0x20 || c == kDel) {
          execute(c, bytes);
        } else if (c >= 0x80 && c <= 0x9f) {
          if (c == 0x9b) state = State::Csi;
          if (c == 0x90 || c == 0x98 || c == 0x9d || c == 0x9e || c == 0x9f) state = State::String;
        } else if (c >= kRawByte) {
          char32_t raw = c - kRawByte;
          if (raw > 0x9f) emit(bytes);
        } else {
          emit(bytes);
        }
        return false;
      case State::String:
        if (c == kBel || c == kCan || c == kSub || c == 0x9c) state = State::Ground;
        if (c == kEsc) state = State::StringEscape;
        return false;
      case State::StringEscape:
        if (c == '\\') {
          state = State::Ground;
          return false;
        }
        state = State::Escape;
        break;
      default:
        break;
    }
    // Escape, its intermediates and CSI share the handling of controls and stray characters.
    if (c == kCan || c == kSub) {
      state = State::Ground;
    } else if (c == kEsc) {
      state = State::Escape;
    } else if (c < 0x20) {
      execute(c, bytes);
    } else if (c == kDel) {
      // ignored inside a sequence
    } else if (c >= 0x80) {
      state = State::Ground;
      return true;
    } else if (state == State::Escape) {
      if (c == '[')
        state = State::Csi;
      else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_')
        state = State::String;
      else if (c < 0x30)
        state = State::EscapeIntermediate;
      else
        state = State::Ground;
    } else if (state == State::EscapeIntermediate) {
      if (c >= 0x30) state = State::Ground;
    } else if (c >= 0x40) {  // CSI final byte; parameters and intermediates stay in the sequence
      state = State::Ground;
    }
    return false;
  };
  for (std::size_t i = 0; i < text.size();) {
    // Printable ASCII outside a sequence is printed as it is: a run of it goes out in one piece,
    // which is most of any cell.
    if (state == State::Ground && is_printable_ascii(text[i])) {
      std::size_t end = i + 1;
      while (end < text.size() && is_printable_ascii(text[end])) ++end;
      emit(text.substr(i, end - i));
      i = end;
      continue;
    }
    std::size_t length;
    char32_t c = decode(text, i, length);
    std::string_view bytes = text.substr(i, length);
    i += length;
    if (step(c, bytes)) step(c, bytes);
  }
}

}  // namespace

std::string strip_ansi(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  append_stripped(out, text, keep);
  return out;
}

void append_stripped(std::string& out, std::string_view text, Keep keep) {
  scan(text, keep, [&](std::string_view bytes) { out += bytes; });
}

std::string sanitize(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (is_printable_ascii(text[i])) {
      std::size_t end = i + 1;
      while (end < text.size() && is_printable_ascii(text[end])) ++end;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    std::size_t length;
    const char32_t c = decode(text, i, length);
    const char32_t control = c >= kRawByte ? c - kRawByte : c;
    if (control < 0x20 || (control >= kDel && control <= 0x9f)) {
      out += '\\';
      if (control == '\n')
        out += 'n';
      else if (control == '\r')
        out += 'r';
      else if (control == '\t')
        out += 't';
      else
        out += {'x', kHex[control >> 4], kHex[control & 0xf]};
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  scan(text, Keep::LineFeed | Keep::Delete, [&](std::string_view bytes) { width += bytes.size(); });
  return width;
}

}  // namespace descriptor
