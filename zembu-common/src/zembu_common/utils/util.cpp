/*
 * Prepares text for display, for requests and for classification. Bodies and reader messages are
 * masked first and then shortened through cut_text, an order that keeps a secret from being shown
 * in part. Form encoding builds on the percent coder and treats the space and "+" itself.
 * Data-store errors are lower-cased and matched against one ordered table, whose row supplies both
 * the status code and the progress state. The functions share only constant tables, so calls do
 * not depend on each other.
 */
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::utils::util {
namespace {

using zembu_grpc::ai::v1::code::Code;
using State = zembu_grpc::ai::v1::data_sync_progress_state::DataSyncProgressState;

/// The characters outside ASCII whose lower case holds ASCII, as UTF-8, with that lower case.
struct AsciiLowering {
  std::string_view upper, lower;
};
constexpr std::array<AsciiLowering, 2> kAsciiLowerings = {{
    {"\xE2\x84\xAA", "k"},      // U+212A KELVIN SIGN
    {"\xC4\xB0", "i\xCC\x87"},  // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE
}};

// The words of these lists are compared with lower-cased text, so a capital in one of them would
// keep it from ever matching.
constexpr std::array<std::string_view, 6> kInvalidCredentials = {"401",
                                                                 "unauthorized",
                                                                 "invalid credentials",
                                                                 "invalidcredentials",
                                                                 "dataapi (permission denied)",
                                                                 "data api (permission denied)"};
constexpr std::array<std::string_view, 2> kForbidden = {"403", "forbidden"};
constexpr std::array<std::string_view, 3> kNotFound = {"404", "not found", "notfound"};
constexpr std::array<std::string_view, 7> kTransient = {
    "500", "timeout", "timed out", "dispatchfailure", "connect error", "network error", "econnrefused"};

// Tried in order; the last, with no words, is what an error of no known kind gets.
const std::array<DsErrorPattern, 5> kDsErrorPatterns = {{
    {kInvalidCredentials, Code::DATASYNC_PROGRESS_FAILED_INVALID_CREDENTIALS, State::INVALID_CREDENTIALS},
    {kForbidden, Code::DATASYNC_PROGRESS_FAILED_FORBIDDEN, State::FORBIDDEN},
    {kNotFound, Code::DATASYNC_PROGRESS_FAILED_NOT_FOUND, State::NOT_FOUND},
    {kTransient, Code::DATASYNC_PROGRESS_FAILED_TRANSIENT_ERROR, State::TRANSIENT_ERROR},
    {{}, Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR, State::UNKNOWN_ERROR},
}};

}  // namespace

std::string cut_text(std::string_view text, std::size_t limit) {
  std::string masked = log::mask_line(text);
  // The limit counts the masked bytes, not those of the original text. The note added below comes
  // on top of it, so a cut result can be longer than `limit`.
  if (masked.size() <= limit) return masked;
  std::size_t end = limit;
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (end > 0 && (static_cast<unsigned char>(masked[end]) & 0xC0) == 0x80) --end;
  return fmt::format("{}... ({} more bytes)", std::string_view(masked).substr(0, end), masked.size() - end);
}

std::string shown_body(std::string_view body, std::span<const std::string_view> fragments) {
  // The run's secrets are masked in the bytes as they came: reading the JSON in the text writes its
  // strings again, escaped in another way, and a bad byte becomes "\xNN".
  const std::string masked = log::mask_answer(body);
  if (zembu_grpc::is_valid_utf8(masked)) return cut_text(log::mask_text(masked, fragments));
  return cut_text(log::mask_text(zembu_grpc::escape_invalid_utf8(masked), fragments));
}

zembu_grpc::json::Error shown_reading(zembu_grpc::json::Error error) {
  error.message = cut_text(error.message);
  return error;
}

std::string logged_body(std::string_view body, std::span<const std::string_view> fragments) {
  // Masked before it is read: reading and writing a document again changes how a text is escaped.
  return cut_text(log::mask_body(log::mask_answer(body), fragments));
}

std::string form_urlencode(std::string_view text) {
  // Everything printable but ASCII letters, digits, "*-._" and the space, which becomes "+".
  static constexpr url::EncodeSet kFormSet = url::kC0ControlSet.plus("!\"#$%&'(),/:;<=>?@[\\]^`{|}~+");
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // kFormSet leaves the space out, so without this branch it would be copied raw. A literal "+"
    // is in the set, which keeps the two apart: "a b+c" becomes "a+b%2Bc".
    if (c == ' ') {
      out += '+';
    } else {
      url::percent_encode(out, c, kFormSet);
    }
  }
  return out;
}

std::string form_urldecode(std::string_view text) {
  std::string spaced(text);
  // Must come before the percent-decoding: "a+b%2Bc" gives "a b+c", whereas in the other order the
  // decoded "+" would turn into a space as well.
  std::ranges::replace(spaced, '+', ' ');
  return url::percent_decode(spaced);
}

std::string lower_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Both table entries begin with a byte above 0x7F, so an ASCII byte skips the search.
    const auto lowering = static_cast<unsigned char>(text[i]) < 0x80
                              ? kAsciiLowerings.end()
                              : std::ranges::find_if(kAsciiLowerings, [&](const AsciiLowering& l) {
                                  return text.substr(i).starts_with(l.upper);
                                });
    if (lowering != kAsciiLowerings.end()) {
      out += lowering->lower;
      // Steps over the whole matched sequence, whose length may differ from its replacement:
      // U+0130 takes 2 bytes and yields 3. Positions in the result therefore need not match
      // positions in `text`.
      i += lowering->upper.size();
    } else {
      const char c = text[i++];
      // The explicit range test does not depend on the locale, and leaves the bytes of other UTF-8
      // sequences as they are.
      out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return out;
}

std::string sha1(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // The buffer has room for the largest digest the library supports; `size` receives the length
  // actually written, 20 bytes for SHA-1, and only those are printed.
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr);
  std::string out;
  out.reserve(2 * size);
  // Two digits with a leading zero, so byte 0x0a prints as "0a" and the text keeps its fixed
  // length.
  for (unsigned int i = 0; i < size; ++i) fmt::format_to(std::back_inserter(out), "{:02x}", digest[i]);
  return out;
}

std::vector<QueryPair> PageQueryParams::enrich_query(std::span<const QueryPair> query) const {
  std::vector<QueryPair> out(query.begin(), query.end());
  // Pairs already in `query` are not replaced, so one named "page" there would appear twice.
  if (page) out.emplace_back("page", std::to_string(*page));
  if (size) out.emplace_back("size", std::to_string(*size));
  return out;
}

std::vector<QueryPair> SortQueryParams::enrich_query(std::span<const QueryPair> query) const {
  std::vector<QueryPair> out(query.begin(), query.end());
  // Presence decides, not content: an order set to the empty text is still sent.
  if (order) out.emplace_back("order", *order);
  if (sort) out.emplace_back("sort", *sort);
  if (updated_after) out.emplace_back("updatedAfter", std::to_string(*updated_after));
  if (updated_before) out.emplace_back("updatedBefore", std::to_string(*updated_before));
  return out;
}

const DsErrorPattern& ds_error_pattern(std::string_view lowered) {
  // The first matching row wins, so a message holding both "403" and "timeout" counts as
  // forbidden.
  const auto found = std::ranges::find_if(kDsErrorPatterns, [&](const DsErrorPattern& kind) {
    return std::ranges::any_of(kind.patterns,
                               [&](std::string_view word) { return lowered.find(word) != lowered.npos; });
  });
  // The last row has no words, so the search cannot stop at it and it is reached only through this
  // fallback. The reference points into the constant table and stays valid after the call.
  return found != kDsErrorPatterns.end() ? *found : kDsErrorPatterns.back();
}

zembu_grpc::ai::v1::Info map_error_to_info(std::string_view message) {
  zembu_grpc::ai::v1::Info info;
  // Only a copy is lower-cased for the lookup: "Error 404" matches the not-found row, while the
  // message below keeps its capitals.
  info.code = ds_error_pattern(lower_case(message)).code;
  info.message = std::string(message);
  return info;
}

std::uint32_t map_error_to_state(std::string_view message) {
  // Uses the same lookup as map_error_to_info, so the state and the code reported for one message
  // always come from the same row.
  return static_cast<std::uint32_t>(ds_error_pattern(lower_case(message)).state);
}

}  // namespace zembu_common::utils::util
