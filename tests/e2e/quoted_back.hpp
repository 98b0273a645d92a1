// A secret quoted back by an answer in the spellings of the tests' own writers
// (zembu_testing/spellings.hpp), and what of them a text shows: for tests that look for a secret
// of the run in all a run writes (PlatformTest::places_showing).
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include <zembu_testing/spellings.hpp>

namespace zembu::e2e {

namespace spellings = ::zembu::testing::spellings;

/// An answer's text that quotes a secret back, in a spelling of the tests' own writers, as a
/// refusal carries it.
struct QuotedBack {
  spellings::Spelling spelling;
  std::string content_type;
  std::string body;
};

/// `secret` quoted back in each spelling a server may give it, by a text refusal ("refused: value
/// was <spelled> end") unless named otherwise: the spellings named in it, of one to three layers,
/// then `drawn` more drawn at random (from a fixed seed, so that a run repeats the last).
std::vector<QuotedBack> quoted_back(std::string_view secret, int drawn = 6);

/// What `text` shows of the telltales of `spelling` (each piece of its secret of six bytes, the least
/// the program masks, as each depth of the spelling spells it), as written or with the log's own
/// quoting read back: the spelling's name and the first telltale shown, or nothing.
std::vector<std::string> telltales_shown(std::string_view text, const spellings::Spelling& spelling);

}  // namespace zembu::e2e
