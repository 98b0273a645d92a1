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
//                  which may take minutes. Those packets are an answer's blanks: while nothing else
//                  has come, they keep the report alive for the total every kept-alive answer has
//                  (30 minutes), and past it the push ends. Once a line with content came (the
//                  report itself, or a hook's progress: the server is at work) only the stall
//                  limit ends it
//
// The framing is followed in every part but a pack sent without side-band, whose bytes are the
// pack's alone. A server refuses in the protocol itself: an "ERR <words>" line in place of an answer,
// or a message on the side-band's error channel (3) once side-band is on; the meter ends the
// conversation there with the server's own words, as a git client says them ("remote error: …").
// A line whose length is none (not four hexadecimal digits, or 0001 to 0003, which the version of
// the protocol spoken here does not know) ends it as malformed. Both are said before the git library
// reads the line, which says neither well.
//
// The rule of pace is the one every answer is held to (utils/answer_pace.hpp), and so are the
// sentences that end a part. Silence is judged where the bytes are awaited, by the carrier (the
// HTTP client's stall limit, the SSH channel's), not as they are counted: a reader that takes its
// time between two reads is no silence of the server's. silent() words it once met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zembu_common/utils/answer_pace.hpp>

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
           utils::answer_pace::Rule rule = utils::answer_pace::rule());

  /// Counts `bytes`, read from the server at `now`: nothing while the part they belong to is within
  /// its bounds and the server neither refused nor sent a malformed line, else why not ("the ref
  /// advertisement of the git server … is larger than 64 MiB", "the git server … refused the fetch:
  /// remote error: …"), then again for every later call.
  std::optional<std::string> feed(
      std::string_view bytes, utils::answer_pace::Clock::time_point now = utils::answer_pace::Clock::now());

  /// Why a server that has sent nothing since `since`, a byte awaited all along, must be given up on
  /// at `now` ("the server sent nothing for 60 s during the pack of the git server …"); nothing
  /// before the stall time has passed.
  std::optional<std::string> silent(
      utils::answer_pace::Clock::time_point since,
      utils::answer_pace::Clock::time_point now = utils::answer_pace::Clock::now()) const;

  /// The part the next byte belongs to, as far as the bytes fed so far tell.
  GitPart part() const { return part_; }

  /// Whether what feed() said is the server's own refusal (an ERR line, a message on the error
  /// channel), after which the server has nothing more to say but on a channel of its carrier.
  bool refused() const { return refused_; }

  /// The client has sent a request on a connection that stays open (SSH): the current part's floor
  /// is timed again from `now`, as an answer's from its request. Over HTTP every answer has a meter
  /// of its own.
  void asked(utils::answer_pace::Clock::time_point now = utils::answer_pace::Clock::now());

 private:
  /// How the current part is named in the sentence that ends it.
  utils::answer_pace::Naming naming() const;
  /// Starts `part` at `now`, its pace and size counted from nothing.
  void enter(GitPart part, utils::answer_pace::Clock::time_point now = utils::answer_pace::Clock::now());
  /// Counts `count` bytes of the current part at `now`, which say nothing when `framing` (a
  /// line's length, its side-band channel); false once it must end.
  bool count(std::size_t count, utils::answer_pace::Clock::time_point now, bool framing = false);
  /// Reads the 4 digits of a pkt-line's length that came at `now`: false once the conversation must end.
  bool framed(std::string_view header, utils::answer_pace::Clock::time_point now);
  /// Takes `payload`, the next bytes of the current line's payload: false once the conversation
  /// must end (the line, whole now, is the server's refusal).
  bool take_payload(std::string_view payload);

  std::string server_;
  Service service_;
  GitPart part_;
  int advertisement_flushes_;
  utils::answer_pace::Rule rule_;
  /// The current part's pace and size: its bound and, for the advertisement and the negotiation,
  /// the floor.
  utils::answer_pace::Meter pace_;
  std::optional<std::string> problem_;

  /// The framing: the length field read so far of the next pkt-line, the payload bytes left of the
  /// current one, whether its first payload byte is still to come, and whether the pack (once it
  /// came) is in side-band, framed as the rest.
  std::string header_;
  std::size_t left_ = 0;
  bool payload_start_ = false;
  bool banded_pack_ = false;
  int flushes_ = 0;
  /// The start of the current line's payload while it may still begin a refusal, and all of it
  /// once it does (a pkt-line holds at most 65516 bytes).
  std::string line_;
  /// What the current line is: not yet known, nothing to keep, or the server's refusal.
  enum class Line : std::uint8_t { unknown, plain, error, band_error } line_kind_ = Line::plain;
  bool refused_ = false;
};

/// Words a git server sent (a refusal, its error output) as a failure quotes them: the run's secrets
/// masked and the text cut as in every answer a failure quotes, a line end at its end dropped.
std::string server_words(std::string_view words);

}  // namespace zembu_common::data::git
