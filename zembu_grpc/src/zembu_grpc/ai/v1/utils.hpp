// Display helpers: the small functions that turn raw message values into the texts users see.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zembu_grpc::ai::v1::utils {

/// Replaces a leading "~" with `home` when the text is "~" alone or starts with "~/" or "~\";
/// leaves the text as it is otherwise, or when `home` is unknown ("~user" and inner tildes stay).
std::string expand_leading_tilde(std::string text, const std::optional<std::filesystem::path>& home);

/// The whole content of a file read as UTF-8 text; nothing when it cannot be opened or read (a
/// directory, say) or is not well-formed UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

/// The content of the file a text names, else the text itself: a leading "~" is first expanded to
/// the user's home directory, and the expanded text is what comes back when no readable UTF-8
/// file has that name. Never fails. Used for options that take a key either inline or as a file.
std::string file_content_or_string(std::string text);

}  // namespace zembu_grpc::ai::v1::utils
