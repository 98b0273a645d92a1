// The four listings of a transfer: upload and download pairs, and the full local and remote
// listings that the merge pairs for deletions.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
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
                 const Prefixes& prefixes, const Worker& worker, const Sender<SyncState>& sender,
                 const std::shared_ptr<ListingReport>& report, bool to_make) {
  const std::string listing_prefix = prefixes.map(root);
  std::deque<DynamicObject> cursor;
  bool more = !to_make;
  std::optional<std::string> previous;
  const auto drop_before = [&](const std::string& name) {
    while (!cursor.empty() && cursor.front().name() < name) cursor.pop_front();
  };

  auto walk = listing::list_local_files_alphabetic_order_recursively(root, report);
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

/// How an object's name is spelt ahead of the local path it lands on (less the output folder): a
/// leading "./", then the remove prefix, then slashes; the mapping drops all three.
struct Spelling {
  bool dot = false;
  bool removed = false;
  std::size_t slashes = 0;
  bool operator==(const Spelling&) const = default;
};

/// The spelling of `name`, read as the mapping reads it with the remove prefix `removed` (itself
/// without its leading "./").
Spelling spelling_of(std::string_view name, std::string_view removed) {
  Spelling spelling;
  if (name.starts_with("./")) {
    spelling.dot = true;
    name.remove_prefix(2);
  }
  if (!removed.empty() && name.starts_with(removed)) {
    spelling.removed = true;
    name.remove_prefix(removed.size());
  }
  spelling.slashes = std::min(name.find_first_not_of('/'), name.size());
  return spelling;
}

/// The name that lands on `place` in the spelling `spelling`.
std::string spelt(const Spelling& spelling, std::string_view removed, std::string_view place) {
  std::string name = spelling.dot ? "./" : "";
  if (spelling.removed) name += removed;
  name.append(spelling.slashes, '/');
  name += place;
  return name;
}

/// The longer of `a` and `b` when one begins with the other: the prefix of the names that begin
/// with both. None when no name begins with both.
std::optional<std::string> narrowed(std::string_view a, std::string_view b) {
  if (a.starts_with(b)) return std::string(a);
  if (b.starts_with(a)) return std::string(b);
  return std::nullopt;
}

/// Whether a name that begins with `listing` may be spelt `spelling` under the remove prefix
/// `removed` (as spelling_of reads it): a listing whose every name is spelt otherwise need not be
/// made for it.
bool may_hold(const Spelling& spelling, std::string_view listing, std::string_view removed) {
  std::string_view rest = listing;
  if (rest.starts_with("./")) {
    if (!spelling.dot) return false;
    rest.remove_prefix(2);
  } else if (spelling.dot) {
    return rest.empty() || rest == ".";
  }
  if (!removed.empty()) {
    if (rest.starts_with(removed)) {
      if (!spelling.removed) return false;
      rest.remove_prefix(removed.size());
    } else if (spelling.removed) {
      return removed.starts_with(rest);
    }
  }
  const std::size_t slashes = std::min(rest.find_first_not_of('/'), rest.size());
  return slashes == rest.size() ? spelling.slashes >= slashes : spelling.slashes == slashes;
}

/// Every spelling the container's names that begin with `within` may have: with and without "./"
/// and the remove prefix, each followed by no slash, and by one slash more while the store has a
/// name that begins so (asked for one name at a time); a spelling no name beginning with `within`
/// can have is left out.
std::expected<std::vector<Spelling>, Error> spellings(const DynamicDataApi& api, const std::string& container,
                                                      std::string_view removed, std::string_view within) {
  std::vector<Spelling> found;
  for (const bool dot : {false, true}) {
    for (const bool with_removed : {false, true}) {
      if (with_removed && removed.empty()) continue;
      for (Spelling spelling{dot, with_removed, 0};; ++spelling.slashes) {
        // A name of more slashes begins with this one's start too: once no name begins with both
        // it and `within`, none of the further ones does.
        const std::string start = spelt(spelling, removed, "");
        if (!narrowed(start, within)) break;
        if (spelling.slashes > 0 && start.starts_with(within)) {
          auto first = api->first_object_from_marker(container, start, std::nullopt);
          if (!first) return std::unexpected(Error(std::move(first.error())));
          // Only a name that begins so counts: a store that answered with another name would
          // otherwise have every further slash looked for, without end.
          if (!*first || !(*first)->name().starts_with(start)) break;
        }
        found.push_back(spelling);
      }
    }
  }
  return found;
}

/// The starts of names that other spellings list and a listing goes past, each with the marker its
/// listing goes on from once a page has ended inside it.
using Skipped = std::vector<std::pair<std::string, std::string>>;

/// One spelling's listing of the objects that land within a place, by the local path each lands on.
struct Spelt {
  Spelling spelling;
  std::string listed;  // the start of every name listed for it
  Skipped skipped;     // the starts inside `listed` whose names this spelling cannot have
  std::optional<zembu_common::data::api::ListingStream<DynamicObject>> stream;
  std::optional<DynamicObject> head;
  std::string key;  // the head's local path, less the output folder
};

/// The greatest name of at most 1024 bytes, the longest that S3 and Swift store, beginning with
/// `start`: `start` followed by U+10FFFF, the greatest character, while it fits, then by the
/// greatest character that fills what is left. Every name beginning with `start` that is UTF-8
/// lies at or before it; one that is not UTF-8 may lie beyond it.
std::string past(std::string start) {
  while (start.size() + 4 <= 1024) start += "\xf4\x8f\xbf\xbf";
  static constexpr std::string_view kFill[] = {"", "\x7f", "\xdf\xbf", "\xef\xbf\xbf"};
  if (start.size() < 1024) start += kFill[1024 - start.size()];
  return start;
}

/// The remove prefix as the mapping compares it (without its leading "./"); empty without one.
std::string removed_of(const Prefixes& prefixes) {
  return prefixes.remove_prefix ? prefixed_path(*prefixes.remove_prefix, std::nullopt, std::nullopt) : "";
}

/// Hands on one listed object, or a listing's error; false once the reader has gone.
using Emit = std::function<bool(std::expected<DynamicObject, Error>)>;

/// The objects whose names begin with `root.within` landing at the place of `root` (a landing
/// root), in the order of their local paths, looked for under each of `all`; objects of several
/// spellings that land on one path come one after the other, in the order of `all`. Each spelling
/// is listed, a page at a time, only where its names both land at the place and begin with
/// `root.within`, and goes past the names another lists. False when the listing is to end.
bool landing_root(const DynamicDataApi& api, const std::string& container, const RemoteRoot& root,
                  const std::vector<Spelling>& all, const Prefixes& prefixes, const Emit& emit) {
  const std::string_view within = root.within;
  const std::string removed = removed_of(prefixes);
  const auto lands = [&](const std::string& name, const Spelling& spelling) {
    if (spelling_of(name, removed) != spelling) return false;  // listed again under its own spelling
    const std::string path = prefixes.relative(name);
    return root.exact ? path == root.prefix : path.starts_with(root.prefix);
  };
  if (root.exact) {
    for (const Spelling& spelling : all) {
      const std::string name = spelt(spelling, removed, root.prefix);
      if (!name.starts_with(within) || !lands(name, spelling)) continue;
      // The first name that begins with the name is the name itself, when it is there.
      auto first = api->first_object_from_marker(container, name, std::nullopt);
      if (!first) return emit(std::unexpected(Error(std::move(first.error()))));
      if (*first && (*first)->name() == name && !emit(std::move(**first))) return false;
    }
    return true;
  }

  std::vector<Spelt> listings;
  for (const Spelling& spelling : all) {
    const std::optional<std::string> listed = narrowed(spelt(spelling, removed, root.prefix), within);
    if (listed && may_hold(spelling, *listed, removed))
      listings.push_back({spelling, *listed, {}, {}, {}, {}});
  }
  // A range of names that another spelling lists and this one cannot have is gone past rather than
  // read through: each name is read by the one listing of the longest start it begins with, but
  // for those of the page on which a listing reaches a range of another.
  for (Spelt& listing : listings)
    for (const Spelt& inner : listings)
      if (inner.listed.size() > listing.listed.size() && inner.listed.starts_with(listing.listed) &&
          !may_hold(listing.spelling, inner.listed, removed))
        listing.skipped.emplace_back(inner.listed, past(inner.listed));
  for (Spelt& listing : listings)
    listing.stream.emplace(zembu_common::data::api::list_all<DynamicObject>(
        api.log_context, [api, container, listed = listing.listed,
                          skipped = listing.skipped](std::optional<std::string> marker) {
          // A page that ended inside a skipped range goes on past it. A name beyond that marker
          // which still begins with the range's start (one that is not UTF-8) is read here as well
          // as by its own listing, which is harmless, as a listing takes only the names of its own
          // spelling; going past it again would not end.
          for (const auto& [start, after] : skipped)
            if (marker && marker->starts_with(start) && *marker < after) marker = after;
          return api->list_objects_from_marker(container, listed, std::move(marker));
        }));
  // Each listing's next object that lands within the place; false when the reader has gone.
  const auto advance = [&](Spelt& listing) {
    listing.head.reset();
    while (auto entry = listing.stream->recv()) {
      if (!*entry) {
        if (!emit(std::unexpected(Error(std::move(entry->error()))))) return false;
        continue;
      }
      if (!lands((*entry)->name(), listing.spelling)) continue;
      listing.key = prefixes.relative((*entry)->name());
      listing.head = std::move(**entry);
      return true;
    }
    return true;
  };
  for (Spelt& listing : listings)
    if (!advance(listing)) return false;
  for (;;) {
    Spelt* next = nullptr;
    for (Spelt& listing : listings)
      if (listing.head && (!next || listing.key < next->key)) next = &listing;
    if (!next) return true;
    if (!emit(std::move(*next->head)) || !advance(*next)) return false;
  }
}

}  // namespace

std::tuple<bool, bool, std::size_t> spelling_rank(std::string_view name, const Prefixes& prefixes) {
  const Spelling spelling = spelling_of(name, removed_of(prefixes));
  return {spelling.dot, spelling.removed, spelling.slashes};
}

sync_state::PairStream list_files_and_objects_to_upload(DynamicDataApi api, std::string container,
                                                        std::vector<std::string> roots, Prefixes prefixes,
                                                        Worker worker, std::shared_ptr<ListingReport> report,
                                                        bool to_make) {
  return paging::spawn_stream<SyncState, Error>([api = std::move(api), container = std::move(container),
                                                 roots = std::move(roots), prefixes = std::move(prefixes),
                                                 worker = std::move(worker), report = std::move(report),
                                                 to_make](Sender<SyncState>& sender) {
    zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
      for (const std::string& root : roots) {
        if (!api->get_working_directory()) {
          if (!upload_root(api, container, root, prefixes, worker, sender, report, to_make)) return;
          continue;
        }
        // A store with a working directory takes each root whole, under its own text.
        auto file = LocalFile::from_path(root);
        const bool sent =
            !file ? send_error(sender, Error(std::move(file.error())))
            : listing::nothing_at(root)
                ? send_error(sender, listing::no_such_root(root))
                : send_new(worker, sender,
                           SyncState{MaybeLocalFile::present(root), MaybeRemoteObject::missing(root)});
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
          if (names.empty() && !api->get_working_directory()) {
            // Every object the prefix asks for, in every spelling, brought together by the path each
            // lands on, so that objects landing on one file come one after the other and the decision
            // stage can take one of them. Only the names the run asks for are listed: those landing on
            // a file beside them are no concern of a run without --delete.
            const std::string within = prefix.value_or("");
            auto all = spellings(api, container, removed_of(prefixes), within);
            if (!all) {
              send_error(sender, std::move(all.error()));
              return;
            }
            landing_root(api, container, RemoteRoot{"", false, true, within}, *all, prefixes,
                         [&](std::expected<DynamicObject, Error> item) {
                           return item ? send_new(worker, sender, pair_of(std::move(*item)))
                                       : send_error(sender, std::move(item.error()));
                         });
            return;
          }
          if (names.empty()) {
            // A store's working copy: its one entry, whatever the prefix.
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

sync_dual_receivers::LocalStream list_present_local_file(std::vector<LocalRoot> roots, Worker worker,
                                                         std::shared_ptr<ListingReport> report) {
  return paging::spawn_stream<LocalFile, Error>([roots = std::move(roots), worker = std::move(worker),
                                                 report = std::move(report)](Sender<LocalFile>& sender) {
    zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
      for (const LocalRoot& root : roots) {
        if (root.to_make) continue;
        auto walk = listing::list_local_files_within(root.path, root.within, root.exact, report);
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
                                                              std::vector<RemoteRoot> roots,
                                                              Prefixes prefixes, Worker worker) {
  return paging::spawn_stream<DynamicObject, Error>(
      [api = std::move(api), container = std::move(container), roots = std::move(roots),
       prefixes = std::move(prefixes), worker = std::move(worker)](Sender<DynamicObject>& sender) {
        zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
          const Emit emit = [&](std::expected<DynamicObject, Error> item) {
            return item ? send_new(worker, sender, std::move(*item))
                        : send_error(sender, std::move(item.error()));
          };
          for (const RemoteRoot& root : roots) {
            if (root.landing) {
              auto all = spellings(api, container, removed_of(prefixes), root.within);
              if (!all) {
                send_error(sender, std::move(all.error()));
                return;
              }
              if (!landing_root(api, container, root, *all, prefixes, emit)) return;
              continue;
            }
            if (root.exact) {
              // One object by its exact name: the first name that begins with it, alone.
              auto first = api->first_object_from_marker(container, root.prefix, std::nullopt);
              if (!first) {
                if (!send_error(sender, Error(std::move(first.error())))) return;
                continue;
              }
              if (*first && (*first)->name() == root.prefix && !send_new(worker, sender, std::move(**first)))
                return;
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
