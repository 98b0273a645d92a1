// Character encodings of response bodies: the web's table of charset labels, the charset of a
// Content-Type value, and decoding to UTF-8 that never fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zembu_common::utils::encoding {

/// The encoding that `label` names ("latin1" gives "windows-1252"), ignoring surrounding ASCII
/// whitespace and letter case; nothing for a label no encoding has.
std::optional<std::string_view> encoding_for_label(std::string_view label);

/// The charset parameter of a MIME type such as a Content-Type value ("text/plain; charset=x"),
/// unquoted; nothing when the text does not parse as a MIME type or has no such parameter.
std::optional<std::string> charset_parameter(std::string_view mime_type);

/// `bytes` decoded to UTF-8 with `encoding` (a name encoding_for_label gives), except that a
/// byte-order mark at the start chooses UTF-8, UTF-16LE or UTF-16BE and is dropped. Malformed
/// sequences become U+FFFD; an unknown encoding name decodes as UTF-8.
std::string decode(std::string_view bytes, std::string_view encoding);

}  // namespace zembu_common::utils::encoding
