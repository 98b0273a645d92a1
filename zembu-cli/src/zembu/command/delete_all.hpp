// Deleting resources in a batch: the job, app, notebook and volume commands delete each id in turn, report
// every outcome on its own line and fail once at the end when any item failed. An id that could not
// address one item refuses the whole batch before the first deletion.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/dispatch.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu::command {

/// What deleting one item came to.
using Deleted = std::expected<void, utils::error::Error>;

/// The one page a label selector is looked up in: the first 100 items.
inline constexpr zembu_common::utils::util::PageQueryParams kLabelLookupPage{.page = 1, .size = 100};

/// Refuses `ids` when one of them cannot address one item (empty, "." or ".."): the error of the
/// first such id.
dispatch::Result check_ids(std::span<const std::string> ids);

/// Deletes every id of `ids` in order with `delete_one`, each finished and reported before the next
/// starts: "<id> <kind> deleted !" on standard output; "<id> <kind> already deleted !" there too
/// when the platform answered 404 (not a failure); otherwise "<id> <kind> was not deleted : <error>"
/// on standard error. Fails with "<n> <kind>(s) were not successfully deleted !" when n items failed.
/// Ids that check_ids refuses fail the whole command before anything is deleted.
dispatch::Result delete_all(std::string_view kind, std::span<const std::string> ids,
                            const std::function<Deleted(const std::string&)>& delete_one);

/// Asks whether `id` of `kind`, which has not stopped (`why`, e.g. "is still running"), should be
/// deleted anyway; a no, or a question that cannot be asked, is the error.
Deleted confirm_deletion(std::string_view kind, std::string_view id,
                         std::string_view why = "is not in a stopped state");

/// Deletes `id` of `kind` with `remove(id)`. Unless `force`, the item is read first with `read(id)`
/// and `stopped(item)` tells whether it has stopped (or gives the error that ends this item): when
/// it has not, the user is asked first (confirm_deletion). Errors of `read` and `remove` are the
/// platform's.
template <class Read, class Stopped, class Remove>
Deleted delete_checked(std::string_view kind, const std::string& id, bool force, const Read& read,
                       const Stopped& stopped, const Remove& remove) {
  if (!force) {
    auto item = read(id);
    if (!item) return std::unexpected(utils::error::Error(std::move(item.error())));
    std::expected<bool, utils::error::Error> has_stopped = stopped(*item);
    if (!has_stopped) return std::unexpected(std::move(has_stopped.error()));
    if (!*has_stopped)
      if (auto confirmed = confirm_deletion(kind, id); !confirmed) return confirmed;
  }
  if (auto removed = remove(id); !removed)
    return std::unexpected(utils::error::Error(std::move(removed.error())));
  return {};
}

/// Warns that `ids` are left alone because a label selector was given.
void warn_ids_ignored(std::span<const std::string> ids);
/// Warns that only the first page of the label lookup is deleted.
void warn_first_page_only();

/// The ids to delete: `ids` as given, or, with a label selector, the ids of the items of the one
/// page `lookup(selector text)` returns (kLabelLookupPage), with the warnings that go with it. A
/// failed lookup is the error.
template <class Lookup>
std::expected<std::vector<std::string>, utils::error::Error> ids_to_delete(
    std::vector<std::string> ids, const std::optional<opts::utils::NameValue>& label_selector,
    const Lookup& lookup) {
  if (!label_selector) return ids;
  if (!ids.empty()) warn_ids_ignored(ids);
  auto page = lookup(label_selector->text());
  if (!page) return std::unexpected(utils::error::Error(std::move(page.error())));
  if (page->metadata.links.next) warn_first_page_only();
  std::vector<std::string> found;
  found.reserve(page->items.size());
  for (auto& item : page->items) found.push_back(std::move(item.id));
  return found;
}

}  // namespace zembu::command
