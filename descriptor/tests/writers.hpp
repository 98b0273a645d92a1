#pragma once

#include <descriptor/describe.hpp>
#include <system_error>

namespace descriptor::testing {

/// Accepts `budget` writes, then fails every write with EIO.
class FailingWriter final : public Writer {
 public:
  explicit FailingWriter(int budget) : budget_(budget) {}
  Result write(std::string_view text) override {
    if (budget_-- <= 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    text_ += text;
    return {};
  }
  const std::string& text() const { return text_; }

 private:
  int budget_;
  std::string text_;
};

}  // namespace descriptor::testing
