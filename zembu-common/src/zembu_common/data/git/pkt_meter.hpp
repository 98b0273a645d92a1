// The bounds a git server's answers are read with, whatever carries them (HTTP, SSH). The bytes read
// from the server are fed to a meter, which follows the protocol's pkt-line framing to tell which
// part of the conversation they belong to, and says when a part went past what it may take:
//
//   advertisement  the server's references and capabilities, up to the flush-pkt that ends them
//                  (over HTTP a service line and its own flush-pkt come first): a size bound and
//                  the floor, as any answer held in memory, for the git library holds it whole
//   negotiation    the server's acknowledgements of what the client has (ACK, NAK, shallow lines),
//                  until the pack begins: a side-band packet, or "PACK" itself without side-band;
//                  a size bound and the floor
//   pack           the objects, whose bytes are the point: not metered, the transport's stall limit
//                  alone ends it, as it ends a download
//   report         what the server of a push says of the references it was sent, with the progress
//                  of its checks and hooks; a size bound, and no floor: the server keeps that answer
//                  alive with empty side-band packets while it unpacks and checks what it received,
//                  which may take minutes, so only the stall limit ends it in time
//
// The floor is bound::Floor of the HTTP client (answer_floor): once its grace has passed since a
// part's first byte, the part must have come at its rate on average. It is judged as bytes come, so
// a part below the floor ends at most a stall time past the grace, however its bytes are spaced.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::data::git {

/// The part of a conversation with a git server that bytes belong to (see the top of this file).
enum class GitPart : std::uint8_t { advertisement, negotiation, pack, report };

/// The most bytes of each part read before the operation fails. The advertisement is held whole by
/// the git library, a reference for each line: a repository with a million references (the largest
/// hosts' largest, with a reference for every change under review) advertises about 64 bytes for
/// each, some 64 MiB; the library then holds about twice that.
inline constexpr std::size_t kAdvertisementBound = 64 * 1024 * 1024;
/// A line for each commit the client said it has, and at most a few hundred are said before the
/// client gives up looking for common ones; shallow lines for a shallow history: 1 MiB is thousands
/// of lines.
inline constexpr std::size_t kNegotiationBound = 1024 * 1024;
/// A line for each reference pushed, and the server's messages: the progress of its checks and what
/// its hooks print.
inline constexpr std::size_t kReportBound = 16 * 1024 * 1024;

/// Meters the answers of one conversation with a git server.
class PktMeter {
 public:
  /// Which service the conversation is with: what follows the advertisement.
  enum class Service : std::uint8_t { upload_pack, receive_pack };

  /// A meter of answers of the server named `server` (shown as given: masked by the caller) that
  /// start in `first`; an advertisement ends at its `advertisement_flushes`-th flush-pkt (2 over
  /// HTTP, whose service line ends in one; 1 over SSH).
  PktMeter(std::string server, Service service, GitPart first, int advertisement_flushes = 1,
           utils::http_client::bound::Floor floor = utils::http_client::answer_floor());

  /// Counts `bytes`, as read from the server now: nothing while every part is within its bounds,
  /// else why not ("the ref advertisement of the git server … is larger than 64 MiB"), then again
  /// for every later call.
  std::optional<std::string> feed(std::string_view bytes);

  /// The part the next byte belongs to, as far as the bytes fed so far tell.
  GitPart part() const { return part_; }

  /// The client has sent a request on a connection that stays open (SSH): the time the server takes
  /// to begin answering it is the stall limit's, not the floor's, which starts again at the next
  /// byte. Over HTTP every answer has a meter of its own.
  void asked();

 private:
  /// Counts `count` bytes in the current part at `now`; false once a bound is exceeded.
  bool count(std::size_t count, std::chrono::steady_clock::time_point now);
  void enter(GitPart part);

  std::string server_;
  Service service_;
  GitPart part_;
  int advertisement_flushes_;
  utils::http_client::bound::Floor floor_;
  std::optional<std::string> problem_;

  /// The framing: the length field read so far of the next pkt-line, the payload bytes left of the
  /// current one, whether its first payload byte is still to come, and whether the framing was lost
  /// (the rest then counts in the part it was lost in).
  std::string header_;
  std::size_t left_ = 0;
  bool payload_start_ = false;
  bool framing_lost_ = false;
  int flushes_ = 0;

  /// The current part's bytes, and for its floor when they began and how many came since.
  std::uint64_t part_bytes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> began_;
  std::uint64_t timed_bytes_ = 0;
};

}  // namespace zembu_common::data::git
