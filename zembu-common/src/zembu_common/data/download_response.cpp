/*
 * Screens a permissions value and renders a response as text without pulling from its streams.
 */
#include <algorithm>
#include <zembu_common/data/download_response.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu_common::data::download_response {

std::optional<std::string> DownloadResponse::permissions_from(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  // An empty value passes, giving an empty string rather than nullopt; one newline or non-ASCII
  // byte drops the whole text.
  const bool visible =
      std::ranges::all_of(*value, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
  if (!visible) return std::nullopt;
  return std::string(*value);
}

std::string DownloadResponse::debug() const {
  std::string out = "DownloadResponse { perm_header: ";
  if (perm_header) {
    out += "Some(";
    zembu_grpc::debug::write_string(out, *perm_header);
    out += ')';
  } else {
    out += "None";
  }
  // Fixed text, printed even when only byte counts are set.
  return out += ", bytes_stream: ...}";
}

}  // namespace zembu_common::data::download_response
