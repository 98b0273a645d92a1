/*
 * Masks the text as one piece, then writes it by length, so a NUL byte does not end it.
 */
#include <cstdio>
#include <string>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/stderr.hpp>

namespace zembu_common::log {

void write_stderr(std::string_view text) {
  const std::string shown = mask_line(text);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
}

}  // namespace zembu_common::log
