#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <zembu_common/data/git/pkt_meter.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu_common::data::git {

namespace {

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

}  // namespace

PktMeter::PktMeter(std::string server, Service service, GitPart first, int advertisement_flushes,
                   utils::http_client::bound::Floor floor)
    : server_(std::move(server)),
      service_(service),
      part_(first),
      advertisement_flushes_(advertisement_flushes),
      floor_(floor) {}

void PktMeter::asked() {
  began_.reset();
  timed_bytes_ = 0;
}

void PktMeter::enter(GitPart part) {
  part_ = part;
  part_bytes_ = 0;
  asked();
}

bool PktMeter::count(std::size_t count, std::chrono::steady_clock::time_point now) {
  part_bytes_ += count;
  const auto what = [&] { return fmt::format("the {} of the git server {}", part_name(part_), server_); };
  if (const auto bound = bound_of(part_); bound && part_bytes_ > *bound) {
    problem_ = fmt::format("{} is {}", what(), utils::platform::larger_than(*bound));
    return false;
  }
  if (!floored(part_)) return true;
  if (!began_) began_ = now;
  timed_bytes_ += count;
  const auto took = now - *began_;
  const auto elapsed =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
  if (took < floor_.grace || timed_bytes_ * 1000 >= floor_.per_second * elapsed) return true;
  const std::chrono::duration<double> seconds = took;
  problem_ = fmt::format("{} came slower than {} a second: {} bytes in {:.1f} s", what(),
                         utils::platform::whole_unit(floor_.per_second), timed_bytes_, seconds.count());
  return false;
}

std::optional<std::string> PktMeter::feed(std::string_view bytes) {
  const auto now = std::chrono::steady_clock::now();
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
