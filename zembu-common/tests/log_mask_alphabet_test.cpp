#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/mask/alphabet.hpp>
#include <zembu_common/log/mask/entities.hpp>
#include <zembu_common/log/mask/escapes.hpp>
#include <zembu_common/log/mask/lattice.hpp>
#include <zembu_common/log/mask/views.hpp>
#include <zembu_testing/spellings.hpp>

namespace zembu_common::log {
namespace {

using masking::ByteSet;
using masking::shown_within;

/// The bytes of a text one at a time, as the grammar of escapes reads them.
struct TextUnits {
  std::string_view text;
  std::size_t at = 0;
  bool next(unsigned char& byte) {
    if (at == text.size()) return false;
    byte = static_cast<unsigned char>(text[at++]);
    return true;
  }
};

std::string shown_bytes(const ByteSet& set) {
  std::string out;
  for (unsigned byte = 0x20; byte < 0x7F; ++byte)
    if (set.has(static_cast<unsigned char>(byte))) out += static_cast<char>(byte);
  return out;
}

// What a layer may show, judged from a text's bytes, holds whatever any escape spelled with those
// bytes stands for, in every kind and both readings: drawn texts of few bytes (those escapes are
// spelled with, letters of names, quotes), every escape in them read, and each name of a character
// reference spelled whole. Where escapes cannot be spelled, what they stand for is not shown.
TEST(LogMask, WhatAReadingMayShowHoldsEveryByteOfEveryEscapeTheTextsBytesSpell) {
  constexpr std::string_view kPool = "\\%&+#;xXuU{}0123456789abcdefABCDEFglmnopqrtvz\"'/ ";
  std::mt19937 random(2026);
  std::vector<std::string> missed;
  const auto check = [&](std::string_view text) {
    const ByteSet shown = shown_within(ByteSet::of(text), 1);
    for (std::size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '+' && !shown.has(' ')) missed.push_back(std::string(text) + " (+)");
      for (const bool points : {false, true}) {
        TextUnits units{text.substr(at + 1)};
        const masking::Escape escape =
            masking::read_escape(static_cast<unsigned char>(text[at]), units, points);
        for (const char byte : escape.text())
          if (!shown.has(static_cast<unsigned char>(byte)) && missed.size() < 10)
            missed.push_back(std::string(text.substr(at, escape.used + 1)) + " in " + std::string(text));
      }
    }
  };
  for (int draw = 0; draw < 20000; ++draw) {
    std::string alphabet;
    for (const std::size_t size = 2 + random() % 10; alphabet.size() < size;)
      alphabet += kPool[random() % kPool.size()];
    for (int text = 0; text < 20; ++text) {
      std::string drawn;
      for (const std::size_t size = 2 + random() % 13; drawn.size() < size;)
        drawn += alphabet[random() % alphabet.size()];
      check(drawn);
    }
  }
  // Escapes of every shape that numbers a character, their digits drawn among a few.
  constexpr std::string_view kShapes[] = {"\\", "\\x", "\\u", "\\u{", "\\U", "%", "%u", "&#", "&#x", "&#X"};
  constexpr std::string_view kDigits = "0123456789abcdefABCDEF";
  for (int draw = 0; draw < 20000; ++draw) {
    std::string digits;
    for (const std::size_t size = 1 + random() % 4; digits.size() < size;)
      digits += kDigits[random() % kDigits.size()];
    std::string text(kShapes[random() % std::size(kShapes)]);
    // Often led by zeros, as a character of few digits is written in a field of many.
    if (random() % 2 == 0) text += std::string(random() % 8, '0');
    for (const std::size_t size = text.size() + 1 + random() % 9; text.size() < size;)
      text += digits[random() % digits.size()];
    if (random() % 2 == 0) text += text[0] == '&' ? ';' : '}';
    check(text);
  }
  for (const masking::Entity& entity : masking::html_entities()) check("&" + std::string(entity.name));
  EXPECT_EQ(missed, std::vector<std::string>{});

  // Where no escape can be spelled, or only escapes of a few bytes, little is shown.
  struct Row {
    std::string_view text;
    std::size_t layers;
    std::string_view shown;
  };
  const Row rows[] = {
      {"lorem ipsum", 4, " eilmoprsu"},
      {"%255C%2522", 1, "\"%,25CRU\\"},
      {"%255C%2522", 4, "\"%*,-25CRU\\"},
      {"a+b", 1, " +ab"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(shown_bytes(shown_within(ByteSet::of(row.text), row.layers)), row.shown) << row.text;
}

// A secret spelled by layers of any writers is masked wherever it stands in a long text of a few
// kinds of bytes (which spell no value's bytes, so that most of the text is passed over unread):
// at, before and across the boundaries where the text is judged, in a line and in an answer.
TEST(LogMask, ASecretSpelledAmidTextOfFewBytesIsMaskedWhereverItStands) {
  namespace spellings = zembu::testing::spellings;
  const std::string_view fillers[] = {
      "%255C%255C%255C%2522", "%2F%5c%22a%C3%A4%20", "\\\\\\\\\\\\\\\\\\\\\\\\a",
      "&amp;&#34;&lt;",       R"(\u00e4\\ )",        "lorem ipsum "};
  std::mt19937 random(1024);
  std::vector<std::string> shown;
  for (int draw = 0; draw < 600 && shown.size() < 5; ++draw) {
    const std::string secret = spellings::random_secret(random);
    const spellings::Spelling spelling = spellings::spelled(secret, spellings::random_layers(random), random);
    const std::string_view filler = fillers[random() % std::size(fillers)];
    std::string text;
    while (text.size() < 9000) text += filler;
    // Near a multiple of 1 KiB: before it by up to a character's reach, or just after it; between
    // blanks, since a writer spells a reference bare only where what follows cannot continue it.
    const std::size_t at =
        1024 * (1 + random() % 6) - std::min<std::size_t>(random() % 1200, 1023) + random() % 3;
    text.insert(at, " " + spelling.text() + " ");
    forget_secrets();
    register_secret(secret);
    const std::vector<std::string> tells = spellings::telltales(spelling, kMinSecretLength);
    for (const std::string& masked : {mask_registered(text), mask_answer(text)})
      if (const auto found = spellings::shown_telltales(masked, tells); !found.empty())
        shown.push_back(spelling.name + " as " + spelling.text() + " at " + std::to_string(at) + " in " +
                        std::string(filler) + " shows " + found.front());
  }
  EXPECT_EQ(shown, std::vector<std::string>{});
  forget_secrets();
}

// Every reading at once judges a text in pieces of 1 KiB: a value is found whatever piece its
// spelling begins in and whatever pieces it reaches, its first character's escape cut anywhere by a
// piece's end, and a long spelling whose last character only the third piece can spell. The text
// around it spells nothing.
TEST(LogMask, EveryReadingFindsAValueWhoseSpellingCrossesWhereTheTextIsJudged) {
  // 39 "1" and a "Z", each a hexadecimal reference padded to 64 bytes.
  const std::string long_secret = std::string(39, '1') + "Z";
  const masking::Matcher matcher({"Kq9Lm2WvTz", long_secret});
  std::string long_spelling;
  for (const char c : long_secret) long_spelling += "&#x" + std::string(58, '0') + (c == 'Z' ? "5A;" : "31;");
  const std::pair<std::string, std::size_t> spellings[] = {{"&#0000075;q9Lm2WvTz", 1024 - 12},
                                                           {long_spelling, 1024 - 64}};
  for (const auto& [spelling, first] : spellings)
    for (std::size_t at = first; at <= 1025; ++at) {
      const std::string before(at, '%'), after(3000, '%'), text = before + spelling + after;
      masking::Spans spans;
      masking::read_every_way(matcher, text, 3, spans);
      EXPECT_EQ(spans.masked(text), before + "******" + after) << at;
    }
}

}  // namespace
}  // namespace zembu_common::log
