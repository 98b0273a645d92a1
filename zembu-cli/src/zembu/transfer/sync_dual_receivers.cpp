#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <zembu/transfer/sync_dual_receivers.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu::transfer::sync_dual_receivers {
namespace {

using sync_local_file::MaybeLocalFile;
using sync_local_file::Prefixes;
using sync_remote_object::MaybeRemoteObject;
using sync_state::SyncState;
using utils::error::Error;
using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::utils::local_file::LocalFile;
using Sender = zembu_common::utils::task::Sender<std::expected<SyncState, Error>>;

/// The head of one input of the merge: its current item and the name it is compared under.
template <class T>
struct Head {
  zembu_common::utils::paging::PagedStream<T, Error>& stream;
  std::string_view side;  // "local" or "remote", for the order error
  std::optional<std::expected<T, Error>> item;
  std::string key;
  std::optional<std::string> previous;
  /// Whether a name may equal the one before: objects of several spellings that land on one path.
  bool ties = false;
  bool out_of_order = false;  // the item is the error of a name out of order, not the listing's

  /// Reads the next item; an item whose name does not sort after the one before becomes the error
  /// that ends the merge.
  template <class Key>
  void advance(const Key& key_of) {
    item = stream.recv();
    if (!item || !*item) return;
    key = key_of(**item);
    out_of_order = previous && (ties ? key < *previous : key <= *previous);
    if (out_of_order)
      item = std::unexpected(
          Error::custom(fmt::format("the {} listing is not in ascending byte order: {} came after {}", side,
                                    zembu_common::utils::error_kind::debug_of(key),
                                    zembu_common::utils::error_kind::debug_of(*previous))));
    else
      previous = key;
  }
};

/// The error that ends the merge on `head`'s error item: an order error as it is, a listing's
/// error in the debug form of the merge step that met it.
template <class T>
Error end_of(Head<T>& head, std::string_view variant) {
  Error& error = head.item->error();
  if (head.out_of_order) return std::move(error);
  return Error::custom(
      fmt::format("{}({})", variant, zembu_common::utils::error_kind::debug_of(error.text())));
}

void merge(LocalStream& local, RemoteStream& remote, const Prefixes& prefixes, bool upload,
           const Sender& sender) {
  const auto local_key = [&](const LocalFile& file) {
    return upload ? prefixes.map(file.path()) : file.path();
  };
  const auto remote_key = [&](const DynamicObject& object) {
    return upload ? object.name() : prefixes.map(object.name());
  };
  Head<LocalFile> l{local, "local"};
  Head<DynamicObject> r{remote, "remote"};
  r.ties = !upload;
  l.advance(local_key);
  r.advance(remote_key);
  // The local side of the last pair with an object: the next object landing on the same path
  // meets the same side.
  std::optional<std::pair<std::string, MaybeLocalFile>> last;
  for (;;) {
    if (l.item && !*l.item) {
      if (l.out_of_order) {
        sender.send(std::unexpected(std::move(l.item->error())));
        return;
      }
      // An entry the walk could not read: the walk went on past it, and so does the merge; the
      // decision stage judges what it means.
      if (!sender.send(std::unexpected(std::move(l.item->error())))) return;
      l.advance(local_key);
      continue;
    }
    if (r.item && !*r.item) {
      sender.send(std::unexpected(end_of(r, "RemoteFileError")));
      return;
    }
    if (!l.item && !r.item) return;
    if (r.item && last && last->first == r.key) {
      if (!sender.send(SyncState{last->second, MaybeRemoteObject::present(std::move(**r.item))})) return;
      r.advance(remote_key);
      continue;
    }
    const int order = !r.item ? -1 : !l.item ? 1 : l.key.compare(r.key);
    SyncState pair;
    if (order < 0) {
      const std::string& path = (*l.item)->path();
      pair = {MaybeLocalFile::present(path), MaybeRemoteObject::missing(prefixes.map(path))};
    } else if (order > 0) {
      pair = {MaybeLocalFile::missing(prefixes.map((*r.item)->name())),
              MaybeRemoteObject::present(std::move(**r.item))};
    } else {
      pair = {MaybeLocalFile::present((*l.item)->path()), MaybeRemoteObject::present(std::move(**r.item))};
    }
    if (order >= 0) last.emplace(r.key, pair.local);
    if (!sender.send(std::move(pair))) return;
    if (order <= 0) l.advance(local_key);
    if (order >= 0) r.advance(remote_key);
  }
}

}  // namespace

sync_state::PairStream DualReceivers::sync_state_receiver(
    Prefixes prefixes, bool upload, const zembu_common::data::event::Worker& worker) && {
  return zembu_common::utils::paging::spawn_stream<SyncState, Error>(
      [local = std::move(local), remote = std::move(remote), prefixes = std::move(prefixes), upload,
       context = worker.log_context()](Sender& sender) mutable {
        zembu_common::log::run_maybe_with_log(context,
                                              [&] { merge(local, remote, prefixes, upload, sender); });
      });
}

}  // namespace zembu::transfer::sync_dual_receivers
