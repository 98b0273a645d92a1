// Small helpers of the client: masking the secrets of values before they are shown, and the form
// encoding that query strings and token requests use.
#pragma once

#include <concepts>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <zembu_common/log/mask.hpp>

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

/// The most bytes of a body that an error text shows.
inline constexpr std::size_t kShownBodyLimit = 4096;

/// `body` as an error text may show it: the values of JSON members named like secrets become
/// "******" where they stand (the rest is kept byte for byte, so error positions before them still
/// hold), secret form pairs are masked, and the text is cut after kShownBodyLimit bytes.
std::string shown_body(std::string_view body);

/// `text` cut to at most `limit` bytes at a character boundary, with a note of what was left out.
std::string cut_text(std::string_view text, std::size_t limit = kShownBodyLimit);

/// `text` encoded by the application/x-www-form-urlencoded serializer: ASCII letters, digits and
/// "*-._" kept, space as "+", every other byte as "%XX".
std::string form_urlencode(std::string_view text);

}  // namespace zembu_common::utils::util
