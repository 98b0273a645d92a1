/*
 * Turns WebSocket frames into bytes and back, with no I/O of its own. Writing appends one masked
 * frame to a caller's string. Reading is incremental: feed collects raw bytes, and next cuts one
 * frame at a time from the unread tail that starts at start_, so a caller repeats next until it
 * yields nothing and then feeds more. Close payloads have their own pair of functions, since a
 * close frame carries a status code ahead of its text.
 */
#include <fmt/format.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <zembu_common/ai/ws/frame.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::ai::ws {
namespace {

// kFin, kReserved and kOpcodeBits split a frame's first byte. kMasked has the same value as kFin
// but applies to the second byte, where the low seven bits hold the length.
constexpr std::uint8_t kFin = 0x80;
constexpr std::uint8_t kReserved = 0x70;
constexpr std::uint8_t kOpcodeBits = 0x0F;
constexpr std::uint8_t kMasked = 0x80;

/// The violation `text`, answered with close `code`.
std::unexpected<ProtocolViolation> violation(std::string text,
                                             std::uint16_t code = close_code::kProtocolError) {
  return std::unexpected(ProtocolViolation{std::move(text), code});
}

/// Whether `bits` name a frame kind of the protocol; the others are reserved.
bool known_opcode(std::uint8_t bits) {
  // Opcode has a fixed underlying type, so casting an undefined value such as 0x3 is valid; it
  // matches no case and reaches the final return.
  switch (static_cast<Opcode>(bits)) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong:
      return true;
  }
  return false;
}

/// Whether a peer may put `code` in a close frame: the defined codes that are not reserved for
/// local use (1005, 1006, 1015), and the ranges left to libraries and applications.
bool sendable_close_code(std::uint16_t code) {
  // The gaps refuse more than the local codes: 1004 and 1016 to 2999 fail as well.
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

}  // namespace

MaskKey random_mask() {
  MaskKey key{};
  // A generator that cannot give bytes leaves the process with no safe masking at all.
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) std::abort();
  return key;
}

void encode_frame(std::string& out, Opcode opcode, bool fin, std::string_view payload, const MaskKey& mask) {
  out.push_back(static_cast<char>((fin ? kFin : 0) | static_cast<std::uint8_t>(opcode)));
  const std::uint64_t size = payload.size();
  // Lengths up to 125 fit in the second byte. A 300-byte payload writes 0xFE (mask bit plus 126),
  // then 0x01 0x2C, high byte first; above 65535 the marker is 127 and eight bytes follow.
  if (size < 126) {
    out.push_back(static_cast<char>(kMasked | size));
  } else if (size <= 0xFFFF) {
    out.push_back(static_cast<char>(kMasked | 126));
    for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
  } else {
    out.push_back(static_cast<char>(kMasked | 127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  out.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  // An index rather than a pointer, because the append may move the string's storage. The payload
  // is copied first and then masked in place, byte 5 with mask[1].
  const std::size_t at = out.size();
  out.append(payload);
  for (std::size_t i = 0; i < payload.size(); ++i) out[at + i] = static_cast<char>(out[at + i] ^ mask[i % 4]);
}

void FrameReader::feed(std::string_view bytes) {
  // Drop what was consumed before growing, so a long connection does not keep every frame.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

// Nothing is consumed until a whole frame is present: an early return leaves start_ alone, so the
// header is parsed again after the next feed. A violation does not advance either, so calling
// again reports the same one.
std::expected<std::optional<Frame>, ProtocolViolation> FrameReader::next() {
  const std::string_view data = std::string_view(buffer_).substr(start_);
  if (data.size() < 2) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(data[0]);
  const auto b1 = static_cast<std::uint8_t>(data[1]);
  if (b0 & kReserved) return violation("reserved bits are set but no extension was agreed");
  if (!known_opcode(b0 & kOpcodeBits)) return violation(fmt::format("unknown opcode {}", b0 & kOpcodeBits));
  const auto opcode = static_cast<Opcode>(b0 & kOpcodeBits);
  const bool fin = (b0 & kFin) != 0;
  if (b1 & kMasked) return violation("the server sent a masked frame");

  std::uint64_t size = b1 & 0x7F;
  std::size_t header = 2;
  if (size >= 126) {
    const std::size_t extra = size == 126 ? 2 : 8;
    if (data.size() < header + extra) return std::nullopt;
    // The marker is replaced by the big-endian length after it: bytes 0x01 0x2C give 1 * 256 + 44
    // = 300, and the header grows to 4 bytes.
    size = 0;
    for (std::size_t i = 0; i < extra; ++i) size = (size << 8) | static_cast<std::uint8_t>(data[header + i]);
    header += extra;
    if (extra == 8 && (size >> 63) != 0) return violation("frame length has its most significant bit set");
  }
  if (is_control(opcode)) {
    if (!fin) return violation("fragmented control frame");
    if (size > kMaxControlPayload) return violation("control frame longer than 125 bytes");
  }
  // Tested before waiting for the payload, so an oversized frame is refused from its header alone
  // instead of being buffered first.
  if (size > kMaxMessageSize)
    return violation(fmt::format("frame of {} bytes exceeds the limit of {}", size, kMaxMessageSize),
                     close_code::kTooBig);
  // The subtraction cannot wrap, since the header bytes were already found to be present.
  if (data.size() - header < size) return std::nullopt;

  Frame frame{fin, opcode, std::string(data.substr(header, size))};
  start_ += header + size;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return frame;
}

// An empty payload is valid and gives no code. Otherwise the first two bytes are the code, high
// byte first: 0x03 0xE8 is 1000.
std::expected<CloseFrame, ProtocolViolation> parse_close(std::string_view payload) {
  if (payload.empty()) return CloseFrame{};
  if (payload.size() == 1) return violation("close frame with a one-byte payload");
  const auto code = static_cast<std::uint16_t>((static_cast<std::uint8_t>(payload[0]) << 8) |
                                               static_cast<std::uint8_t>(payload[1]));
  if (!sendable_close_code(code)) return violation(fmt::format("invalid close code {}", code));
  const std::string_view reason = payload.substr(2);
  if (!zembu_grpc::is_valid_utf8(reason))
    return violation("close reason is not UTF-8", close_code::kInvalidPayload);
  return CloseFrame{code, std::string(reason)};
}

std::string close_payload(const CloseFrame& close) {
  // Without a code the reason is dropped too, because a receiver would read its first two bytes as
  // the code.
  if (!close.code) return {};
  std::string out;
  out.push_back(static_cast<char>(*close.code >> 8));
  out.push_back(static_cast<char>(*close.code & 0xFF));
  return out + close.reason;
}

}  // namespace zembu_common::ai::ws
