// An answer's body that quotes a secret of the run, as every level writes it: the debug line of the
// body read as text, the failure a refusal ends in, the body as a message or a nested field of its
// own, in text lines and in JSON lines. Whatever the body and wherever the secret stands in it, in
// whatever spelling the tests' own writers give it (zembu_testing/spellings.hpp, within kReach: up
// to three layers of every writer, in any order, mixed or not), no line shows a piece of the
// secret of kMinSecretLength bytes, as any depth of the spelling spells it, that the same body with the mask
// in its place does not show already. The oracle lists no reading: it knows the text that spells each piece,
// so that a spelling the masking does not read shows as it stands.
//
// The input: four bytes seeding the spelling's draw, a byte placing it in the body, a byte giving
// the secret's length, the secret, then the body.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/subscriber.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_testing/spellings.hpp>

#include "check.hpp"

namespace {

namespace log = zembu_common::log;
namespace util = zembu_common::utils::util;
namespace oracle = zembu::testing::spellings;  // the tests' own writers, apart from the masking

constexpr log::Logger logger("zembu_common::ai::api");

/// `line` without the times written in it ("2026-12-17T07:05:09.123459Z"): the two writings compared
/// run at different times, and a time may spell a piece of the secret ("…459Z TRACE" holds
/// "9Z TRA") in one of them only. Found by their shape, since a secret may mask the line's own
/// members around them.
std::string without_times(std::string_view line) {
  // The shape of a time up to its seconds: a digit where "9" stands, the rest as it is.
  constexpr std::string_view kShape = "9999-99-99T99:99:99";
  const auto fits = [&](std::size_t at) {
    if (at + kShape.size() > line.size()) return false;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
      const char c = line[at + i];
      if (kShape[i] == '9' ? c < '0' || c > '9' : c != kShape[i]) return false;
    }
    return true;
  };
  std::string out;
  for (std::size_t at = 0; at < line.size();) {
    if (!fits(at)) {
      out += line[at++];
      continue;
    }
    at += kShape.size();
    if (at < line.size() && line[at] == '.')
      for (++at; at < line.size() && line[at] >= '0' && line[at] <= '9';) ++at;
    if (at < line.size() && line[at] == 'Z') ++at;
  }
  return out;
}

/// The lines written, without their times.
class Lines final : public log::LineWriter {
 public:
  explicit Lines(std::string& out) : out_(out) {}
  void write(std::string_view line) override { out_ += without_times(line); }

 private:
  std::string& out_;
};

/// What the log writes of an answer whose body is `body`, in both line forms.
std::string written(std::string_view body) {
  std::string out;
  for (const bool json : {false, true}) {
    const log::ScopedSubscriber subscriber(std::make_unique<Lines>(out),
                                           {.json = json, .color = false, .max_level = log::Level::Trace});
    logger.debug("Response body read as text !", {{"body", util::logged_body(body)}});
    logger.error("request error: 400: " + util::shown_body(body));
    logger.error(util::cut_text(body));
    logger.trace(body, {{"answer", {{"body", std::string(body)}, {"status", 400}}}});
  }
  return out;
}

/// Whether `text` shows one of `tells`.
bool shows(std::string_view text, const std::vector<std::string>& tells) {
  return !oracle::shown_telltales(text, tells).empty();
}

}  // namespace

/// The spellings drawn: the writers' whole reach.
constexpr oracle::Reach kReach{};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHead = 6;
  if (size < kHead) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(input[5]), size - kHead);
  const std::string secret(input.substr(kHead, length));
  const std::string_view body = input.substr(kHead + length);
  if (secret.size() < log::kMinSecretLength) return 0;
  std::seed_seq seed(data, data + 4);
  std::mt19937 random(seed);
  const oracle::Spelling spelling = oracle::spelled(secret, oracle::random_layers(random, kReach), random);
  const std::vector<std::string> tells = oracle::telltales(spelling, log::kMinSecretLength);
  // A blank on each side, so that what stands around the place (a "\\" before it, a digit after a
  // reference without ";") cannot change how the spelling reads.
  const std::size_t place = body.size() * static_cast<std::uint8_t>(input[4]) / 255;
  const auto with = [&](std::string_view inserted) {
    return std::string(body.substr(0, place))
        .append(" ")
        .append(inserted)
        .append(" ")
        .append(body.substr(place));
  };
  log::forget_secrets();
  log::register_secret(secret);
  const std::string shown = written(with(spelling.text()));
  // The mask in place of the secret's own spelling: the quotes a repr adds around it may stay.
  std::string framed;
  const oracle::Units& outer = spelling.depths.back();
  std::size_t first = 0, last = outer.size();
  while (first < last && outer[first].owner == oracle::kAdded) framed += outer[first++].text;
  framed += log::kMask;
  while (last > first && outer[last - 1].owner == oracle::kAdded) --last;
  for (; last < outer.size(); ++last) framed += outer[last].text;
  const std::string masked = written(with(framed));
  for (const std::string& tell : oracle::shown_telltales(shown, tells)) {
    if (shows(masked, {tell})) continue;
    std::fprintf(stderr, "spelled by %s as %s, shown as %s\n", spelling.name.c_str(), spelling.text().c_str(),
                 tell.c_str());
    ZEMBU_FUZZ_CHECK(shows(masked, {tell}));
  }
  return 0;
}
