// The four listings of a transfer: upload and download pairs, and the full local and remote
// listings that the merge pairs for deletions.
#include <fmt/format.h>
#include <sys/stat.h>

#include <deque>
#include <iterator>
#include <utility>
#include <zembu/transfer/listing.hpp>
#include <zembu/transfer/walk.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu::transfer::listing {
namespace {

using sync_local_file::MaybeLocalFile;
using sync_local_file::Prefixes;
using sync_remote_object::MaybeRemoteObject;
using sync_state::SyncState;
using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::data::dynamic_object::GitObject;
using zembu_common::data::event::DataEvent;
using zembu_common::utils::local_file::LocalFile;
namespace paging = zembu_common::utils::paging;
template <class T>
using Sender = zembu_common::utils::task::Sender<std::expected<T, Error>>;

/// Announces one more item, then sends it; false once the reader has gone.
template <class T>
bool send_new(const Worker& worker, const Sender<T>& sender, T item) {
  worker.send_event(DataEvent::New{});
  return sender.send(std::move(item));
}

template <class T>
bool send_error(const Sender<T>& sender, Error error) {
  return sender.send(std::unexpected(std::move(error)));
}

/// The error that stops a listing whose names do not ascend.
Error out_of_order(std::string_view name, std::string_view previous) {
  return Error::custom(fmt::format("names must come in ascending byte order, but {} came after {}",
                                   zembu_common::utils::error_kind::debug_of(name),
                                   zembu_common::utils::error_kind::debug_of(previous)));
}

/// The pairs of one root of an upload; false when the listing is to end (the reader has gone, a
/// page failed, or the names do not ascend).
bool upload_root(const DynamicDataApi& api, const std::string& container, const std::string& root,
                 const Prefixes& prefixes, const Worker& worker, const Sender<SyncState>& sender) {
  const std::string listing_prefix = prefixes.map(root);
  std::deque<DynamicObject> cursor;
  bool more = true;
  std::optional<std::string> previous;
  const auto drop_before = [&](const std::string& name) {
    while (!cursor.empty() && cursor.front().name() < name) cursor.pop_front();
  };

  auto walk = listing::list_local_files_alphabetic_order_recursively(root);
  while (auto item = walk.recv()) {
    if (!*item) {
      if (!send_error(sender, std::move(item->error()))) return false;
      continue;
    }
    auto file = LocalFile::from_path(std::move(item->value()));
    if (!file) {
      if (!send_error(sender, Error(std::move(file.error())))) return false;
      continue;
    }
    std::string name = prefixes.map(file->path());
    if (previous && name <= *previous) {
      send_error(sender, out_of_order(name, *previous));
      return false;
    }
    previous = name;

    drop_before(name);
    if (cursor.empty() && more) {
      auto page = api->list_objects_from_marker(container, listing_prefix, file_to_marker(name));
      if (!page) {
        send_error(sender, Error(std::move(page.error())));
        return false;
      }
      cursor.assign(std::make_move_iterator(page->entries.begin()),
                    std::make_move_iterator(page->entries.end()));
      more = page->more;
      drop_before(name);
    }
    MaybeRemoteObject remote = MaybeRemoteObject::missing(name);
    if (!cursor.empty() && cursor.front().name() == name) {
      remote = MaybeRemoteObject::present(std::move(cursor.front()));
      cursor.pop_front();
    }
    if (!send_new(worker, sender, SyncState{MaybeLocalFile::present(file->path()), std::move(remote)}))
      return false;
  }
  return true;
}

}  // namespace

sync_state::PairStream list_files_and_objects_to_upload(DynamicDataApi api, std::string container,
                                                        std::vector<std::string> roots, Prefixes prefixes,
                                                        Worker worker) {
  return paging::spawn_stream<SyncState, Error>([api = std::move(api), container = std::move(container),
                                                 roots = std::move(roots), prefixes = std::move(prefixes),
                                                 worker = std::move(worker)](Sender<SyncState>& sender) {
    zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
      for (const std::string& root : roots) {
        if (!api->get_working_directory()) {
          if (!upload_root(api, container, root, prefixes, worker, sender)) return;
          continue;
        }
        // A store with a working directory takes each root whole, under its own text.
        auto file = LocalFile::from_path(root);
        const bool sent =
            file ? send_new(worker, sender,
                            SyncState{MaybeLocalFile::present(root), MaybeRemoteObject::missing(root)})
                 : send_error(sender, Error(std::move(file.error())));
        if (!sent) return;
      }
    });
  });
}

sync_state::PairStream list_files_and_objects_to_download(DynamicDataApi api, std::string container,
                                                          std::vector<std::string> names,
                                                          std::optional<std::string> prefix,
                                                          Prefixes prefixes, Worker worker) {
  return paging::spawn_stream<SyncState, Error>(
      [api = std::move(api), container = std::move(container), names = std::move(names),
       prefix = std::move(prefix), prefixes = std::move(prefixes),
       worker = std::move(worker)](Sender<SyncState>& sender) mutable {
        zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
          const auto pair_of = [&](DynamicObject object) {
            // A store's working copy is listed under its own path, where the store itself puts it.
            MaybeLocalFile local = api->get_working_directory()
                                       ? MaybeLocalFile::missing(object.name())
                                       : MaybeLocalFile::from_object_name(object.name(), prefixes);
            return SyncState{std::move(local), MaybeRemoteObject::present(std::move(object))};
          };
          if (names.empty()) {
            auto objects = api.list_all_objects(container, std::move(prefix));
            while (auto entry = objects.recv()) {
              const bool sent = *entry ? send_new(worker, sender, pair_of(std::move(entry->value())))
                                       : send_error(sender, Error(std::move(entry->error())));
              if (!sent) return;
            }
            return;
          }
          for (std::string& name : names) {
            bool sent = false;
            if (api->get_working_directory()) {
              sent = send_new(
                  worker, sender,
                  SyncState{MaybeLocalFile::missing(name),
                            MaybeRemoteObject::present(DynamicObject{GitObject{name, 0, std::nullopt}})});
            } else if (auto found = api->get_object(container, name); !found) {
              sent = send_error(sender, Error(std::move(found.error())));
            } else if (!*found) {
              sent = send_error(sender, Error(zembu_common::data::error::Error::ObjectNotFound{}));
            } else {
              sent = send_new(worker, sender, pair_of(std::move(**found)));
            }
            if (!sent) return;
          }
        });
      });
}

sync_dual_receivers::LocalStream list_present_local_file(std::vector<LocalRoot> roots, Worker worker) {
  return paging::spawn_stream<LocalFile, Error>(
      [roots = std::move(roots), worker = std::move(worker)](Sender<LocalFile>& sender) {
        zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
          for (const LocalRoot& root : roots) {
            auto walk = listing::list_local_files_within(root.path, root.within);
            while (auto item = walk.recv()) {
              bool sent = false;
              if (!*item) {
                sent = send_error(sender, std::move(item->error()));
              } else if (auto file = LocalFile::from_path(std::move(item->value())); !file) {
                sent = send_error(sender, Error(std::move(file.error())));
              } else {
                sent = send_new(worker, sender, std::move(*file));
              }
              if (!sent) return;
            }
          }
        });
      });
}

sync_dual_receivers::RemoteStream list_present_remote_objects(DynamicDataApi api, std::string container,
                                                              std::vector<RemoteRoot> roots, Worker worker) {
  return paging::spawn_stream<DynamicObject, Error>(
      [api = std::move(api), container = std::move(container), roots = std::move(roots),
       worker = std::move(worker)](Sender<DynamicObject>& sender) {
        zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
          for (const RemoteRoot& root : roots) {
            if (root.exact) {
              // One object by its exact name: the one page that starts at it.
              auto page = api->list_objects_from_marker(container, root.prefix, file_to_marker(root.prefix));
              if (!page) {
                if (!send_error(sender, Error(std::move(page.error())))) return;
                continue;
              }
              for (DynamicObject& entry : page->entries)
                if (entry.name() == root.prefix && !send_new(worker, sender, std::move(entry))) return;
              continue;
            }
            auto objects = api.list_all_objects(container, root.prefix);
            while (auto entry = objects.recv()) {
              const bool sent = *entry ? send_new(worker, sender, std::move(entry->value()))
                                       : send_error(sender, Error(std::move(entry->error())));
              if (!sent) return;
            }
          }
        });
      });
}

}  // namespace zembu::transfer::listing

namespace zembu::transfer::sync_local_file {

MaybeLocalFile MaybeLocalFile::from_object_name(std::string_view name, const Prefixes& prefixes) {
  std::string path = prefixes.map(name);
  struct ::stat st {};
  const bool file = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return {file ? State::Present : State::Missing, std::move(path)};
}

}  // namespace zembu::transfer::sync_local_file
