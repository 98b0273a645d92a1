#include <fmt/format.h>

#include <zembu/transfer/sync_action.hpp>
#include <zembu/transfer/trash_container.hpp>

namespace zembu::transfer::sync_task {

std::optional<utils::error::Error> missing_trash_container(const zembu_common::data::api::DynamicDataApi& api,
                                                           std::string_view trash) {
  using DataError = zembu_common::data::error::Error;
  const auto [container, prefix] = sync_action::UploadAction::split_trash_components(trash);
  auto page = api->list_objects_from_marker(container, prefix, std::nullopt);
  // A trash may take objects without letting its user list them (a write-only grant): only a
  // store that says it has no such container refuses it; any other failure shows at the moves.
  if (page || !std::holds_alternative<DataError::ContainerNotFound>(page.error().kind)) return std::nullopt;
  return utils::error::Error::custom(fmt::format(
      "The trash container {} does not exist: create it, or give --trash another one", container));
}

}  // namespace zembu::transfer::sync_task
