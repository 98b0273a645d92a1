// Dates given on the command line: a Unix timestamp or an RFC 3339 date-time.
#pragma once

#include <expected>
#include <string_view>
#include <zembu/utils/error.hpp>
#include <zembu_grpc/time.hpp>

namespace zembu::utils::datetime {

/// `text` as whole seconds since 1970-01-01T00:00:00Z (decimal, optional sign, negative counting
/// back), else as an RFC 3339 date-time converted to UTC; Custom "failed to parse date from input
/// <text>" otherwise. Years outside -32767 to 32767 cannot be represented.
std::expected<zembu_grpc::time::Time, error::Error> timestamp_or_iso_to_datetime(std::string_view text);

}  // namespace zembu::utils::datetime
