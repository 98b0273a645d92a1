// The two files of settings the program reads at start: context.json (the first byte even) and
// config.json (odd), both hand-editable. What reads writes back to a text that reads to the same
// settings and writes the same text again; config.json is read from a real file, in either of its
// two forms.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <zembu/config/context.hpp>
#include <zembu_common/config.hpp>

#include "check.hpp"

namespace {

namespace fs = std::filesystem;

void check_context(std::string_view text) {
  using zembu::config::Context;
  const auto first = Context::parse(text);
  if (!first) {
    (void)first.error().text();
    return;
  }
  const auto written = first->to_json_text();
  if (!written) return;
  const auto again = Context::parse(*written);
  ZEMBU_FUZZ_CHECK(again.has_value());
  const auto rewritten = again->to_json_text();
  ZEMBU_FUZZ_CHECK(rewritten.has_value() && *rewritten == *written);
}

/// The file the configuration is read from, removed at exit.
struct ConfigPath {
  fs::path path;
  ConfigPath() {
    std::string pattern = (fs::temp_directory_path() / "zembu-config-fuzz-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    path = pattern;
  }
  ~ConfigPath() { ::unlink(path.c_str()); }
};

void check_config(std::string_view text) {
  using zembu_common::config::AllConfig;
  static const ConfigPath file;
  std::FILE* out = std::fopen(file.path.c_str(), "wb");
  ZEMBU_FUZZ_CHECK(out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size());
  std::fclose(out);
  const auto first = AllConfig::try_from(file.path);
  if (!first) {
    (void)first.error().text();
    return;
  }
  const std::string written = first->to_json_text();
  const auto again = AllConfig::parse(written);
  ZEMBU_FUZZ_CHECK(again.has_value());
  ZEMBU_FUZZ_CHECK(again->to_json_text() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0)
    check_context(text);
  else
    check_config(text);
  return 0;
}
