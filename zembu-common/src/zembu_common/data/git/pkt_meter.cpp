#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>
#include <zembu_common/data/git/pkt_meter.hpp>

namespace zembu_common::data::git {

namespace {

namespace answer_pace = utils::answer_pace;

/// The part as a failure names it.
std::string_view part_name(GitPart part) {
  switch (part) {
    case GitPart::advertisement:
      return "ref advertisement";
    case GitPart::negotiation:
      return "negotiation answer";
    case GitPart::report:
      return "push report";
    case GitPart::pack:
      break;
  }
  return "pack";
}

std::optional<std::size_t> bound_of(GitPart part) {
  switch (part) {
    case GitPart::advertisement:
      return kAdvertisementBound;
    case GitPart::negotiation:
      return kNegotiationBound;
    case GitPart::report:
      return kReportBound;
    case GitPart::pack:
      break;
  }
  return std::nullopt;
}

bool floored(GitPart part) {
  return part == GitPart::advertisement || part == GitPart::negotiation;
}

/// The length a pkt-line's four hexadecimal digits give, or nothing when they are not such digits.
std::optional<std::size_t> pkt_length(std::string_view digits) {
  std::size_t length = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return length;
}

/// The side-band channels: the pack's data, progress text, and a fatal message. ACK, NAK and
/// shallow lines begin with a letter, so a negotiation line is never taken for one.
bool is_band(char first) {
  return first == 1 || first == 2 || first == 3;
}

/// The rule a part is held to: silence is the carrier's to judge (see the top of pkt_meter.hpp),
/// and a part without a floor is held to its size alone.
answer_pace::Rule part_rule(answer_pace::Rule rule, GitPart part) {
  // A year: never, yet without overflowing the clock's arithmetic.
  rule.silence = std::chrono::hours(24 * 365);
  if (!floored(part)) rule.per_second = 0;
  return rule;
}

}  // namespace

PktMeter::PktMeter(std::string server, Service service, GitPart first, int advertisement_flushes,
                   answer_pace::Rule rule)
    : server_(std::move(server)),
      service_(service),
      part_(first),
      advertisement_flushes_(advertisement_flushes),
      rule_(rule) {
  enter(first);
}

answer_pace::Naming PktMeter::naming() const {
  const std::string part = fmt::format("the {} of the git server {}", part_name(part_), server_);
  return {.answer = part, .during = "during " + part};
}

void PktMeter::asked(answer_pace::Clock::time_point now) {
  pace_.expect(now);
}

void PktMeter::enter(GitPart part) {
  part_ = part;
  const auto bound = bound_of(part);
  pace_ = answer_pace::Meter(naming(), part_rule(rule_, part),
                             bound ? std::optional<std::uint64_t>(*bound) : std::nullopt);
}

bool PktMeter::count(std::size_t count, answer_pace::Clock::time_point now) {
  if (pace_.feed(static_cast<std::uint64_t>(count), now)) return true;
  problem_ = pace_.sentence();
  return false;
}

std::optional<std::string> PktMeter::silent(answer_pace::Clock::time_point since,
                                            answer_pace::Clock::time_point now) const {
  answer_pace::Meter waited(naming(), rule_, std::nullopt, since);
  if (waited.tick(now)) return std::nullopt;
  return waited.sentence();
}

std::optional<std::string> PktMeter::feed(std::string_view bytes, answer_pace::Clock::time_point now) {
  while (!problem_ && !bytes.empty() && part_ != GitPart::pack) {
    std::size_t take = bytes.size();
    if (framing_lost_ || part_ == GitPart::report) {
      // Nothing further is told apart: every byte counts where it is.
    } else if (left_ > 0) {
      if (std::exchange(payload_start_, false) && part_ == GitPart::negotiation && is_band(bytes.front())) {
        enter(GitPart::pack);
        break;
      }
      take = std::min(left_, bytes.size());
      left_ -= take;
    } else {
      take = std::min(4 - header_.size(), bytes.size());
      header_.append(bytes.substr(0, take));
    }
    if (!count(take, now)) break;
    bytes.remove_prefix(take);
    if (header_.size() < 4) continue;
    const std::string header = std::exchange(header_, std::string());
    if (part_ == GitPart::negotiation && header == "PACK") {
      // A pack without side-band follows the negotiation's lines directly.
      enter(GitPart::pack);
      break;
    }
    const auto length = pkt_length(header);
    if (!length) {
      // The git library fails on what it cannot parse; until it does, what comes is bounded still.
      framing_lost_ = true;
    } else if (*length == 0) {
      if (part_ == GitPart::advertisement && ++flushes_ == advertisement_flushes_)
        enter(service_ == Service::upload_pack ? GitPart::negotiation : GitPart::report);
    } else if (*length > 4) {
      left_ = *length - 4;
      payload_start_ = true;
    }
    // 0001-0004: the delimiter and end packets of later protocol versions, and an empty line.
  }
  return problem_;
}

}  // namespace zembu_common::data::git
