/*
 * Store-independent parts of the data interface: naming the destination of a copy, a default way
 * to fetch one entry, and handle methods that forward to the shared back end, directly or through
 * the paging task.
 */
#include <zembu_common/data/api.hpp>

namespace zembu_common::data::api {

std::string copy_destination_name(std::string_view name, const std::optional<std::string>& prefix,
                                  const std::optional<std::string>& destination_prefix) {
  if (!destination_prefix) return std::string(name);
  if (!prefix) return *destination_prefix + std::string(name);
  // The match may lie anywhere in the name: prefix "b/" and destination prefix "x/" turn "a/b/c"
  // into "a/x/c". An empty prefix matches at 0, so the destination prefix is put in front.
  const std::size_t at = name.find(*prefix);
  if (at == std::string_view::npos) return std::string(name);
  std::string renamed(name);
  renamed.replace(at, prefix->size(), *destination_prefix);
  return renamed;
}

Result<std::optional<DynamicObject>> DataApi::first_object_from_marker(
    std::string_view container, std::optional<std::string> prefix, std::optional<std::string> marker) const {
  auto page = list_objects_from_marker(container, std::move(prefix), std::move(marker));
  if (!page) return std::unexpected(std::move(page.error()));
  // An empty page is a successful answer without an entry, kept apart from the error above.
  if (page->entries.empty()) return std::nullopt;
  return std::move(page->entries.front());
}

ListingStream<DynamicObject> DynamicDataApi::list_all_objects(std::string container,
                                                              std::optional<std::string> prefix) const {
  // The task outlives this call, so the lambda owns its strings and a handle that keeps the back
  // end alive.
  return list_all<DynamicObject>(
      log_context, [handle = *this, container = std::move(container),
                    prefix = std::move(prefix)](std::optional<std::string> marker) {
        // The prefix is copied because this runs once for each page.
        return handle->list_objects_from_marker(container, prefix, std::move(marker));
      });
}

Result<void> DynamicDataApi::copy_object(std::string_view source_container, std::string_view source_object,
                                         std::string_view destination_container,
                                         std::string_view destination_object,
                                         const std::optional<std::string>& prefix,
                                         const std::optional<std::string>& destination_prefix) const {
  return api->copy_object(source_container, source_object, destination_container,
                          copy_destination_name(destination_object, prefix, destination_prefix));
}

}  // namespace zembu_common::data::api
