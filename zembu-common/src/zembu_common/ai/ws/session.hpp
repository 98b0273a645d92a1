// One client WebSocket connection without its I/O: received bytes in, messages out; messages to send
// in, bytes to write out. Fragmented messages are joined, pings answered, the closing handshake
// completed, and a server breaking the protocol is refused with the close code that says why.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/ws/frame.hpp>

namespace zembu_common::ai::ws {

/// The classes of failure a WebSocket reports; each text starts with the class's prefix.
enum class Failure { Io, Tls, Url, Http, Protocol };

/// The error of class `failure` saying `detail` ("IO error: <detail>").
error::WebSocketError failure(Failure failure, std::string_view detail);
/// The same error, ready to return as the failure of an expected.
inline std::unexpected<error::WebSocketError> fail(Failure kind, std::string_view detail) {
  return std::unexpected(failure(kind, detail));
}

struct Message {
  enum class Kind { Text, Binary, Ping, Pong, Close };
  Kind kind = Kind::Binary;
  std::string data;  // the payload; the reason of a close
  std::optional<std::uint16_t> close_code;

  static Message text(std::string data) { return {Kind::Text, std::move(data), {}}; }
  static Message binary(std::string data) { return {Kind::Binary, std::move(data), {}}; }
  static Message ping(std::string data) { return {Kind::Ping, std::move(data), {}}; }
  static Message close(std::uint16_t code, std::string reason = {}) {
    return {Kind::Close, std::move(reason), code};
  }
  bool operator==(const Message&) const = default;
};

/// The bytes received so far hold no further message.
struct NeedMore {
  bool operator==(const NeedMore&) const = default;
};
/// The connection is over: the closing handshake is done, or a failure was already reported.
struct Ended {
  bool operator==(const Ended&) const = default;
};
using Incoming = std::variant<Message, NeedMore, Ended>;

class Session {
 public:
  /// Adds bytes received from the server.
  void receive(std::string_view bytes) { reader_.feed(bytes); }
  /// Notes that the server will send nothing more.
  void receive_end() { end_of_input_ = true; }

  /// The next message of what was received. A ping queues its pong and a close its answer before
  /// they are returned; a violation of the protocol queues the close that refuses it and is
  /// returned once, after which the session has ended.
  std::expected<Incoming, error::WebSocketError> next();
  /// Queues `message` as one frame; refused once a close was sent or received.
  std::expected<void, error::WebSocketError> send(const Message& message);

  /// Bytes waiting to be written to the server, oldest first; the writer erases what it wrote.
  std::string& outgoing() { return outgoing_; }
  /// Whether messages can still be sent.
  bool open() const { return state_ == State::Open; }

 private:
  enum class State { Open, CloseSent, Closed };

  /// Handles one frame: a message when it completes one.
  std::expected<std::optional<Message>, ProtocolViolation> take(Frame frame);
  /// Gives up on the connection because of `violation`.
  error::WebSocketError fail(const ProtocolViolation& violation);
  void queue_frame(Opcode opcode, std::string_view payload);

  FrameReader reader_;
  std::optional<Opcode> partial_opcode_;  // the kind of a fragmented message being received
  std::string partial_;
  std::string outgoing_;
  State state_ = State::Open;
  bool end_of_input_ = false;
};

}  // namespace zembu_common::ai::ws
