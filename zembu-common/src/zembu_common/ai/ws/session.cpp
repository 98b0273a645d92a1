/*
 * Runs the protocol state of one connection between a frame reader and a queue of bytes to write.
 * Received frames are taken one by one; data frames collect in partial_ until the final one
 * completes a message, while control frames are handled at once, even between fragments. Replies
 * go into the same outgoing_ string as the caller's messages, so the caller should write it out
 * after next as well as after send. The state moves from Open, possibly through CloseSent, to
 * Closed and never back.
 */
#include <array>
#include <zembu_common/ai/ws/session.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::ai::ws {

using error::WebSocketError;

namespace {

// Indexed by the numeric value of Failure, so the order here must match the enum.
constexpr std::array<std::string_view, 5> kFailurePrefixes = {
    "IO error: ", "TLS error: ", "URL error: ", "HTTP error: ", "WebSocket protocol error: "};

}  // namespace

WebSocketError failure(Failure failure, std::string_view detail) {
  std::string text(kFailurePrefixes[static_cast<std::size_t>(failure)]);
  text += detail;
  return WebSocketError{std::move(text)};
}

// Loops because a frame may yield no message, such as a fragment that is not the last. Buffered
// frames are used up before the end of input counts, so messages that arrived just before a
// disconnect are still delivered. Once Closed, every call gives Ended and leftover bytes are
// ignored.
std::expected<Incoming, WebSocketError> Session::next() {
  while (state_ != State::Closed) {
    auto frame = reader_.next();
    if (!frame) return std::unexpected(fail(frame.error()));
    if (!*frame) {
      if (!end_of_input_) return NeedMore{};
      // The server went away. Having asked to close, the client has what it wanted.
      if (state_ == State::CloseSent) break;
      state_ = State::Closed;
      return std::unexpected(failure(Failure::Protocol, "the connection ended without a closing handshake"));
    }
    auto message = take(std::move(**frame));
    if (!message) return std::unexpected(fail(message.error()));
    if (*message) return std::move(**message);
  }
  state_ = State::Closed;
  return Ended{};
}

std::expected<std::optional<Message>, ProtocolViolation> Session::take(Frame frame) {
  using Kind = Message::Kind;
  switch (frame.opcode) {
    case Opcode::Ping:
      // No pong after a close was sent, as a close must be the last frame the client writes.
      if (state_ == State::Open) queue_frame(Opcode::Pong, frame.payload);
      return Message{Kind::Ping, std::move(frame.payload), {}};
    case Opcode::Pong:
      return Message{Kind::Pong, std::move(frame.payload), {}};
    case Opcode::Close: {
      auto close = parse_close(frame.payload);
      if (!close) return std::unexpected(close.error());
      // Answering with the same code completes the handshake the server started.
      if (state_ == State::Open) queue_frame(Opcode::Close, close_payload({close->code, {}}));
      state_ = State::Closed;
      return Message{Kind::Close, std::move(close->reason), close->code};
    }
    case Opcode::Continuation:
      if (!partial_opcode_) return std::unexpected(ProtocolViolation{"continuation frame outside a message"});
      break;
    case Opcode::Text:
    case Opcode::Binary:
      if (partial_opcode_)
        return std::unexpected(ProtocolViolation{"a new message began before the fragmented one ended"});
      // Set for unfragmented messages too, so both kinds finish through the same code below, which
      // clears it again.
      partial_opcode_ = frame.opcode;
      break;
  }
  // The reader limits single frames; this limits their sum. Fragments of 40 MiB and 30 MiB each
  // pass there, but together exceed 64 MiB and are refused before being joined.
  if (partial_.size() + frame.payload.size() > kMaxMessageSize)
    return std::unexpected(ProtocolViolation{"message exceeds the size limit", close_code::kTooBig});
  partial_ += frame.payload;
  if (!frame.fin) return std::nullopt;

  const bool text = partial_opcode_ == Opcode::Text;
  partial_opcode_.reset();
  // Empties partial_ for the next message. UTF-8 is checked on the joined text only, since a
  // character may be split across two fragments.
  std::string data = std::exchange(partial_, {});
  if (text && !zembu_grpc::is_valid_utf8(data))
    return std::unexpected(ProtocolViolation{"text message is not UTF-8", close_code::kInvalidPayload});
  return Message{text ? Kind::Text : Kind::Binary, std::move(data), {}};
}

WebSocketError Session::fail(const ProtocolViolation& violation) {
  // Queues at most one close: if the client already sent one, only the state changes.
  if (state_ == State::Open) queue_frame(Opcode::Close, close_payload({violation.close_code, {}}));
  state_ = State::Closed;
  return failure(Failure::Protocol, violation.text);
}

std::expected<void, WebSocketError> Session::send(const Message& message) {
  using Kind = Message::Kind;
  if (state_ != State::Open) return std::unexpected(failure(Failure::Protocol, "the connection is closing"));
  switch (message.kind) {
    case Kind::Text:
      queue_frame(Opcode::Text, message.data);
      return {};
    case Kind::Binary:
      queue_frame(Opcode::Binary, message.data);
      return {};
    case Kind::Ping:
    case Kind::Pong:
      if (message.data.size() > kMaxControlPayload)
        return std::unexpected(failure(Failure::Protocol, "control frame longer than 125 bytes"));
      queue_frame(message.kind == Kind::Ping ? Opcode::Ping : Opcode::Pong, message.data);
      return {};
    case Kind::Close: {
      // The code takes two of the 125 bytes, which leaves 123 for the reason. A refused close
      // leaves the session open, so a shorter one can still be sent.
      const std::string payload = close_payload({message.close_code, message.data});
      if (payload.size() > kMaxControlPayload)
        return std::unexpected(failure(Failure::Protocol, "control frame longer than 125 bytes"));
      queue_frame(Opcode::Close, payload);
      // Sending stops here but receiving goes on: next still delivers messages until the server's
      // close or the end of input.
      state_ = State::CloseSent;
      return {};
    }
  }
  return {};
}

void Session::queue_frame(Opcode opcode, std::string_view payload) {
  // Each frame is final and gets its own fresh mask. Appending keeps frames on the wire in the
  // order they were queued.
  encode_frame(outgoing_, opcode, true, payload, random_mask());
}

}  // namespace zembu_common::ai::ws
