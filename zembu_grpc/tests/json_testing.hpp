// What the JSON tests of the workload messages share: a write's text or its error, and a JSON text
// without its layout.
#pragma once

#include <string>
#include <string_view>

namespace zembu_grpc::testing {

template <class R>
std::string text_of(const R& result) {
  if (result) return *result;
  return "error: " + result.error().text();
}

/// The JSON text without the blanks and line breaks between its tokens.
inline std::string without_layout(std::string_view text) {
  std::string out;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (!in_string && (c == ' ' || c == '\n')) continue;
    out += c;
    if (!in_string)
      in_string = c == '"';
    else if (escaped)
      escaped = false;
    else if (c == '\\')
      escaped = true;
    else if (c == '"')
      in_string = false;
  }
  return out;
}

}  // namespace zembu_grpc::testing
