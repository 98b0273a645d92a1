/*
 * Decides whether one answer may go on, from byte counts and the times the caller passes in. Bytes
 * enter through feed or keep, idle moments through tick, and each of them ends in judge, which
 * alone sets `ending_`. While a prelude is open, the text overload of feed lets keeping_alive take
 * the leading bytes, and only the rest reaches the counting overload that drives the floor. Once
 * an ending is set it stays: further bytes and ticks return false and change no total, so sentence
 * can word the reason from `took_`, `counted_` and `bound_`.
 */
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/answer_pace.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::utils::answer_pace {
namespace {

/// `took` in seconds: whole when it is, else to a tenth ("60 s", "2.5 s").
std::string seconds_text(Clock::duration took) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  if (milliseconds % 1000 == 0) return fmt::format("{} s", milliseconds / 1000);
  return fmt::format("{:.1f} s", static_cast<double>(milliseconds) / 1000);
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// `took` in whole minutes where it is some, else as seconds_text says it.
std::string duration_text(Clock::duration took) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(took);
  // The cast truncates, so equality shows that nothing was lost: 30 min passes, while 90 s becomes
  // 1 min, differs and is shown as "90 s".
  if (minutes.count() > 0 && minutes == took) return fmt::format("{} min", minutes.count());
  return seconds_text(took);
}

/// How an XML declaration opens, and the longest one taken for a declaration: one with every
/// pseudo-attribute is under a hundred bytes.
constexpr std::string_view kDeclarationOpening = "<?xml";
constexpr std::size_t kDeclarationBound = 256;

/// A limit shortened to the milliseconds that the environment variable `name` gives, if it does.
std::chrono::milliseconds shortened(std::chrono::milliseconds limit, const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return limit;
  const std::string_view given(text);
  std::uint64_t milliseconds = 0;
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), milliseconds);
  // The whole text must be digits that fit: "500ms" stops at the "m", and the limit stays as it
  // was.
  if (error != std::errc() || end != given.data() + given.size()) return limit;
  // The minimum keeps a variable from lengthening a limit: 90000 against 60 s still gives 60000
  // ms. Zero is accepted and gives a zero limit.
  return std::chrono::milliseconds(
      std::min<std::uint64_t>(milliseconds, static_cast<std::uint64_t>(limit.count())));
}

}  // namespace

Rule rule() {
  Rule rule = kRule;
  rule.grace = shortened(rule.grace, "ZEMBU_ANSWER_GRACE_MS");
  rule.silence = shortened(rule.silence, "ZEMBU_ANSWER_GRACE_MS");
  rule.kept_alive = shortened(rule.kept_alive, "ZEMBU_ANSWER_KEPT_ALIVE_MS");
  return rule;
}

Naming Naming::body(std::string_view method, std::string_view url) {
  const std::string request = fmt::format("{} {}", method, log::mask_url(url));
  return {.answer = "the answer of " + request, .during = "in answer to " + request};
}

Naming Naming::head(std::string_view method, std::string_view url) {
  const std::string request = fmt::format("{} {}", method, log::mask_url(url));
  return {.answer = "the headers of the answer of " + request,
          .during = "in answer to " + request,
          .plural = true};
}

Meter::Meter(Naming naming, Rule rule, std::optional<std::uint64_t> bound, Clock::time_point now)
    : naming_(std::move(naming)), rule_(rule), bound_(bound), awaited_(now), last_(now) {}

Meter& Meter::kept_alive() {
  kept_alive_ = true;
  // Call this before expect and before the first byte: either may set `started_`, and then the
  // prelude stays over and blanks count like other bytes.
  if (!started_) prelude_ = Prelude::start;
  return *this;
}

void Meter::expect(Clock::time_point now) {
  if (ending_ != Ending::none) return;
  last_ = now;
  awaited_ = now;
  // With a prelude open, the floor's clock waits for the first byte of the result. Otherwise clock
  // and count restart together, so the average covers one span; `received_` is kept, since the
  // size bound covers the whole answer.
  if (prelude_ != Prelude::over) return;
  started_ = now;
  counted_ = 0;
}

std::size_t Meter::keeping_alive(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (prelude_ == Prelude::declaration) {
      const bool opening = declared_ < kDeclarationOpening.size();
      // Bytes matched before a mismatch stay counted as keeping alive: "<Er" enters the
      // declaration at "<", fails at "E" and returns 1.
      if ((opening && c != kDeclarationOpening[declared_]) || declared_ == kDeclarationBound) {
        prelude_ = Prelude::over;
        return at;
      }
      ++declared_;
      // `previous_` outlives the call, so a "?>" split between two reads still closes the
      // declaration.
      if (!opening && previous_ == '?' && c == '>') prelude_ = Prelude::blanks;
      previous_ = c;
    } else if (is_blank(c)) {
      // One blank is enough to leave `start`, so a "<" after it begins the result even if "<?xml"
      // follows.
      prelude_ = Prelude::blanks;
    } else if (prelude_ == Prelude::start && c == kDeclarationOpening.front()) {
      prelude_ = Prelude::declaration;
      declared_ = 1;
      previous_ = c;
    } else {
      prelude_ = Prelude::over;
      return at;
    }
  }
  return bytes.size();
}

bool Meter::feed(std::string_view bytes, Clock::time_point now) {
  if (ending_ != Ending::none) return false;
  if (prelude_ != Prelude::over) {
    // What keeps the answer alive is no part of its result: the floor starts with the result.
    const std::size_t kept = keeping_alive(bytes);
    if (kept > 0) {
      // These bytes count toward the size bound and end a silence, but leave `counted_` alone. Of
      // "\n\n{", two bytes are added here and one goes on to the floor.
      received_ += kept;
      last_ = now;
      bytes.remove_prefix(kept);
    }
    if (bytes.empty()) return judge(now);
  }
  return feed(static_cast<std::uint64_t>(bytes.size()), now);
}

bool Meter::feed(std::uint64_t count, Clock::time_point now) {
  if (ending_ != Ending::none) return false;
  // An empty read must not close the prelude, start the floor's clock or renew `last_`, or it
  // would pass for a byte.
  if (count == 0) return judge(now);
  prelude_ = Prelude::over;
  if (!started_) started_ = now;
  received_ += count;
  counted_ += count;
  last_ = now;
  return judge(now);
}

bool Meter::keep(std::uint64_t count, Clock::time_point now) {
  if (ending_ != Ending::none) return false;
  if (prelude_ == Prelude::over) return feed(count, now);
  if (count > 0) {
    received_ += count;
    last_ = now;
    // From here an XML declaration is no longer recognised: the next byte that is not blank begins
    // the result.
    prelude_ = Prelude::blanks;
  }
  return judge(now);
}

bool Meter::tick(Clock::time_point now) {
  return ending_ == Ending::none && judge(now);
}

bool Meter::judge(Clock::time_point now) {
  if (ending_ != Ending::none) return false;
  if (bound_ && received_ > *bound_) {
    ending_ = Ending::past_bound;
    return false;
  }
  // The floor first: bytes a caller cannot count yet (a head's line not whole) are no silence.
  if (started_) {
    const auto took = now - *started_;
    const auto elapsed =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    // Multiplying both sides avoids a division that would round. At 60 s the floor is 1024 *
    // 60000, so 61440 bytes pass and 61439 do not.
    if (took >= rule_.grace && counted_ * 1000 < rule_.per_second * elapsed) {
      // Nothing at all by the end of the grace is silence, not a slow answer.
      ending_ = counted_ == 0 ? Ending::silence : Ending::trickle;
      // A zero count is possible only when expect started the clock, as feed starts it with bytes
      // in hand. The limit is reported then, not the slightly longer time at which a tick noticed.
      took_ = counted_ == 0 ? std::chrono::duration_cast<Clock::duration>(rule_.grace) : took;
      return false;
    }
  }
  if (now - last_ >= rule_.silence) {
    ending_ = Ending::silence;
    took_ = rule_.silence;
    return false;
  }
  // Measured from `awaited_`, because each blank renews `last_` and would put this limit off for
  // ever.
  if (prelude_ != Prelude::over && now - awaited_ >= rule_.kept_alive) {
    ending_ = Ending::kept_too_long;
    took_ = rule_.kept_alive;
    return false;
  }
  return true;
}

std::optional<std::string> Meter::sentence(const Naming& naming) const {
  switch (ending_) {
    case Ending::none:
      return std::nullopt;
    case Ending::silence:
      return fmt::format("the server sent nothing for {} {}", seconds_text(took_), naming.during);
    case Ending::trickle:
      // `counted_` is given rather than `received_`, to match the time beside it: both begin with
      // the floor's clock.
      return fmt::format("{} came slower than {} a second: {} bytes in {:.1f} s", naming.answer,
                         platform::whole_unit(rule_.per_second), counted_,
                         std::chrono::duration<double>(took_).count());
    case Ending::kept_too_long:
      return fmt::format("the server sent only {} for {} {}: its result never began", naming.kept_with,
                         duration_text(took_), naming.during);
    case Ending::past_bound:
      // judge sets this ending only when a bound exists, so `bound_` holds a value here.
      return fmt::format("{} {} {}", naming.answer, naming.plural ? "are" : "is",
                         platform::larger_than(static_cast<std::size_t>(*bound_)));
  }
  return std::nullopt;
}

}  // namespace zembu_common::utils::answer_pace
