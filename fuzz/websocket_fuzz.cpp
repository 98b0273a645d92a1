// The client's WebSocket session over arbitrary server bytes: fragments joined, control frames
// answered, every length form and masked frames refused. The same bytes cut into any pieces give the
// same messages and the same failure; what the client answers is masked, well formed and never more
// than a control frame; after a failure the session has ended.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu_common/ai/ws/session.hpp>
#include <zembu_grpc/utf8.hpp>

#include "check.hpp"

namespace {

using namespace zembu_common::ai::ws;

/// What a session gave, NeedMore left out: messages, then a failure's text or the end.
struct Outcome {
  std::vector<Message> messages;
  std::string failure;
  bool ended = false;
  bool operator==(const Outcome&) const = default;
};

/// Takes what `session` holds; false once it failed or ended.
bool drain(Session& session, Outcome& outcome) {
  for (;;) {
    auto incoming = session.next();
    if (!incoming) {
      outcome.failure = incoming.error().message;
      ZEMBU_FUZZ_CHECK(std::holds_alternative<Ended>(session.next().value()));
      return false;
    }
    if (std::holds_alternative<NeedMore>(*incoming)) return true;
    if (std::holds_alternative<Ended>(*incoming)) {
      outcome.ended = true;
      return false;
    }
    const Message& message = std::get<Message>(*incoming);
    ZEMBU_FUZZ_CHECK(message.data.size() <= kMaxMessageSize);
    switch (message.kind) {
      case Message::Kind::Text:
        ZEMBU_FUZZ_CHECK(zembu_grpc::is_valid_utf8(message.data));
        break;
      case Message::Kind::Ping:
      case Message::Kind::Pong:
        ZEMBU_FUZZ_CHECK(message.data.size() <= kMaxControlPayload);
        break;
      case Message::Kind::Close:
        ZEMBU_FUZZ_CHECK(message.data.size() + 2 <= kMaxControlPayload);
        break;
      case Message::Kind::Binary:
        break;
    }
    outcome.messages.push_back(message);
  }
}

/// The client frames of `bytes`: each masked, final and a control frame of at most 125 bytes; at
/// most one close, and nothing after it.
void check_outgoing(std::string_view bytes) {
  bool closed = false;
  while (!bytes.empty()) {
    ZEMBU_FUZZ_CHECK(!closed);
    ZEMBU_FUZZ_CHECK(bytes.size() >= 6);
    const auto b0 = static_cast<std::uint8_t>(bytes[0]), b1 = static_cast<std::uint8_t>(bytes[1]);
    ZEMBU_FUZZ_CHECK(b0 == (0x80 | 0xA) || b0 == (0x80 | 0x8));
    ZEMBU_FUZZ_CHECK((b1 & 0x80) != 0 && (b1 & 0x7F) <= kMaxControlPayload);
    const std::size_t length = 6 + (b1 & 0x7F);
    ZEMBU_FUZZ_CHECK(bytes.size() >= length);
    closed = b0 == (0x80 | 0x8);
    bytes.remove_prefix(length);
  }
}

}  // namespace

// The first byte gives the size of the pieces the rest arrives in (1 to 64 bytes).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  Session whole;
  Outcome at_once;
  whole.receive(bytes);
  whole.receive_end();
  drain(whole, at_once);
  check_outgoing(whole.outgoing());

  Session cut;
  Outcome in_pieces;
  bool open = true;
  for (std::size_t at = 0; open && at < bytes.size(); at += piece) {
    cut.receive(bytes.substr(at, piece));
    open = drain(cut, in_pieces);
  }
  if (open) {
    cut.receive_end();
    drain(cut, in_pieces);
  }
  ZEMBU_FUZZ_CHECK(in_pieces == at_once);
  ZEMBU_FUZZ_CHECK(cut.outgoing().size() == whole.outgoing().size());
  return 0;
}
