// The one rule answers are read with (answer_pace), judged on its own clock: which endings come
// when, and the sentence each one says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <zembu_common/utils/answer_pace.hpp>

namespace zembu_common::testing {
namespace {

namespace pace = utils::answer_pace;
using std::chrono::milliseconds;
using std::chrono::seconds;

/// Bytes that come at `at` (since the meter was made), or a wake-up without any when empty.
struct Event {
  // Offsets rather than clock readings, so a case can span 40 minutes and still run at once. The
  // loop in the test adds the start time to each one.
  milliseconds at;
  // An empty string is the only mark of a wake-up, so a case cannot express feeding zero bytes to
  // the meter.
  std::string bytes;
};

/// `bytes` every `every`, from `from` until before `until`.
std::vector<Event> every(milliseconds from, milliseconds until, milliseconds step, const std::string& bytes) {
  // The range is half open: 0 to 100 s by 500 ms gives 200 events, the last at 99.5 s. A range
  // exactly one step long gives a single event, which is how the cases place one lone piece of
  // text. The step must be above zero, or the loop would not end.
  std::vector<Event> events;
  for (auto at = from; at < until; at += step) events.push_back({at, bytes});
  return events;
}

// Joins two stretches of a case into one timeline. Nothing is sorted, so the caller must put the
// earlier stretch on the left, or the meter would be given times that run backwards.
std::vector<Event> operator+(std::vector<Event> first, const std::vector<Event>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

/// Wake-ups each second from `from` until before `until`.
std::vector<Event> ticks(milliseconds from, milliseconds until) {
  return every(from, until, seconds(1), "");
}

// Each case is a timeline of bytes and wake-ups that is replayed into a new meter until it refuses
// to go on. The case then fixes three things: which ending it was, at which event it came, and the
// exact sentence. The times are passed in as arguments, so nothing here waits.
TEST(AnswerPace, EndsAnAnswerForTheOneReasonItHasAndSaysIt) {
  // The naming supplies the subject of the sentence: a head reads "the headers of the answer of
  // POST ...", a body "the answer of GET ...". Both share the wording for silence.
  const pace::Naming head = pace::Naming::head("POST", "http://h/oauth/token");
  const pace::Naming body = pace::Naming::body("GET", "http://h/o");
  // Sets grace and silence to 2 s together, as the environment variable does in the second test.
  // The limit for blanks is not named here and keeps its default.
  const pace::Rule shortened{.grace = seconds(2), .per_second = 1024, .silence = seconds(2)};
  struct Case {
    const char* name;
    pace::Naming naming;
    pace::Rule rule;
    // With this set, a wait with no bytes is timed from the start: the head that never comes ends
    // at 60 s although nothing was ever fed.
    bool expect = false;      // the answer is awaited from the start (a head), not from its first byte
    // With this set, leading blanks put off the start of the pace floor. Without it the same
    // blanks are ordinary bytes: one every 2 s makes 31 bytes by 60 s, and the answer ends as a
    // trickle.
    bool kept_alive = false;  // the server may keep it alive with blanks
    // Without a value the size is not limited. A bound is the largest size still accepted: with 10
    // and one blank a second from 0 s, the tenth blank at 9 s passes and the eleventh at 10 s ends
    // the answer.
    std::optional<std::uint64_t> bound;
    std::vector<Event> events;
    pace::Ending ending;
    std::string sentence;  // when it ends
    // The time of the first event the meter refuses, so it has to fall on an event of the
    // timeline. Silence is found by a wake-up: the last bytes at 99 s plus 60 s give 159 s, where
    // a tick is due.
    milliseconds ends_at{};
  };
  // The byte counts include the event that ends the answer. The slow head sends 6 bytes each 500
  // ms, so 121 events from 0 to 60 s make 726, far below the 61440 that 1 KiB a second asks for.
  // Where a declaration or blanks come first, the count starts later: the unclosed "<?xml" has 5 +
  // 62 * 4 = 253 bytes at 62 s, and the 241 expected at 123 s are the last byte of the piece at 63
  // s plus 60 pieces of 4, so the result begins at byte 257.
  const Case cases[] = {
      {"a head of a few bytes a second", head, pace::kRule, true, false, std::nullopt,
       every(milliseconds(0), seconds(90), milliseconds(500), "x: y\r\n"), pace::Ending::trickle,
       "the headers of the answer of POST http://h/oauth/token came slower than 1 KiB a second: 726 bytes "
       "in 60.0 s",
       seconds(60)},
      {"a head that never comes is silence, not a slow one", head, pace::kRule, true, false, std::nullopt,
       ticks(seconds(0), seconds(90)), pace::Ending::silence,
       "the server sent nothing for 60 s in answer to POST http://h/oauth/token", seconds(60)},
      {"silence at the shortened grace", head, shortened, true, false, std::nullopt,
       ticks(seconds(0), seconds(10)), pace::Ending::silence,
       "the server sent nothing for 2 s in answer to POST http://h/oauth/token", seconds(2)},
      {"a body's floor runs from its first byte",
       body,
       pace::kRule,
       false,
       false,
       std::nullopt,
       ticks(seconds(0), seconds(50)) + every(seconds(50), seconds(200), seconds(1), std::string(2048, 'b')),
       pace::Ending::none,
       "",
       {}},
      {"a body that stops for the stall time", body, pace::kRule, false, false, std::nullopt,
       every(seconds(0), seconds(100), seconds(1), std::string(2048, 'b')) +
           ticks(seconds(100), seconds(200)),
       pace::Ending::silence, "the server sent nothing for 60 s in answer to GET http://h/o", seconds(159)},
      {"a pause within the stall time is no silence",
       body,
       pace::kRule,
       false,
       false,
       std::nullopt,
       every(seconds(0), seconds(10), seconds(1), std::string(65536, 'b')) + ticks(seconds(10), seconds(69)) +
           every(seconds(69), seconds(80), seconds(1), std::string(65536, 'b')),
       pace::Ending::none,
       "",
       {}},
      {"blanks kept alive for minutes, then the result",
       body,
       pace::kRule,
       false,
       true,
       1024 * 1024,
       every(seconds(0), seconds(300), seconds(2), " ") + ticks(seconds(300), seconds(350)) +
           every(seconds(350), seconds(351), seconds(1), "<?xml version=\"1.0\"?><Result/>"),
       pace::Ending::none,
       "",
       {}},
      {"a declaration, then blanks kept alive for minutes, then the result",
       body,
       pace::kRule,
       false,
       true,
       1024 * 1024,
       every(seconds(0), seconds(1), seconds(1), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           every(seconds(10), seconds(300), seconds(10), " ") +
           every(seconds(300), seconds(301), seconds(1), "<Result>a b</Result>"),
       pace::Ending::none,
       "",
       {}},
      {"blanks kept alive, then silence", body, pace::kRule, false, true, std::nullopt,
       every(seconds(0), seconds(100), seconds(2), "\r\n") + ticks(seconds(100), seconds(200)),
       pace::Ending::silence, "the server sent nothing for 60 s in answer to GET http://h/o", seconds(158)},
      {"blanks kept alive, then a result that trickles: the blanks are not counted", body, pace::kRule, false,
       true, std::nullopt,
       every(seconds(0), seconds(100), seconds(2), " ") +
           every(seconds(100), seconds(200), milliseconds(500), "<"),
       pace::Ending::trickle,
       "the answer of GET http://h/o came slower than 1 KiB a second: 121 bytes in 60.0 s", seconds(160)},
      {"blanks kept alive restart nothing once the result began: a letter and a blank a second", body,
       pace::kRule, false, true, std::nullopt, every(seconds(0), seconds(100), seconds(1), "a "),
       pace::Ending::trickle,
       "the answer of GET http://h/o came slower than 1 KiB a second: 122 bytes in 60.0 s", seconds(60)},
      {"the same after a declaration", body, pace::kRule, false, true, std::nullopt,
       every(seconds(0), seconds(1), seconds(1), "<?xml version=\"1.0\"?>") +
           every(seconds(1), seconds(100), seconds(1), "a "),
       pace::Ending::trickle,
       "the answer of GET http://h/o came slower than 1 KiB a second: 122 bytes in 60.0 s", seconds(61)},
      {"an opening that is no declaration begins the result", body, pace::kRule, false, true, std::nullopt,
       every(seconds(0), seconds(1), seconds(1), "<html>") + every(seconds(2), seconds(100), seconds(2), " "),
       pace::Ending::trickle,
       "the answer of GET http://h/o came slower than 1 KiB a second: 35 bytes in 60.0 s", seconds(60)},
      {"a declaration that never closes begins the result at its bound", body, pace::kRule, false, true,
       std::nullopt,
       every(seconds(0), seconds(1), seconds(1), "<?xml") +
           every(seconds(1), seconds(200), seconds(1), "vvvv"),
       pace::Ending::trickle,
       "the answer of GET http://h/o came slower than 1 KiB a second: 241 bytes in 60.0 s", seconds(123)},
      {"blanks kept alive for the total, the result never begun", body, pace::kRule, false, true,
       std::nullopt,
       every(seconds(0), seconds(1), seconds(1), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           every(seconds(2), std::chrono::minutes(40), seconds(2), " "),
       pace::Ending::kept_too_long,
       "the server sent only blanks for 30 min in answer to GET http://h/o: its result never began",
       std::chrono::minutes(30)},
      {"blanks kept alive for a shortened total",
       body,
       {.kept_alive = seconds(8)},
       false,
       true,
       std::nullopt,
       every(seconds(0), seconds(20), seconds(2), " "),
       pace::Ending::kept_too_long,
       "the server sent only blanks for 8 s in answer to GET http://h/o: its result never began",
       seconds(8)},
      {"the total does not hold once the result began",
       body,
       {.kept_alive = seconds(8)},
       false,
       true,
       std::nullopt,
       every(seconds(0), seconds(6), seconds(2), " ") +
           every(seconds(6), seconds(100), seconds(1), std::string(2048, 'r')),
       pace::Ending::none,
       "",
       {}},
      {"blanks where no store keeps an answer alive are a trickle", body, pace::kRule, false, false,
       std::nullopt, every(seconds(0), seconds(100), seconds(2), " "), pace::Ending::trickle,
       "the answer of GET http://h/o came slower than 1 KiB a second: 31 bytes in 60.0 s", seconds(60)},
      {"blanks kept alive count towards the bound", body, pace::kRule, false, true, 10,
       every(seconds(0), seconds(20), seconds(1), " "), pace::Ending::past_bound,
       "the answer of GET http://h/o is larger than 10 bytes", seconds(10)},
      {"a head past its bound",
       head,
       pace::kRule,
       true,
       false,
       4,
       {{milliseconds(1), "HTTP/1.1"}},
       pace::Ending::past_bound,
       "the headers of the answer of POST http://h/oauth/token are larger than 4 bytes",
       milliseconds(1)},
  };
  // The body whose first byte comes at 50 s shows why the start of the floor matters. Timed from 0
  // s it would have 11 * 2048 = 22528 bytes at 60 s and fail the floor of 61440; timed from its
  // first byte it keeps twice the asked pace.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The real clock is read once, only to have a base; every later time is this one plus an
    // offset.
    const auto start = pace::Clock::now();
    pace::Meter meter(c.naming, c.rule, c.bound, start);
    // Both settings have to be made before the first event, since they decide how the first bytes
    // and the first wait are judged.
    if (c.kept_alive) meter.kept_alive();
    if (c.expect) meter.expect(start);
    std::optional<milliseconds> ended;
    // Stops at the first refusal, because the time of that event is what the case checks. Events
    // after it are left over on purpose, so a meter that ends too late is caught as well.
    for (const Event& event : c.events) {
      const auto now = start + event.at;
      const bool goes_on = event.bytes.empty() ? meter.tick(now) : meter.feed(event.bytes, now);
      if (!goes_on) {
        ended = event.at;
        break;
      }
    }
    EXPECT_EQ(meter.ending(), c.ending);
    // An answer that must not end has to get through its whole timeline, and then has no sentence
    // either.
    if (c.ending == pace::Ending::none) {
      EXPECT_FALSE(ended);
      EXPECT_FALSE(meter.sentence());
      continue;
    }
    // Comparing the optional itself makes a case that never ended fail here, instead of reading a
    // value that is not there.
    EXPECT_EQ(ended, c.ends_at);
    EXPECT_EQ(meter.sentence(), c.sentence);
    // Once ended, it stays so.
    EXPECT_FALSE(meter.feed("x", start + seconds(1000)));
    // A wake-up must be refused just as bytes are, so a caller may ask again in either way after
    // the end.
    EXPECT_FALSE(meter.tick(start + seconds(1000)));
  }
}

// Each case sets one variable, reads the rule and compares every limit, so it also shows that one
// variable leaves the other's limit alone. A value counts only if it is a plain number of
// milliseconds below the default: 2000 gives 2 s, while 600000 (10 minutes), "2s" and an empty
// text all leave 60 s.
TEST(AnswerPace, EveryLimitIsOnlyEverShortenedByTheEnvironment) {
  struct Case {
    const char* variable;
    const char* value;
    // One column is enough, because the grace variable moves both limits to the same value.
    milliseconds grace;  // the grace and the stall time
    milliseconds kept_alive;
  };
  const auto minutes = std::chrono::minutes(30);
  const Case cases[] = {
      {"ZEMBU_ANSWER_GRACE_MS", "2000", seconds(2), minutes},
      {"ZEMBU_ANSWER_GRACE_MS", "600000", seconds(60), minutes},
      {"ZEMBU_ANSWER_GRACE_MS", "2s", seconds(60), minutes},
      {"ZEMBU_ANSWER_GRACE_MS", "", seconds(60), minutes},
      {"ZEMBU_ANSWER_KEPT_ALIVE_MS", "8000", seconds(60), seconds(8)},
      {"ZEMBU_ANSWER_KEPT_ALIVE_MS", "7200000", seconds(60), minutes},
      {"ZEMBU_ANSWER_KEPT_ALIVE_MS", "8 s", seconds(60), minutes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    ::setenv(c.variable, c.value, 1);
    // The rule has to be worked out from the environment at each call; one remembered from the
    // first case would fail the later ones. The variable is removed right after, before any check,
    // so it cannot reach the next case or another test.
    const pace::Rule rule = pace::rule();
    ::unsetenv(c.variable);
    EXPECT_EQ(rule.grace, c.grace);
    EXPECT_EQ(rule.silence, c.grace);
    EXPECT_EQ(rule.kept_alive, c.kept_alive);
    // The pace itself has no variable in these cases and must stay at 1 KiB a second throughout.
    EXPECT_EQ(rule.per_second, 1024u);
  }
}

}  // namespace
}  // namespace zembu_common::testing
