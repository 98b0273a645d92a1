// The basic URL parser of the URL Standard, for absolute URLs: no base URL, no encoding other than
// UTF-8, validation errors that do not fail ignored.
#pragma once

#include <expected>
#include <string_view>
#include <zembu_common/utils/url/record.hpp>

namespace zembu_common::utils::url {

/// The normalised URL of `input` (UTF-8), or the reason it is refused.
std::expected<UrlRecord, ParseReason> parse(std::string_view input);

}  // namespace zembu_common::utils::url
