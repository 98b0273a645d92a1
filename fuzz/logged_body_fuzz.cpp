// An answer's body that quotes a secret of the run, as every level writes it: the debug line of the
// body read as text, the failure a refusal ends in, the body as a message or a nested field of its
// own, in text lines and in JSON lines. Whatever the body and wherever the secret stands in it, in
// any spelling a server may give it (JSON escapes of each kind, once and twice; percent-encoding in
// either case, once and twice, "+" for a blank; character references by number or HTML name, with
// or without ";"; one over another), no line read back by any
// of those decoders shows a piece of the secret of kMinSecretLength bytes that the same body with
// the mask in its place does not show already. The spellings and the decoders are the tests' own
// (zembu_testing/spellings.hpp), apart from the code under test.
//
// The input: a byte choosing the spelling, a byte placing it in the body, a byte giving the
// secret's length, the secret, then the body.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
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
namespace oracle = zembu::testing::spellings;  // the tests' own writers and decoders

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

/// Every spelling inserted: as it is, each encoding, and one over another. The writers are the
/// tests' own, apart from the code under test.
const std::vector<std::function<std::string(std::string_view)>>& spellings() {
  using oracle::Case, oracle::JsonStyle, oracle::XmlStyle, oracle::json_spelled, oracle::percent_spelled,
      oracle::xml_spelled;
  static const std::vector<std::function<std::string(std::string_view)>> all = {
      [](std::string_view s) { return std::string(s); },
      [](std::string_view s) { return json_spelled(s); },
      [](std::string_view s) { return json_spelled(s, JsonStyle::Unicode); },
      [](std::string_view s) { return json_spelled(s, JsonStyle::Slashes); },
      [](std::string_view s) { return json_spelled(json_spelled(s)); },
      [](std::string_view s) { return json_spelled(json_spelled(s, JsonStyle::Slashes)); },
      [](std::string_view s) { return percent_spelled(s); },
      [](std::string_view s) { return percent_spelled(s, {.digits = Case::Lower}); },
      [](std::string_view s) { return percent_spelled(s, {.digits = Case::Lower, .plus = true}); },
      [](std::string_view s) { return percent_spelled(json_spelled(s)); },
      [](std::string_view s) {
        return percent_spelled(json_spelled(s, JsonStyle::Unicode), {.digits = Case::Lower, .plus = true});
      },
      [](std::string_view s) {
        return json_spelled(percent_spelled(s, {.digits = Case::Lower}), JsonStyle::Every);
      },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::Named); },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::Decimal); },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::Hex); },
      [](std::string_view s) { return xml_spelled(json_spelled(s), XmlStyle::Named); },
      [](std::string_view s) { return percent_spelled(percent_spelled(s)); },
      [](std::string_view s) {
        return percent_spelled(xml_spelled(s, XmlStyle::Named), {.digits = Case::Lower});
      },
      [](std::string_view s) { return xml_spelled(percent_spelled(s), XmlStyle::Decimal); },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::Html); },
      [](std::string_view s) { return xml_spelled(s, XmlStyle::HexBare); },
      [](std::string_view s) { return percent_spelled(xml_spelled(s, XmlStyle::Html)); },
  };
  return all;
}

/// Whether a view of `text` shows `piece`.
bool shows(const std::vector<oracle::View>& views_of_text, std::string_view piece) {
  return std::ranges::any_of(
      views_of_text, [&](const oracle::View& view) { return view.text.find(piece) != std::string::npos; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(input[2]), size - 3);
  const std::string secret(input.substr(3, length));
  const std::string_view body = input.substr(3 + length);
  if (secret.size() < log::kMinSecretLength) return 0;
  const std::vector<std::string> pieces = oracle::pieces_of(secret, log::kMinSecretLength);
  // A body that shows a piece of the secret by itself shows it, secret or not.
  const std::vector<oracle::View> body_views = oracle::decoded_views(body);
  for (const std::string& piece : pieces)
    if (shows(body_views, piece)) return 0;
  const std::string spelled = spellings()[static_cast<std::uint8_t>(input[0]) % spellings().size()](secret);
  const std::size_t place = body.size() * static_cast<std::uint8_t>(input[1]) / 255;
  const auto with = [&](std::string_view inserted) {
    return std::string(body.substr(0, place)).append(inserted).append(body.substr(place));
  };
  // What stands just before the place may change how the spelling reads ("\\" before "u0041"):
  // then the text no longer spells the secret.
  const std::string inserted = with(spelled);
  if (!shows(oracle::decoded_views(inserted), secret)) return 0;
  log::forget_secrets();
  log::register_secret(secret);
  const std::vector<oracle::View> shown = oracle::decoded_views(written(inserted));
  const std::vector<oracle::View> masked = oracle::decoded_views(written(with(log::kMask)));
  for (const std::string& piece : pieces) ZEMBU_FUZZ_CHECK(!shows(shown, piece) || shows(masked, piece));
  return 0;
}
