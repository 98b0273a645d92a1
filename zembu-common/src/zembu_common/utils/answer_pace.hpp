// The one rule every answer the program reads is held to, on every road (REST, the stores, the
// token endpoint, a WebSocket's handshake, git's transports), and the one sentence that says why
// an answer had to end:
//
// - silence: no byte for the stall time (a minute) ends an answer: "the server sent nothing for
//   60 s in answer to GET <url>";
// - the floor: once a grace (a minute) has passed since the answer's clock started, its bytes must
//   have come at 1 KiB a second on average, or it ends: "<the answer> came slower than 1 KiB a
//   second: N bytes in T s". Where nothing at all came by then, it is silence that is said;
// - the size bound: "<the answer> is larger than 32 MiB".
//
// An answer a server keeps alive on purpose (blanks before the result of a store's long piece of
// work, after an XML declaration on S3) is waited on while blanks keep coming, before its result
// begins, and for a total of 30 minutes at most: the largest objects take stores minutes to
// assemble, never hours. Its floor's clock starts with the first byte of the result (the first
// that is neither a blank nor the declaration the answer opens with); from then on the ordinary
// rule holds, and a blank is a byte like any other: it restarts nothing, so a server cannot pass
// the floor by mixing blanks into a trickle. Silence and its size bound hold throughout. Past the
// total: "the server sent only blanks for 30 min in answer to POST <url>: its result never began".
// Where an answer is kept alive by whole messages that say nothing rather than by blanks (a git
// server's empty keep-alive packets), its reader counts those with `keep`, and the same total holds.
//
// A Meter applies the rule to one answer. It is fed the answer's bytes as they come and woken while
// none come (about once a second is enough); each says whether the answer may go on, and once it
// may not, `sentence` says why, naming the request. It keeps no clock of its own: the caller gives
// the time, so that it can be used from any event loop or callback.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembu_common::utils::answer_pace {

using Clock = std::chrono::steady_clock;

/// The limits of the rule.
struct Rule {
  /// How long an answer may come at any pace before the floor applies.
  std::chrono::milliseconds grace{std::chrono::seconds(60)};
  /// The floor: the slowest average, in bytes a second, once the grace has passed. At 1 KiB the
  /// slowest link worth waiting on (a 56 kbit/s modem, 7 KiB a second) brings seven times as much,
  /// an answer that comes a few bytes a second ends about a minute in, and the largest bound of a
  /// body is still read whole in 18 hours at worst, where a trickle would be waited on for years.
  std::uint64_t per_second = 1024;
  /// The stall time: the longest the server may send nothing.
  std::chrono::milliseconds silence{std::chrono::seconds(60)};
  /// The longest a server may keep an answer alive with blanks before its result begins.
  std::chrono::milliseconds kept_alive{std::chrono::minutes(30)};
};

/// The rule as written: a minute, then 1 KiB a second; a minute without a byte.
inline constexpr Rule kRule{};

/// The rule answers are read with now: kRule, its grace and its stall time shortened to
/// ZEMBU_ANSWER_GRACE_MS (milliseconds) when that is set, and the total an answer may be kept alive
/// to ZEMBU_ANSWER_KEPT_ALIVE_MS, so that tests reach them in moments; they are never made longer.
Rule rule();

/// How an answer is named in the sentence that ends it.
struct Naming {
  /// The answer as the subject of a sentence: "the answer of GET <url>".
  std::string answer;
  /// Where the server was silent: "in answer to GET <url>", "during the handshake".
  std::string during;
  /// Whether `answer` takes "are" ("the headers of ...").
  bool plural = false;
  /// What kept the answer alive before its result, as the sentence past the total names it.
  std::string kept_with = "blanks";

  /// The body of the answer to `method` `url` (the URL shown masked).
  static Naming body(std::string_view method, std::string_view url);
  /// The head (status line and headers) of the answer to `method` `url`.
  static Naming head(std::string_view method, std::string_view url);
};

/// Why an answer must end.
enum class Ending {
  /// It may go on.
  none,
  /// It came slower than the floor.
  trickle,
  /// Nothing came for the stall time, or nothing at all by the end of the grace.
  silence,
  /// More came than its size bound.
  past_bound,
  /// Blanks kept it alive for the rule's total, and its result had not begun.
  kept_too_long,
};

/// Applies the rule to one answer (see the top of this file).
class Meter {
 public:
  /// `bound`: the most bytes the answer may bring, or none. The answer's silence is timed from now,
  /// its floor from its first byte unless `expect` says when it began.
  explicit Meter(Naming naming, Rule rule = answer_pace::rule(), std::optional<std::uint64_t> bound = {},
                 Clock::time_point now = Clock::now());

  /// An answer named by nothing, read with the rule of now (to be assigned a named one).
  Meter() : Meter(Naming{}) {}

  /// Marks an answer a server may keep alive with blanks (space, tab, CR, LF) while it works, after
  /// an XML declaration when it opens with one: the floor's clock starts with the first byte of the
  /// result, and the result must begin within the rule's total. Silence and the bound still hold.
  Meter& kept_alive();

  /// The request has gone whole at `now` and its answer is awaited from then: its floor and its
  /// silence are timed from `now` (again, when called again, as while a request body is still
  /// going out).
  void expect(Clock::time_point now = Clock::now());

  /// Counts `bytes` of the answer, come at `now`; false once the answer must end.
  bool feed(std::string_view bytes, Clock::time_point now = Clock::now());
  /// Counts `count` bytes whose content does not matter (never blanks kept alive); false once the
  /// answer must end.
  bool feed(std::uint64_t count, Clock::time_point now = Clock::now());

  /// Counts `count` bytes come at `now` that keep the answer alive and say nothing (the framing of
  /// an empty message): blanks before its result begins, bytes like any other after it; false once
  /// the answer must end. Only an answer marked kept_alive() has a prelude for them to be blanks of.
  bool keep(std::uint64_t count, Clock::time_point now = Clock::now());

  /// Judges the answer at `now` while no byte comes; false once it must end.
  bool tick(Clock::time_point now = Clock::now());

  /// Why the answer must end, or Ending::none while it may go on.
  Ending ending() const { return ending_; }
  /// The sentence saying why the answer must end, naming it; nothing while it may go on.
  std::optional<std::string> sentence() const { return sentence(naming_); }
  /// The same, naming the answer as `naming` does.
  std::optional<std::string> sentence(const Naming& naming) const;
  /// The bytes counted so far, blanks kept alive included.
  std::uint64_t received() const { return received_; }

 private:
  /// Where an answer kept alive stands before its result: nothing came yet, inside the XML
  /// declaration it opens with, among the blanks after it, or past them (the result has begun, or
  /// the answer is not kept alive).
  enum class Prelude { start, declaration, blanks, over };

  bool judge(Clock::time_point now);
  /// How many of the first of `bytes` keep the answer alive, before its result begins.
  std::size_t keeping_alive(std::string_view bytes);

  Naming naming_;
  Rule rule_;
  std::optional<std::uint64_t> bound_;
  bool kept_alive_ = false;
  Prelude prelude_ = Prelude::over;
  /// The declaration's bytes so far, and its last.
  std::size_t declared_ = 0;
  char previous_ = 0;
  /// When the answer began to be awaited: its total kept alive is timed from then.
  Clock::time_point awaited_;
  /// When the floor's clock started (none before the first byte it counts: of an answer kept
  /// alive, before its result), the bytes it has counted since, and when the last byte came (or the
  /// answer began to be awaited).
  std::optional<Clock::time_point> started_;
  std::uint64_t counted_ = 0;
  Clock::time_point last_;
  std::uint64_t received_ = 0;
  Ending ending_ = Ending::none;
  /// How long the answer had taken when it fell below the floor; for silence, the limit passed.
  Clock::duration took_{};
};

}  // namespace zembu_common::utils::answer_pace
