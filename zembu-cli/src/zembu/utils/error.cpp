/*
 * Builds command errors from the failures of lower layers and turns them into user text and log
 * text. The constructors here only pick the variant alternative that fits the source's own kind;
 * the wording comes later, when text() or debug() hands that alternative to the shared error_kind
 * helpers. Two alternatives write their own text because they combine several fields instead of
 * wrapping one payload.
 */
#include <fmt/format.h>

#include <array>
#include <zembu/utils/error.hpp>
#include <zembu/utils/ui/output.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::utils::error {
namespace {

using zembu_common::utils::error_kind::debug_of;

}  // namespace

std::string_view data_store_kind_name(DataStoreKind kind) {
  // Indexed by the enum's value, so the order must follow DataStoreKind, and a new kind needs a
  // name here and a larger array.
  static constexpr std::array<std::string_view, 4> names = {"Unknown", "Git", "Swift", "S3"};
  return names[static_cast<std::size_t>(kind)];
}

std::string Error::InvalidSwiftRegion::text() const {
  return fmt::format("Bad region code given: {}. Expected one among: {}", region,
                     fmt::join(available_regions, ", "));
}

std::string Error::InvalidSwiftRegion::debug() const {
  std::string regions;
  for (const auto& r : available_regions) regions += (regions.empty() ? "" : ", ") + debug_of(r);
  return fmt::format("InvalidSwiftRegion {{ region: {}, available_regions: [{}] }}", debug_of(region),
                     regions);
}

std::string Error::UnsupportedDataStoreType::text() const {
  return fmt::format("Unsupported data store type for data store {} ({})", alias, data_store_kind_name(type));
}

std::string Error::UnsupportedDataStoreType::debug() const {
  return fmt::format("UnsupportedDataStoreType {{ alias: {}, type: {} }}", debug_of(alias),
                     data_store_kind_name(type));
}

Error::Error(const ui::printer::PrintError& error)
    : kind(error.kind == ui::printer::PrintError::Kind::Io ? Kind(Io{{error.code}})
                                                           : Kind(Custom{error.detail})) {}

Error::Error(const ui::printer::PromptError& error) : kind(UserInput{}) {
  using K = ui::printer::PromptError::Kind;
  // UserInput stays for a prompt failure of neither of these two kinds.
  if (error.kind == K::Custom) kind = Custom{error.detail};
  if (error.kind == K::Dialogue) kind = DialogueError{error.detail};
}

Error Error::unreadable(std::string_view what, const zembu_common::utils::platform::ReadError& error) {
  // A system failure keeps its error code as Io, while other reasons survive only as text.
  if (error.kind == zembu_common::utils::platform::ReadError::Kind::System) return Error(error.code);
  return custom(fmt::format("{} cannot be read: {}", what, error.text()));
}

std::string Error::text() const {
  return zembu_common::utils::error_kind::text(kind);
}

std::string Error::debug() const {
  return zembu_common::utils::error_kind::debug(kind);
}

}  // namespace zembu::utils::error
