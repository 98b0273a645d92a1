// How the meter of a git server's answers tells the parts of a conversation apart by the pkt-line
// framing, whatever the pieces the bytes come in, which bound ends each part, and how it tells the
// server's own refusal and a malformed line.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/data/git/pkt_meter.hpp>
#include <zembu_common/log/mask.hpp>

namespace zembu_common::data::git {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;
using Service = PktMeter::Service;
using namespace std::string_literals;

/// A pkt-line holding `payload`.
std::string pkt(std::string_view payload) {
  // The length counts its own four hex digits: "NAK\n" is 4 bytes, so the line is "0008NAK\n".
  return fmt::format("{:04x}{}", payload.size() + 4, payload);
}
// A flush packet: length zero with no payload, which closes a section.
const std::string kFlush = "0000";
const std::string kOid(40, 'a');

// `n` only varies the name and so the length: for 1 the payload is 40+1+14+1 = 56 bytes and the
// line starts with "003c".
std::string ref_line(int n) {
  return pkt(fmt::format("{} refs/heads/b-{}\n", kOid, n));
}

/// A floor that is never reached within a test.
constexpr utils::answer_pace::Rule kNoFloor{.grace = std::chrono::hours(1)};

/// The part after each piece of `pieces` fed in turn, failing the test on a problem.
std::vector<GitPart> parts_after(PktMeter& meter, const std::vector<std::string>& pieces) {
  std::vector<GitPart> parts;
  for (const std::string& piece : pieces) {
    // Reported without stopping, so the list has one entry for each piece and can be indexed by
    // the bytes fed.
    EXPECT_EQ(meter.feed(piece), std::nullopt);
    parts.push_back(meter.part());
  }
  return parts;
}

TEST(PktMeter, TellsThePartsApartWhateverPiecesTheBytesComeIn) {
  // Over HTTP the service line and a flush of its own come before the refs and their flush. The
  // meter must therefore count two flushes there before the advertisement is over, and one over
  // SSH.
  const std::string service = pkt("# service=git-upload-pack\n") + kFlush;
  // The NUL parts the first ref from the capabilities. The `s` suffix keeps the literal whole,
  // where a plain C string would end at the NUL.
  const std::string refs = pkt(kOid + " HEAD\0multi_ack side-band-64k\n"s) + ref_line(1) + kFlush;
  // With no ref to carry them, the capabilities follow a zero id and the name `capabilities^{}`.
  const std::string empty = pkt(std::string(40, '0') + " capabilities^{}\0side-band-64k\n"s) + kFlush;
  const std::string acks = pkt("ACK " + kOid + " common\n") + pkt("NAK\n");
  struct Case {
    const char* name;
    Service service;
    GitPart first;
    // How many flush packets close the advertisement; the cases that start at a later part pass 1.
    int flushes;
    /// The bytes up to the one that shows the last part has begun, and the rest.
    std::string before, after;
    GitPart last;
  };
  // `substr(0, 5)` cuts a side-band line after its four length digits and its channel byte. For
  // "\x01PACK...." that is "000d\x01": the channel byte alone must show that the pack has begun,
  // before any of its data. Without side-band, the four letters "PACK" standing where a length
  // belongs show it.
  const Case cases[] = {
      {"an advertisement over HTTP, then a negotiation", Service::upload_pack, GitPart::advertisement, 2,
       service + refs, acks, GitPart::negotiation},
      {"an empty repository's advertisement over HTTP", Service::upload_pack, GitPart::advertisement, 2,
       service + empty, acks, GitPart::negotiation},
      {"an advertisement over SSH, then a push's report", Service::receive_pack, GitPart::advertisement, 1,
       refs, pkt("unpack ok\n"), GitPart::report},
      {"a negotiation, then a pack in side-band", Service::upload_pack, GitPart::negotiation, 1,
       acks + pkt("\x01PACK....").substr(0, 5),
       pkt("\x01PACK....").substr(5) + pkt("\x02"
                                           "Counting objects"),
       GitPart::pack},
      {"a negotiation, then progress in side-band", Service::upload_pack, GitPart::negotiation, 1,
       pkt("NAK\n") + pkt("\x02"
                          "Enumerating objects")
                          .substr(0, 5),
       pkt("\x02"
           "Enumerating objects")
               .substr(5) +
           pkt("\x01PACK"),
       GitPart::pack},
      {"a negotiation, then a pack without side-band", Service::upload_pack, GitPart::negotiation, 1,
       pkt("NAK\n") + "PACK", "\0\0\0\2\0\0\0\3"s, GitPart::pack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and a byte at a time: the part changes at the same byte.
    PktMeter whole("S", c.service, c.first, c.flushes, kNoFloor);
    EXPECT_EQ(whole.feed(c.before + c.after), std::nullopt);
    EXPECT_EQ(whole.part(), c.last);
    PktMeter bytes("S", c.service, c.first, c.flushes, kNoFloor);
    std::vector<std::string> pieces;
    for (char b : c.before + c.after) pieces.emplace_back(1, b);
    const auto parts = parts_after(bytes, pieces);
    // `parts[fed - 1]` is the part after `fed` bytes. Both sides must agree at every count, so a
    // change one byte early fails as surely as one byte late.
    for (std::size_t fed = 1; fed <= parts.size(); ++fed)
      EXPECT_EQ(parts[fed - 1] == c.last, fed >= c.before.size()) << "after " << fed << " bytes";
  }
}

TEST(PktMeter, EachPartEndsAtItsBoundAndThePackHasNone) {
  struct Case {
    const char* name;
    GitPart first;
    std::string line;
    std::size_t bound;  // 0: none
    std::string sentence;
  };
  const Case cases[] = {
      {"an advertisement that never ends", GitPart::advertisement, ref_line(123456), kAdvertisementBound,
       "the ref advertisement of the git server https://h/r.git is larger than 64 MiB"},
      {"a negotiation that never ends", GitPart::negotiation, pkt("ACK " + kOid + " common\n"),
       kNegotiationBound, "the negotiation answer of the git server https://h/r.git is larger than 1 MiB"},
      {"a report that never ends", GitPart::report, pkt("\x02remote: still checking\n"), kReportBound,
       "the push report of the git server https://h/r.git is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PktMeter meter("https://h/r.git", Service::upload_pack, c.first, 1, kNoFloor);
    // Made of whole lines, so that feeding the block again and again keeps the framing right.
    std::string block;
    while (block.size() < 64 * 1024) block += c.line;
    std::size_t fed = 0;
    std::optional<std::string> problem;
    // The limit lets the loop end, and the checks below fail, if the meter never reports a
    // problem.
    while (!problem && fed <= c.bound + block.size()) {
      problem = meter.feed(block);
      fed += block.size();
    }
    EXPECT_THAT(problem, Optional(c.sentence));
    // Together these two pin the problem to the very block that crosses the bound: not while the
    // total is still within it, and not a block later.
    EXPECT_GT(fed, c.bound);
    EXPECT_LE(fed, c.bound + block.size());
    // Said again for whatever comes next.
    EXPECT_THAT(meter.feed("0000"), Optional(c.sentence));
  }
  // The pack, past every bound.
  PktMeter pack("S", Service::upload_pack, GitPart::negotiation, 1, kNoFloor);
  // After a bare "PACK" the bytes are no longer read as pkt-lines, so the blocks of 'p' below are
  // not taken for bad lengths.
  EXPECT_EQ(pack.feed(pkt("NAK\n") + "PACK"), std::nullopt);
  const std::string block(1024 * 1024, 'p');
  // The advertisement's bound is the largest of the three, so passing it passes them all. At 64
  // MiB that is 65 blocks of 1 MiB, the last one going over.
  for (std::size_t fed = 0; fed <= kAdvertisementBound; fed += block.size())
    ASSERT_EQ(pack.feed(block), std::nullopt);
}

TEST(PktMeter, TheFloorEndsATrickleOfTheAdvertisementAndTheNegotiationOnly) {
  using namespace std::chrono_literals;
  const utils::answer_pace::Rule floor{.grace = 50ms};
  struct Case {
    const char* name;
    GitPart first;
    bool cut;
  };
  const Case cases[] = {{"advertisement", GitPart::advertisement, true},
                        {"negotiation", GitPart::negotiation, true},
                        // Kept alive on purpose while the server checks what it received.
                        {"report", GitPart::report, false},
                        {"pack", GitPart::pack, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PktMeter meter("http://h/r.git", Service::receive_pack, c.first, 1, floor);
    // Opens a line of 0x32 = 50 bytes and leaves it unfinished, so the part stays the same across
    // the pause.
    EXPECT_EQ(meter.feed("0032"), std::nullopt);
    // Longer than the grace, so the floor applies at the next feed: 8 bytes in 0.12 s is about 67
    // bytes a second, far below 1 KiB.
    std::this_thread::sleep_for(120ms);
    const auto problem = meter.feed("aaaa");
    if (!c.cut) {
      EXPECT_EQ(problem, std::nullopt);
      continue;
    }
    ASSERT_TRUE(problem);
    // The sentence is matched only up to "0." because the time measured differs from run to run.
    EXPECT_THAT(*problem,
                HasSubstr("of the git server http://h/r.git came slower than 1 KiB a second: 8 bytes in 0."));
  }
  // A request sent on an open connection: the floor is timed again from it.
  PktMeter asked("S", Service::upload_pack, GitPart::negotiation, 1, floor);
  EXPECT_EQ(asked.feed(pkt("ACK " + kOid + " common\n")), std::nullopt);
  std::this_thread::sleep_for(120ms);
  // Without this call the pause would count against the server, and the short answer below would
  // be cut like the negotiation case above.
  asked.asked();
  EXPECT_EQ(asked.feed(pkt("NAK\n")), std::nullopt);
}

TEST(PktMeter, SaysTheSilenceOfThePartAwaitedOnceTheStallTimeHasPassed) {
  using namespace std::chrono_literals;
  PktMeter meter("http://h/r.git", Service::upload_pack, GitPart::negotiation);
  // The side-band line moves the meter on to the pack, so the sentence below names the pack and
  // not the negotiation it was made with.
  ASSERT_EQ(meter.feed(pkt("NAK\n") + pkt("\x01PACK")), std::nullopt);
  // The time of the last bytes and the present are both passed in, so the limit of 60 s is tried
  // from either side, at 59 and 61, without waiting.
  const auto now = utils::answer_pace::Clock::now();
  EXPECT_EQ(meter.silent(now - 59s, now), std::nullopt);
  EXPECT_THAT(meter.silent(now - 61s, now),
              Optional(std::string(
                  "the server sent nothing for 60 s during the pack of the git server http://h/r.git")));
}

TEST(PktMeter, EmptyKeepAlivePacketsHoldAPushReportForTheKeptAliveTotalOnly) {
  using namespace std::chrono_literals;
  using Clock = utils::answer_pace::Clock;
  // The long grace keeps the slow-answer floor out of the way; only the kept-alive total of 30
  // minutes is under test.
  const utils::answer_pace::Rule rule{.grace = std::chrono::hours(1), .kept_alive = 30min};
  // The flush ends the advertisement, and on a push the report comes next, so the keep-alives
  // after it are counted in the report.
  const std::string refs = pkt(kOid + " refs/heads/main\0report-status side-band-64k\n"s) + kFlush;
  struct Case {
    const char* name;
    GitPart first;
    /// What comes before the keep-alive packets, the packet itself, and whether it comes a byte at a
    /// time.
    std::string opening;
    // A side-band line with a channel byte and no data, "0005\x01" for the first channel.
    std::string keep_alive;
    bool bytewise;
    /// When the client writes to the server after the opening (over SSH, the rest of its pack).
    std::optional<std::chrono::minutes> asked_at;
    /// When the push ends: never, when its report began.
    std::optional<std::chrono::minutes> ends_at;
  };
  // The total runs from the opening, or from the last time the client wrote: a write at 20 minutes
  // moves the end to 20 + 30 = 50. Progress text or the first line of the report lifts the limit
  // for good, so those rows run the full three hours without a problem.
  const Case cases[] = {
      {"an answer to the pack that is keep-alives alone", GitPart::report, "", pkt("\x01"), false, {}, 30min},
      {"keep-alives on the progress channel", GitPart::report, "", pkt("\x02"), false, {}, 30min},
      {"keep-alives a byte at a time", GitPart::report, "", pkt("\x01"), true, {}, 30min},
      {"keep-alives after the advertisement of a connection",
       GitPart::advertisement,
       refs,
       pkt("\x01"),
       false,
       {},
       30min},
      {"a pack written 20 minutes in: timed from then", GitPart::advertisement, refs, pkt("\x01"), false,
       20min, 50min},
      // The server is at work: its hooks print what they do.
      {"a hook's progress first",
       GitPart::report,
       pkt("\x02remote: checking 3 commits\n"),
       pkt("\x01"),
       false,
       {},
       {}},
      {"the report begun", GitPart::report, pkt("\x01" + pkt("unpack ok\n")), pkt("\x01"), false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PktMeter meter("ssh://h/r.git", Service::receive_pack, c.first, 1, rule);
    // Every call below is given its time, so three hours pass in the loop without any real
    // waiting.
    const auto start = Clock::now();
    ASSERT_EQ(meter.feed(c.opening, start), std::nullopt);
    std::optional<std::string> problem;
    auto at = start;
    // A packet every 10 s for three hours, or until the push ends.
    while (!problem && at - start < 3h) {
      at += 10s;
      // The steps of 10 s land exactly on the 20 minutes. The write is noted before the packet of
      // the same moment is fed.
      if (c.asked_at && at - start == *c.asked_at) meter.asked(at);
      if (!c.bytewise) {
        problem = meter.feed(c.keep_alive, at);
        continue;
      }
      // Once a byte brings the problem the rest of the packet is left out, so the first problem is
      // the one kept.
      for (const char byte : c.keep_alive)
        if (!problem) problem = meter.feed(std::string_view(&byte, 1), at);
    }
    if (!c.ends_at) {
      EXPECT_EQ(problem, std::nullopt);
      continue;
    }
    // Exact, not approximate: the packet that arrives when the total is reached, the 180th for 30
    // minutes, is the one that ends the push.
    EXPECT_EQ(at - start, *c.ends_at);
    EXPECT_THAT(problem, Optional("the server sent only empty keep-alive packets for 30 min during the push "
                                  "report of the git server ssh://h/r.git: its result never began"s));
  }
}

/// What `meter` says after each byte of `bytes` is fed alone: nothing until the first problem, and
/// the byte it came at (0 for none).
std::pair<std::optional<std::string>, std::size_t> first_problem(PktMeter& meter, std::string_view bytes) {
  // The place is a count of bytes fed, one more than the index, which leaves 0 free to mean none.
  for (std::size_t at = 0; at < bytes.size(); ++at)
    if (auto problem = meter.feed(bytes.substr(at, 1))) return {problem, at + 1};
  return {std::nullopt, 0};
}

TEST(PktMeter, TellsTheServersRefusalInItsOwnWordsWhenTheLineIsWhole) {
  const std::string refs = pkt(kOid + " HEAD\0multi_ack side-band-64k\n"s) + ref_line(1) + kFlush;
  // One line of pack data and one of progress, so that the refusal after them has to be found in
  // the middle of a running pack.
  const std::string pack = pkt("\x01PACK\0\0\0\2"s) + pkt("\x02"
                                                          "Counting objects: 3\n");
  struct Case {
    const char* name;
    Service service;
    GitPart first;
    /// What comes before the refusal, and the refusal's line.
    std::string before, refusal;
    std::string sentence;
  };
  // The service picks the last word before the colon: upload_pack gives "fetch", receive_pack
  // "push".
  const std::string fetch = "the git server S refused the fetch: remote error: ";
  // A refusal is either a line starting with ERR or a side-band line on channel 3. The sentence
  // leaves out the "ERR " or the channel byte and the newline at the end, and a line without a
  // newline is told just the same.
  const Case cases[] = {
      {"ERR in place of the advertisement", Service::upload_pack, GitPart::advertisement, "",
       pkt("ERR access denied or repository not exported: /r.git\n"),
       fetch + "access denied or repository not exported: /r.git"},
      {"ERR in answer to the wants", Service::upload_pack, GitPart::advertisement, refs,
       pkt("ERR access denied: repository r is read-only for you\n"),
       fetch + "access denied: repository r is read-only for you"},
      {"the error channel after NAK", Service::upload_pack, GitPart::negotiation, pkt("NAK\n"),
       pkt("\x03"
           "fatal: the remote end hung up: disk full\n"),
       fetch + "fatal: the remote end hung up: disk full"},
      {"the error channel within the pack", Service::upload_pack, GitPart::negotiation, pkt("NAK\n") + pack,
       pkt("\x03"
           "error: pack-objects died of signal 9"),
       fetch + "error: pack-objects died of signal 9"},
      {"ERR to a push", Service::receive_pack, GitPart::advertisement, "", pkt("ERR pushes are off\n"),
       "the git server S refused the push: remote error: pushes are off"},
      {"the error channel in a push's report", Service::receive_pack, GitPart::report,
       pkt("\x02"
           "remote: checking\n"),
       pkt("\x03"
           "fatal: hook declined\n"),
       "the git server S refused the push: remote error: fatal: hook declined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A byte at a time: said at the refusal's last byte, not before.
    PktMeter bytes("S", c.service, c.first, 1, kNoFloor);
    const auto [problem, at] = first_problem(bytes, c.before + c.refusal);
    EXPECT_THAT(problem, Optional(c.sentence));
    // The sum is the last byte of the refusal's line. Told any sooner, the server's words would be
    // cut short.
    EXPECT_EQ(at, c.before.size() + c.refusal.size());
    EXPECT_TRUE(bytes.refused());
    // Whole, with more after it: said the same, and again for what comes next.
    PktMeter whole("S", c.service, c.first, 1, kNoFloor);
    // The flush in the same piece must not hide or change the refusal, and the next feed repeats
    // it instead of starting afresh.
    EXPECT_THAT(whole.feed(c.before + c.refusal + kFlush), Optional(c.sentence));
    EXPECT_THAT(whole.feed(kFlush), Optional(c.sentence));
  }
}

TEST(PktMeter, TakesForNoRefusalWhatOnlyLooksLikeOne) {
  struct Case {
    const char* name;
    GitPart first;
    std::string bytes;
  };
  // Channel 2 is progress, whatever its text says. In a pack without side-band nothing is framed
  // any more, so neither the "ERR x" nor the "0002" in it is read as a line. The ref's line has
  // ERR in its name, but its payload starts with the object id.
  const Case cases[] = {
      {"progress quoting ERR and an error", GitPart::negotiation,
       pkt("NAK\n") +
           pkt("\x02"
               "ERR not really\n") +
           pkt("\x02"
               "error: only a warning\n")},
      {"a pack without side-band holding the bytes of an ERR line and of a bad length", GitPart::negotiation,
       pkt("NAK\n") + "PACK" +
           pkt("\x03"
               "ERR x") +
           "0002zzzz"},
      {"a line shorter than ERR", GitPart::negotiation, pkt("ER") + pkt("NAK\n")},
      {"a ref named ERR", GitPart::advertisement, pkt(kOid + " refs/heads/ERR x\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PktMeter meter("S", Service::upload_pack, c.first, 1, kNoFloor);
    // Fed a byte at a time, so that half a line must not pass for a refusal either.
    EXPECT_EQ(first_problem(meter, c.bytes).first, std::nullopt);
    EXPECT_FALSE(meter.refused());
  }
}

TEST(PktMeter, ALineWhoseLengthIsNoneIsMalformedNamingTheServerAndThePart) {
  struct Case {
    GitPart first;
    std::string field;
    std::string shown;
  };
  // A length includes its own four digits, so 1 to 3 can measure no line, while 0 is the flush.
  // Only the four bytes of the field are shown. Control bytes are escaped, and so is the quote,
  // which would otherwise seem to close the quotes around the field.
  const Case cases[] = {
      {GitPart::advertisement, "0001", "0001"},
      {GitPart::negotiation, "0002", "0002"},
      {GitPart::report, "0003", "0003"},
      {GitPart::negotiation, "not a pkt-line at all\n", "not "},
      {GitPart::advertisement, "\x1b[2J", "\\x1b[2J"},
      {GitPart::advertisement, "00'0", "00\\x270"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    PktMeter meter("https://h/r.git", Service::upload_pack, c.first, 1, kNoFloor);
    const std::string sentence = fmt::format(
        "the {} of the git server https://h/r.git is malformed: a pkt-line's length reads '{}', not a length",
        c.first == GitPart::advertisement ? "ref advertisement"
        : c.first == GitPart::negotiation ? "negotiation answer"
                                          : "push report",
        c.shown);
    EXPECT_THAT(meter.feed(c.field), Optional(sentence));
    // A malformed answer is kept apart from a refusal: the server said nothing in its own words.
    EXPECT_FALSE(meter.refused());
  }
  // Within a pack in side-band, framed as the rest.
  PktMeter pack("S", Service::upload_pack, GitPart::negotiation, 1, kNoFloor);
  // In side-band the pack is still made of pkt-lines, so a bad length after its first line is
  // caught, unlike in a bare pack.
  EXPECT_THAT(
      pack.feed(pkt("NAK\n") + pkt("\x01PACK") + "0003"),
      Optional(std::string("the pack of the git server S is malformed: a pkt-line's length reads '0003', "
                           "not a length")));
}

TEST(PktMeter, TheServersWordsAreMaskedAndCutAsEveryAnswerIs) {
  // The registered secrets are shared beyond this test, so they are forgotten again below, before
  // the first assertion that could leave the test early.
  log::register_secret("hunter2-secret-value");
  PktMeter meter("S", Service::upload_pack, GitPart::advertisement, 1, kNoFloor);
  // Holds a registered secret, a password known only by its place in an address, and enough filler
  // to go over the length limit.
  const auto problem =
      meter.feed(pkt("ERR no access with the token hunter2-secret-value at https://u:pw@h/r.git " +
                     std::string(6000, 'x') + "\n"));
  log::forget_secrets();
  ASSERT_TRUE(problem);
  EXPECT_THAT(*problem,
              HasSubstr("remote error: no access with the token ****** at https://******@h/r.git xxx"));
  EXPECT_THAT(*problem, ::testing::Not(HasSubstr("hunter2")));
  EXPECT_THAT(*problem, ::testing::Not(HasSubstr(":pw@")));
  EXPECT_THAT(*problem, ::testing::EndsWith(" more bytes)"));
  // 4096 bytes of the server's words, with 200 to spare for the sentence around them and the note
  // on what was cut.
  EXPECT_LT(problem->size(), 4096 + 200);
}

}  // namespace
}  // namespace zembu_common::data::git
