// The sink that tables and descriptions are written to. The printer's terminal writers implement it
// (and remove escape sequences when colour is off); tests and rendered help use StringWriter.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace descriptor {

/// Success, or the I/O error of the first write that failed.
using Result = std::expected<void, std::error_code>;

/// A sink of formatted text whose writes can fail.
class Writer {
 public:
  virtual ~Writer() = default;
  /// Writes all of `text` as one piece, or returns the error of the failed write.
  virtual Result write(std::string_view text) = 0;
};

/// Collects everything written into a string; never fails.
class StringWriter final : public Writer {
 public:
  Result write(std::string_view text) override {
    text_ += text;
    return {};
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// Formats and writes one piece.
template <class... Args>
Result print(Writer& out, fmt::format_string<Args...> format, Args&&... args) {
  return out.write(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace descriptor
