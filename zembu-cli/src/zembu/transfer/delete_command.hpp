// `data delete` and `bucket delete`, `bucket object delete`: containers or objects deleted by name,
// by prefix, or all of them. Named containers go one after the other and the first failure ends
// the command; any other set is deleted by a pool of workers, each failed item reported and counted
// without stopping the others, and counts end the command ("Deleted N", "Failed  N").
//
// The question comes first, unless `yes`: for containers before the store is even opened (opening
// it may itself ask for credentials); for objects once the first 1000 names are known. Any answer
// but "Yes" ends the command successfully without a change.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <zembu/transfer/bulk.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer {

/// Containers to delete: the `names` when there are any, else those under `prefix`, else all.
struct ContainerDelete {
  /// The store's alias, as the question names it.
  std::string alias;
  std::vector<std::string> names;
  std::optional<std::string> prefix;
  /// The size of the worker pool; 8 when absent.
  std::optional<std::uint32_t> workers;
  /// Delete without asking.
  bool yes = false;
  bool operator==(const ContainerDelete&) const = default;
};

/// Objects of one container to delete: the `names` when there are any, else those under
/// `prefix`, else all.
struct ObjectDelete {
  std::string container;
  std::vector<std::string> names;
  std::optional<std::string> prefix;
  std::optional<std::uint32_t> workers;
  bool yes = false;
  /// Report progress as one JSON line per object instead of its name.
  bool json = false;
  bool operator==(const ObjectDelete&) const = default;
};

/// Opens the data store once the user has agreed.
using OpenStore = std::function<std::expected<zembu_common::data::api::DynamicDataApi, Error>()>;

/// Asks (unless `yes`), then opens the store with `open` and deletes; fails with "N containers
/// were not deleted" when some of a prefix or of all failed.
dispatch::Result delete_containers(const ContainerDelete& input, const OpenStore& open,
                                   const Ask& ask = ask_no_or_yes);

/// Deletes objects with their segments; fails with "N objects were not deleted" when some failed
/// (in JSON mode once the progress lines, which carry the count, are written).
dispatch::Result delete_objects(const zembu_common::data::api::DynamicDataApi& api, const ObjectDelete& input,
                                const Ask& ask = ask_no_or_yes);

}  // namespace zembu::transfer
