// How the meter of a git server's answers tells the parts of a conversation apart by the pkt-line
// framing, whatever the pieces the bytes come in, and which bound ends each part.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/data/git/pkt_meter.hpp>

namespace zembu_common::data::git {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;
using Service = PktMeter::Service;
using namespace std::string_literals;

/// A pkt-line holding `payload`.
std::string pkt(std::string_view payload) {
  return fmt::format("{:04x}{}", payload.size() + 4, payload);
}
const std::string kFlush = "0000";
const std::string kOid(40, 'a');

std::string ref_line(int n) {
  return pkt(fmt::format("{} refs/heads/b-{}\n", kOid, n));
}

/// A floor that is never reached within a test.
constexpr utils::answer_pace::Rule kNoFloor{.grace = std::chrono::hours(1)};

/// The part after each piece of `pieces` fed in turn, failing the test on a problem.
std::vector<GitPart> parts_after(PktMeter& meter, const std::vector<std::string>& pieces) {
  std::vector<GitPart> parts;
  for (const std::string& piece : pieces) {
    EXPECT_EQ(meter.feed(piece), std::nullopt);
    parts.push_back(meter.part());
  }
  return parts;
}

TEST(PktMeter, TellsThePartsApartWhateverPiecesTheBytesComeIn) {
  const std::string service = pkt("# service=git-upload-pack\n") + kFlush;
  const std::string refs = pkt(kOid + " HEAD\0multi_ack side-band-64k\n"s) + ref_line(1) + kFlush;
  const std::string empty = pkt(std::string(40, '0') + " capabilities^{}\0side-band-64k\n"s) + kFlush;
  const std::string acks = pkt("ACK " + kOid + " common\n") + pkt("NAK\n");
  struct Case {
    const char* name;
    Service service;
    GitPart first;
    int flushes;
    /// The bytes up to the one that shows the last part has begun, and the rest.
    std::string before, after;
    GitPart last;
  };
  const Case cases[] = {
      {"an advertisement over HTTP, then a negotiation", Service::upload_pack, GitPart::advertisement, 2,
       service + refs, acks, GitPart::negotiation},
      {"an empty repository's advertisement over HTTP", Service::upload_pack, GitPart::advertisement, 2,
       service + empty, acks, GitPart::negotiation},
      {"an advertisement over SSH, then a push's report", Service::receive_pack, GitPart::advertisement, 1,
       refs, pkt("unpack ok\n"), GitPart::report},
      {"a negotiation, then a pack in side-band", Service::upload_pack, GitPart::negotiation, 1,
       acks + pkt("\x01PACK....").substr(0, 5),
       pkt("\x02"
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
      {"a negotiation whose framing is lost", GitPart::negotiation, "not a pkt-line at all\n",
       kNegotiationBound, "the negotiation answer of the git server https://h/r.git is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PktMeter meter("https://h/r.git", Service::upload_pack, c.first, 1, kNoFloor);
    std::string block;
    while (block.size() < 64 * 1024) block += c.line;
    std::size_t fed = 0;
    std::optional<std::string> problem;
    while (!problem && fed <= c.bound + block.size()) {
      problem = meter.feed(block);
      fed += block.size();
    }
    EXPECT_THAT(problem, Optional(c.sentence));
    EXPECT_GT(fed, c.bound);
    EXPECT_LE(fed, c.bound + block.size());
    // Said again for whatever comes next.
    EXPECT_THAT(meter.feed("0000"), Optional(c.sentence));
  }
  // The pack, past every bound.
  PktMeter pack("S", Service::upload_pack, GitPart::negotiation, 1, kNoFloor);
  EXPECT_EQ(pack.feed(pkt("NAK\n") + "PACK"), std::nullopt);
  const std::string block(1024 * 1024, 'p');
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
    EXPECT_EQ(meter.feed("0032"), std::nullopt);
    std::this_thread::sleep_for(120ms);
    const auto problem = meter.feed("aaaa");
    if (!c.cut) {
      EXPECT_EQ(problem, std::nullopt);
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_THAT(*problem,
                HasSubstr("of the git server http://h/r.git came slower than 1 KiB a second: 8 bytes in 0."));
  }
  // A request sent on an open connection: the floor is timed again from it.
  PktMeter asked("S", Service::upload_pack, GitPart::negotiation, 1, floor);
  EXPECT_EQ(asked.feed(pkt("ACK " + kOid + " common\n")), std::nullopt);
  std::this_thread::sleep_for(120ms);
  asked.asked();
  EXPECT_EQ(asked.feed(pkt("NAK\n")), std::nullopt);
}

TEST(PktMeter, SaysTheSilenceOfThePartAwaitedOnceTheStallTimeHasPassed) {
  using namespace std::chrono_literals;
  PktMeter meter("http://h/r.git", Service::upload_pack, GitPart::negotiation);
  ASSERT_EQ(meter.feed(pkt("NAK\n") + pkt("\x01PACK")), std::nullopt);
  const auto now = utils::answer_pace::Clock::now();
  EXPECT_EQ(meter.silent(now - 59s, now), std::nullopt);
  EXPECT_THAT(meter.silent(now - 61s, now),
              Optional(std::string(
                  "the server sent nothing for 60 s during the pack of the git server http://h/r.git")));
}

}  // namespace
}  // namespace zembu_common::data::git
