// The listings of the data commands: what a command or a transfer is to act on, produced by a task
// of its own while the command reads it. Every listing is a stream that owns its task: dropping the
// stream stops the task quietly. The transfer listings send New through their worker before each
// item that is not an error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <zembu/transfer/bulk.hpp>
#include <zembu/transfer/sync_dual_receivers.hpp>
#include <zembu/transfer/sync_state.hpp>
#include <zembu/transfer/walk.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>

namespace zembu::transfer::listing {

using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::event::Worker;

/// The objects a deletion or copy acts on, streamed in this order: the `names` as given when there
/// are any (the store is not asked whether they exist), else the name of every object of
/// `container` under `prefix` in the store's order, a listing failure as a DataApi error item.
NameStream list_objects_to_handle(zembu_common::data::api::DynamicDataApi api, std::string container,
                                  std::vector<std::string> names, std::optional<std::string> prefix);

/// The one mapping between local paths and object names: one leading "./" dropped, then
/// `remove_prefix` (itself without one leading "./") dropped when the text begins with it, then
/// `add_prefix` put in front. Nothing else is normalised.
std::string prefixed_path(std::string_view text, const std::optional<std::string>& remove_prefix,
                          const std::optional<std::string>& add_prefix);

/// Whether a remove prefix strips the names below `base` only in part: it begins with `base` and
/// goes further, so some names below `base` carry it and others do not, and they land in places
/// apart.
bool strips_part_of(const std::optional<std::string>& remove_prefix, std::string_view base);

/// The rank of the spelling of the object `name` among the names that land on one local path
/// under the download mapping `prefixes`, in the order a landing listing gives them: the plain
/// name first, then with slashes in front, then with the remove prefix, then each again with a
/// leading "./".
std::tuple<bool, bool, std::size_t> spelling_rank(std::string_view name,
                                                  const sync_local_file::Prefixes& prefixes);

/// A marker that sorts immediately below `name`, so that a listing of the names after it begins
/// with `name`: none for the empty name; the name without its last character when that is a space;
/// else the last character replaced by the one before it, followed by four U+10FFFF.
std::optional<std::string> file_to_marker(std::string_view name);

/// Where a full remote listing looks: every object whose name begins with `prefix`, or, when
/// `exact`, only the object of exactly that name. With `landing`, `prefix` is instead a place
/// below a download's output folder: every object whose local path (less the output folder) begins
/// with it, or is it, however its name is spelt ("a/x", "./a/x", "/a/x", "//a/x", with or without
/// the remove prefix in front), of those whose names begin with `within`: the objects the run asks
/// for there.
struct RemoteRoot {
  std::string prefix;
  bool exact = false;
  bool landing = false;
  std::string within;
  bool operator==(const RemoteRoot&) const = default;
};

/// Where a full local listing looks: the files of the walk of `path`, or with `within` only those
/// whose path texts begin with it, or with `exact` too only the file of exactly that path text (the
/// rest of the tree is not walked).
struct LocalRoot {
  std::string path;
  std::optional<std::string> within;
  bool exact = false;
  /// A folder that is not there and that the run would make before it walks, in a dry run, which
  /// makes nothing: read as the empty folder it would be.
  bool to_make = false;
  bool operator==(const LocalRoot&) const = default;
};

/// The pairs of an upload without deletion: for each root in order, each file of its walk paired
/// with the object of its mapped name, found through pages that start at the file's own name (a
/// further page only once the walk has gone past a page after which the store has more). A store
/// with a working directory pairs each root with its text and lists nothing. A failed page is one
/// error item and ends the listing; mapped names that do not ascend within a root are one error
/// item and end it too. A container `to_make` (not there yet; a dry run's, which makes nothing) is
/// the empty one the run would make: every file pairs with no object, and nothing is listed.
sync_state::PairStream list_files_and_objects_to_upload(DynamicDataApi api, std::string container,
                                                        std::vector<std::string> roots,
                                                        sync_local_file::Prefixes prefixes, Worker worker,
                                                        std::shared_ptr<ListingReport> report = nullptr,
                                                        bool to_make = false);

/// The pairs of a download without deletion: each named object looked up (a missing one is an
/// ObjectNotFound item), or, without names, every object whose name begins with `prefix`, in every
/// spelling its names have, in the order of the local paths they land on (those landing on one
/// file one after the other, the plain spelling first, whatever the remove prefix strips); each
/// paired with the local side of its mapped path. Only names that begin with `prefix` are listed,
/// a page at a time, and a spelling only where such names may have it, a listing going past the
/// names another lists; whether a spelling of more slashes exists is asked one name at a time. A store that
/// keeps its own working copy lists that copy alone.
sync_state::PairStream list_files_and_objects_to_download(DynamicDataApi api, std::string container,
                                                          std::vector<std::string> names,
                                                          std::optional<std::string> prefix,
                                                          sync_local_file::Prefixes prefixes, Worker worker);

/// The local files of the roots, in order, each walked; the walks' unreadable ignore files go to
/// `report` when there is one.
sync_dual_receivers::LocalStream list_present_local_file(std::vector<LocalRoot> roots, Worker worker,
                                                         std::shared_ptr<ListingReport> report = nullptr);

/// The objects of the container under each root, in order; a listing failure is an error item.
/// The objects of a landing root come in the order of their local paths under `prefixes`, those
/// that land on one path one after the other; a listing goes past the names another lists.
sync_dual_receivers::RemoteStream list_present_remote_objects(DynamicDataApi api, std::string container,
                                                              std::vector<RemoteRoot> roots,
                                                              sync_local_file::Prefixes prefixes,
                                                              Worker worker);

}  // namespace zembu::transfer::listing
