// An answer's body that quotes a secret of the run, as every level writes it: the debug line of the
// body read as text, the failure a refusal ends in, the body as a message or a nested field of its
// own, in text lines and in JSON lines. Whatever the body and wherever the secret stands in it, in
// any of its registered forms or escaped another way JSON allows, the lines show no piece of the
// secret of kMinSecretLength bytes or more that the same body with the mask in its place does not
// show already.
//
// The input: a byte choosing the form, a byte placing it in the body, a byte giving the secret's
// length, the secret, then the body.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/subscriber.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/utf8.hpp>

#include "check.hpp"

namespace {

namespace log = zembu_common::log;
namespace util = zembu_common::utils::util;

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

/// `text` as a JSON string holds it, without its quotes.
std::string json_inner(std::string_view text) {
  const std::string quoted =
      nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

/// How each piece of `secret` of kMinSecretLength bytes may show in a line: in each of its forms,
/// as such or quoted once more.
std::vector<std::string> pieces_of(std::string_view secret) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at + log::kMinSecretLength <= secret.size(); ++at)
    for (const std::string& form : log::secret_forms(secret.substr(at, log::kMinSecretLength))) {
      pieces.push_back(form);
      pieces.push_back(json_inner(form));
    }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(input[2]), size - 3);
  const std::string secret(input.substr(3, length));
  const std::string_view body = input.substr(3 + length);
  std::vector<std::string> forms = log::secret_forms(secret);
  if (forms.empty()) return 0;
  // An answer may escape the secret in other ways JSON allows: every character past ASCII as
  // "\uXXXX", "/" as "\/".
  if (zembu_grpc::is_valid_utf8(secret)) {
    const std::string ascii = nlohmann::json(secret).dump(-1, ' ', true);
    forms.push_back(ascii.substr(1, ascii.size() - 2));
    std::string slashes;
    for (const char c : forms.back()) slashes += c == '/' ? std::string("\\/") : std::string(1, c);
    forms.push_back(std::move(slashes));
  }
  const std::vector<std::string> pieces = pieces_of(secret);
  // A body that holds a piece of the secret by itself shows it, secret or not.
  for (const std::string& piece : pieces)
    if (body.find(piece) != std::string_view::npos) return 0;
  const std::string& form = forms[static_cast<std::uint8_t>(input[0]) % forms.size()];
  const std::size_t place = body.size() * static_cast<std::uint8_t>(input[1]) / 255;
  const auto with = [&](std::string_view inserted) {
    return std::string(body.substr(0, place)).append(inserted).append(body.substr(place));
  };
  log::forget_secrets();
  log::register_secret(secret);
  const std::string shown = written(with(form));
  const std::string masked = written(with(log::kMask));
  for (const std::string& piece : pieces)
    ZEMBU_FUZZ_CHECK(shown.find(piece) == std::string::npos || masked.find(piece) != std::string::npos);
  return 0;
}
