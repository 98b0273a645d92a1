// The WebSocket wire format of a client: frames as the client writes them (always masked) and as it
// reads them from the server (never masked), with the checks that refuse a peer breaking the rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zembu_common::ai::ws {

enum class Opcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

/// Whether `opcode` is a control frame's (close, ping, pong).
constexpr bool is_control(Opcode opcode) {
  return (static_cast<std::uint8_t>(opcode) & 0x8) != 0;
}

/// Close codes the client sends when it gives up on a connection.
namespace close_code {
inline constexpr std::uint16_t kNormal = 1000;
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kInvalidPayload = 1007;
inline constexpr std::uint16_t kTooBig = 1009;
}  // namespace close_code

/// The largest message (and so frame) the client accepts: a peer cannot make it hold more.
inline constexpr std::size_t kMaxMessageSize = std::size_t{64} << 20;
/// The largest payload of a control frame.
inline constexpr std::size_t kMaxControlPayload = 125;

struct Frame {
  bool fin = true;
  Opcode opcode = Opcode::Binary;
  std::string payload;
  bool operator==(const Frame&) const = default;
};

/// A rule of the protocol the server broke: what happened, and the close code that answers it.
struct ProtocolViolation {
  std::string text;
  std::uint16_t close_code = close_code::kProtocolError;
  bool operator==(const ProtocolViolation&) const = default;
};

using MaskKey = std::array<std::uint8_t, 4>;

/// A fresh masking key from the cryptographic random generator, so that no one choosing the payload
/// can predict the bytes on the wire.
MaskKey random_mask();

/// Appends one client frame to `out`: header with the shortest length form, the key, the masked
/// payload.
void encode_frame(std::string& out, Opcode opcode, bool fin, std::string_view payload, const MaskKey& mask);

/// Cuts frames out of the bytes the server sends, as they arrive.
class FrameReader {
 public:
  /// Adds bytes received from the server.
  void feed(std::string_view bytes);
  /// The next whole frame, nothing while its bytes are still missing, or the rule its header breaks.
  std::expected<std::optional<Frame>, ProtocolViolation> next();
  /// Whether received bytes wait that make no whole frame yet.
  bool has_partial() const { return start_ < buffer_.size(); }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // where the unread bytes begin in buffer_
};

/// A close frame's content: the status code (none when the payload is empty) and the reason.
struct CloseFrame {
  std::optional<std::uint16_t> code;
  std::string reason;
  bool operator==(const CloseFrame&) const = default;
};

/// The payload of a received close frame, or the rule it breaks (one byte, a code no peer may send,
/// a reason that is not UTF-8).
std::expected<CloseFrame, ProtocolViolation> parse_close(std::string_view payload);
/// The payload of a close frame to send.
std::string close_payload(const CloseFrame& close);

}  // namespace zembu_common::ai::ws
