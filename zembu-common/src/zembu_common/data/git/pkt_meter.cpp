#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>
#include <zembu_common/data/git/pkt_meter.hpp>
#include <zembu_common/utils/util.hpp>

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

/// The error channel of side-band: a message after which the server ends the conversation.
constexpr char kErrorBand = 3;
constexpr std::string_view kErrorLine = "ERR ";

/// A length field as a failure shows it: its printable ASCII as it came, any other byte as \xNN.
std::string shown_field(std::string_view field) {
  std::string out;
  for (const char c : field) {
    if (c >= 0x20 && c < 0x7f && c != '\'') {
      out += c;
    } else {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
    }
  }
  return out;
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
  return {.answer = part, .during = "during " + part, .kept_with = "empty keep-alive packets"};
}

void PktMeter::asked(answer_pace::Clock::time_point now) {
  pace_.expect(now);
}

void PktMeter::enter(GitPart part, answer_pace::Clock::time_point now) {
  part_ = part;
  const auto bound = bound_of(part);
  pace_ = answer_pace::Meter(naming(), part_rule(rule_, part),
                             bound ? std::optional<std::uint64_t>(*bound) : std::nullopt, now);
  if (part == GitPart::report) pace_.kept_alive();
}

bool PktMeter::count(std::size_t count, answer_pace::Clock::time_point now, bool framing) {
  const auto bytes = static_cast<std::uint64_t>(count);
  if (framing ? pace_.keep(bytes, now) : pace_.feed(bytes, now)) return true;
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
  while (!problem_ && !bytes.empty()) {
    // A pack without side-band is the pack's bytes alone, up to the end of the answer.
    if (part_ == GitPart::pack && !banded_pack_) break;
    std::size_t take = 0;
    if (left_ > 0) {
      // The channel of a side-band line says nothing of its own: an empty one only keeps the
      // answer alive.
      bool band = false;
      if (std::exchange(payload_start_, false)) {
        // ACK, NAK, shallow lines and a push's report begin with a letter: a band byte there is
        // side-band. An advertisement's lines begin with an object name, a comment or ERR.
        const char first = bytes.front();
        if (part_ != GitPart::advertisement && first == kErrorBand) {
          line_kind_ = Line::band_error;
        } else if (part_ == GitPart::negotiation && is_band(first)) {
          enter(GitPart::pack, now);
          banded_pack_ = true;
        }
        band = part_ == GitPart::report && is_band(first);
      }
      take = std::min(left_, bytes.size());
      left_ -= take;
      if (part_ != GitPart::pack && band && !count(1, now, true)) break;
      if (part_ != GitPart::pack && !count(take - (band ? 1 : 0), now)) break;
      if (!take_payload(bytes.substr(0, take))) break;
    } else {
      take = std::min(4 - header_.size(), bytes.size());
      header_.append(bytes.substr(0, take));
      if (part_ != GitPart::pack && !count(take, now, true)) break;
    }
    bytes.remove_prefix(take);
    if (header_.size() == 4 && !framed(std::exchange(header_, std::string()), now)) break;
  }
  return problem_;
}

bool PktMeter::framed(std::string_view header, answer_pace::Clock::time_point now) {
  if (part_ == GitPart::negotiation && header == "PACK") {
    // A pack without side-band follows the negotiation's lines directly.
    enter(GitPart::pack, now);
    banded_pack_ = false;
    return true;
  }
  const auto length = pkt_length(header);
  if (!length || (*length > 0 && *length < 4)) {
    // 0001 to 0003 are packets of a later version of the protocol, never asked for here.
    const std::string what = fmt::format("the {} of the git server {}", part_name(part_), server_);
    problem_ = fmt::format("{} is malformed: a pkt-line's length reads '{}', not a length", what,
                           shown_field(header));
    return false;
  }
  if (*length == 0) {
    if (part_ == GitPart::advertisement && ++flushes_ == advertisement_flushes_)
      enter(service_ == Service::upload_pack ? GitPart::negotiation : GitPart::report, now);
    return true;
  }
  // 0004, an empty line, is the git library's to refuse.
  if (*length > 4) {
    left_ = *length - 4;
    payload_start_ = true;
    line_.clear();
    line_kind_ = Line::unknown;
  }
  return true;
}

bool PktMeter::take_payload(std::string_view payload) {
  if (line_kind_ == Line::plain) return true;
  if (line_kind_ == Line::unknown) {
    // Only the first bytes tell whether the line is an ERR line: a pack's are not copied.
    const std::size_t head = std::min(payload.size(), kErrorLine.size() - line_.size());
    line_.append(payload.substr(0, head));
    payload.remove_prefix(head);
    if (line_.size() < kErrorLine.size() && left_ > 0) return true;
    if (!line_.starts_with(kErrorLine)) {
      line_kind_ = Line::plain;
      line_.clear();
      return true;
    }
    line_kind_ = Line::error;
  }
  line_.append(payload);
  if (left_ > 0) return true;
  std::string_view words = line_;
  words.remove_prefix(line_kind_ == Line::error ? kErrorLine.size() : 1);
  problem_ = fmt::format("the git server {} refused the {}: remote error: {}", server_,
                         service_ == Service::upload_pack ? "fetch" : "push", server_words(words));
  refused_ = true;
  return false;
}

std::string server_words(std::string_view words) {
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r')) words.remove_suffix(1);
  return utils::util::shown_body(words);
}

}  // namespace zembu_common::data::git
