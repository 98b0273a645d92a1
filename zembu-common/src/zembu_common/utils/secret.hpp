// A text that must never be shown: tokens, passwords and keys. Its display, debug, stream, fmt and
// JSON forms are all a mask, so a secret can sit in a record that is logged or printed whole; the
// one place that must send the value asks for it by name.
#pragma once

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace zembu_grpc::json {
class Emitter;
class Reader;
}  // namespace zembu_grpc::json

namespace zembu_common::utils::secret {

class Secret {
 public:
  static constexpr std::string_view kMask = "*******";

  Secret() = default;
  /// The secret holding `text`, which the log and the failure texts of the run mask from now on
  /// wherever it shows (log::register_secret).
  static Secret from(std::string text);
  /// The text itself, for the one place that must send it.
  const std::string& expose() const { return value_; }
  std::string_view text() const { return kMask; }
  std::string_view debug() const { return kMask; }
  bool operator==(const Secret&) const = default;

 private:
  std::string value_;
};

/// Writes the mask: a secret is never written out in clear.
void json_write(zembu_grpc::json::Emitter& e, const Secret& secret);
/// Reads a JSON string, as any text.
bool json_read(zembu_grpc::json::Reader& r, Secret& secret);
/// The mask.
std::ostream& operator<<(std::ostream& out, const Secret& secret);

}  // namespace zembu_common::utils::secret

/// A Secret formats as the mask, whatever the format asks.
template <>
struct fmt::formatter<zembu_common::utils::secret::Secret> : fmt::formatter<std::string_view> {
  auto format(const zembu_common::utils::secret::Secret& secret, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(secret.text(), ctx);
  }
};
