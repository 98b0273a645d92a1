// Small helpers of the client: masking the secrets of values before they are shown, the form
// encoding that query strings and token requests use, the paging and sorting pairs of REST list
// queries, SHA-1 digests and the classification of data-store errors.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/judged_reading.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/json/reader.hpp>

namespace zembu_common::utils::util {

/// A value whose secrets can be masked in place, given the fragments of the names that hold them.
template <class T>
struct Redactable;

/// JSON values: every object member, at any depth, whose lower-cased name contains one of the
/// fragments has its value (of any type) replaced by the string "******".
template <class Json>
requires std::same_as<Json, nlohmann::json> || std::same_as<Json, nlohmann::ordered_json>
struct Redactable<Json> {
  static void redact(Json& value, std::span<const std::string_view> fragments) {
    log::redact_json(value, fragments);
  }
};

/// Masks the secrets of `value` in place (see Redactable).
template <class T>
void redact(T& value, std::span<const std::string_view> fragments = log::kSecretKeyFragments) {
  Redactable<T>::redact(value, fragments);
}

/// A request body as the log shows it: mask_body, which reads one JSON document (at most
/// log::kMaxBodyDepth levels, nothing but blanks after it), redacts it and writes it back compact
/// with sorted members; a body it cannot read is masked as text (log::mask_text), never shown in
/// clear.
inline std::string redact_json_body(std::string_view body) {
  return log::mask_body(body);
}

/// The most bytes of a body that an error text shows.
inline constexpr std::size_t kShownBodyLimit = 4096;

/// `body` as an error text may show it: the values of JSON members named like secrets become
/// "******" where they stand (the rest is kept byte for byte, so error positions before them still
/// hold), secret form pairs are masked, and the text is cut as cut_text cuts it. Members are secret
/// when their names hold one of `fragments`. The run's secrets are masked in its bytes first, as the
/// answer is judged once for every line (log::mask_answer). A body
/// that is not UTF-8 is text all the same: then every byte that is not part of a character is
/// written "\xNN" (zembu_grpc::escape_invalid_utf8) before the rest of the masking reads it.
std::string shown_body(std::string_view body,
                       std::span<const std::string_view> fragments = log::kSecretKeyFragments);

/// `text` as a line may show at most `limit` bytes of it: masked whole first (log::mask_line), so
/// that a secret across the cut is masked rather than shown up to it, then cut at a character
/// boundary, with a note of what was left out. The one way the program shortens a text it shows.
std::string cut_text(std::string_view text, std::size_t limit = kShownBodyLimit);

/// What a reader said of an answer's text, as an error text may show it. Its message quotes the
/// answer where the answer holds what it refused (a name it does not know, a text where a list
/// belongs) at whatever length the answer gave it, so the message is masked and cut as cut_text
/// cuts; the place stays.
zembu_grpc::json::Error shown_reading(zembu_grpc::json::Error error);

/// judged_reading as an error text may show it (shown_reading).
template <class Reread>
zembu_grpc::json::Error shown_reading(zembu_grpc::json::Error error, std::string_view body, Reread reread) {
  return shown_reading(judged_reading(std::move(error), body, reread));
}

/// A body as a log line shows it: the run's secrets masked where they stand in it, as the answer is
/// judged once for every line (log::mask_answer), then read as log::mask_body reads it, then cut as
/// cut_text cuts, so that the most verbose level writes a bounded line whatever the answer's size.
std::string logged_body(std::string_view body,
                        std::span<const std::string_view> fragments = log::kSecretKeyFragments);

/// `text` encoded by the application/x-www-form-urlencoded serializer: ASCII letters, digits and
/// "*-._" kept, space as "+", every other byte as "%XX".
std::string form_urlencode(std::string_view text);
/// `text` decoded by the application/x-www-form-urlencoded parser: "+" as a space, then every "%"
/// and two hexadecimal digits as the byte they name; any other "%" stays.
std::string form_urldecode(std::string_view text);

/// `text` lower-cased for matching against lower-case ASCII words: the ASCII capitals, and the only
/// two other characters whose lower case holds ASCII, U+212A KELVIN SIGN ("k") and U+0130 LATIN
/// CAPITAL LETTER I WITH DOT ABOVE ("i" and U+0307). Every other byte is kept, so a word that is
/// ASCII matches the result exactly where it matches the text lower-cased by the full rules.
std::string lower_case(std::string_view text);

/// The SHA-1 digest of `text`'s bytes as 40 lower-case hexadecimal digits.
std::string sha1(std::string_view text);

/// One pair of a URL query, name and value, neither encoded yet.
using QueryPair = std::pair<std::string, std::string>;

/// The paging keys of a REST list query.
struct PageQueryParams {
  std::optional<std::uint32_t> page;  // counted from 1 by the paging task, sent as given
  std::optional<std::uint32_t> size;  // items per page

  /// A copy of `query` followed by ("page", page) and ("size", size), each only when present.
  std::vector<QueryPair> enrich_query(std::span<const QueryPair> query) const;
  bool operator==(const PageQueryParams&) const = default;
};

/// The sorting keys of a REST list query, sent to the platform unchanged and unchecked.
struct SortQueryParams {
  std::optional<std::int64_t> updated_after;  // in the platform's unit
  std::optional<std::int64_t> updated_before;
  std::optional<std::string> order;  // "asc" or "desc" from the command line
  std::optional<std::string> sort;   // the field to sort by

  /// A copy of `query` followed by ("order", ...), ("sort", ...), ("updatedAfter", ...) and
  /// ("updatedBefore", ...), in that order, each only when present; numbers in decimal.
  std::vector<QueryPair> enrich_query(std::span<const QueryPair> query) const;
  bool operator==(const SortQueryParams&) const = default;
};

/// One kind of data-store error: the lower-case words that reveal it in an error text, and the
/// status code and progress state that report it.
struct DsErrorPattern {
  std::span<const std::string_view> patterns;
  zembu_grpc::ai::v1::code::Code code;
  zembu_grpc::ai::v1::data_sync_progress_state::DataSyncProgressState state;
};

/// The record of the first kind, in the table's order (invalid credentials, forbidden, not found,
/// transient), one of whose words occurs anywhere in `lowered` (already lower-cased, see
/// lower_case); the unknown-error record when none does. Plain substring tests: "500" matches in
/// "5000".
const DsErrorPattern& ds_error_pattern(std::string_view lowered);

/// The status detail of a data-store error: the code of its kind (ds_error_pattern of the
/// lower-cased message), the message exactly as given and no arguments.
zembu_grpc::ai::v1::Info map_error_to_info(std::string_view message);

/// The progress state of a data-store error's kind, as its number.
std::uint32_t map_error_to_state(std::string_view message);

}  // namespace zembu_common::utils::util
