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

}  // namespace

Rule rule() {
  Rule rule = kRule;
  const char* text = std::getenv("ZEMBU_ANSWER_GRACE_MS");
  if (!text || !*text) return rule;
  const std::string_view given(text);
  std::uint64_t milliseconds = 0;
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), milliseconds);
  if (error != std::errc() || end != given.data() + given.size()) return rule;
  const auto shortened = [milliseconds](std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(
        std::min<std::uint64_t>(milliseconds, static_cast<std::uint64_t>(limit.count())));
  };
  rule.grace = shortened(rule.grace);
  rule.silence = shortened(rule.silence);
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
    : naming_(std::move(naming)), rule_(rule), bound_(bound), last_(now) {}

Meter& Meter::kept_alive() {
  kept_alive_ = true;
  return *this;
}

void Meter::expect(Clock::time_point now) {
  if (ending_ != Ending::none) return;
  last_ = now;
  if (kept_alive_) return;
  started_ = now;
  counted_ = 0;
}

bool Meter::feed(std::string_view bytes, Clock::time_point now) {
  if (kept_alive_ && ending_ == Ending::none) {
    // A blank keeps the answer alive: the floor starts again with what comes after the last one.
    const auto last_blank = std::ranges::find_if(bytes.rbegin(), bytes.rend(), is_blank);
    if (last_blank != bytes.rend()) {
      const auto kept = static_cast<std::size_t>(bytes.rend() - last_blank);
      received_ += kept;
      last_ = now;
      started_.reset();
      counted_ = 0;
      bytes.remove_prefix(kept);
      if (bytes.empty()) return judge(now);
    }
  }
  return feed(static_cast<std::uint64_t>(bytes.size()), now);
}

bool Meter::feed(std::uint64_t count, Clock::time_point now) {
  if (ending_ != Ending::none) return false;
  if (count == 0) return judge(now);
  if (!started_) started_ = now;
  received_ += count;
  counted_ += count;
  last_ = now;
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
    if (took >= rule_.grace && counted_ * 1000 < rule_.per_second * elapsed) {
      // Nothing at all by the end of the grace is silence, not a slow answer.
      ending_ = counted_ == 0 ? Ending::silence : Ending::trickle;
      took_ = counted_ == 0 ? std::chrono::duration_cast<Clock::duration>(rule_.grace) : took;
      return false;
    }
  }
  if (now - last_ >= rule_.silence) {
    ending_ = Ending::silence;
    took_ = rule_.silence;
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
      return fmt::format("{} came slower than {} a second: {} bytes in {:.1f} s", naming.answer,
                         platform::whole_unit(rule_.per_second), counted_,
                         std::chrono::duration<double>(took_).count());
    case Ending::past_bound:
      return fmt::format("{} {} {}", naming.answer, naming.plural ? "are" : "is",
                         platform::larger_than(static_cast<std::size_t>(*bound_)));
  }
  return std::nullopt;
}

}  // namespace zembu_common::utils::answer_pace
