// One pair of a transfer (a local side and a remote side that correspond by name, one of them
// possibly absent) and the comparison that tells whether both already hold the same bytes.
#pragma once

#include <string>
#include <string_view>
#include <zembu/transfer/sync_local_file.hpp>
#include <zembu/transfer/sync_remote_object.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_common/utils/paging.hpp>

namespace zembu::transfer::sync_state {

using sync_local_file::MaybeLocalFile;
using sync_remote_object::MaybeRemoteObject;

/// What a comparison goes by beside the pair: which way the transfer goes, and the store to ask
/// about an S3 object whose tag disagrees with the file (none: it is not asked).
struct Comparing {
  bool upload = false;
  const zembu_common::data::api::DataApi* store = nullptr;
  std::string_view container;
};

struct SyncState {
  MaybeLocalFile local;
  MaybeRemoteObject remote;

  /// Whether the remote object holds the local file's bytes: sizes equal (a file whose metadata
  /// cannot be read counts as empty), then the digests as the object's kind says (whole file,
  /// dynamic segments, 100 MiB pieces); a missing object, a git file or an unreadable file never.
  /// Hashing progress goes to `worker`.
  /// An S3 tag that disagrees with the file is no test of the bytes where the store says it keeps
  /// the object under a key of a key service or of its client: the pair is then in sync unless
  /// the source side (the object of a download, the file of an upload) is newer than the other,
  /// both times rounded up to whole seconds, as stores round an object's date.
  bool are_synced(const zembu_common::data::event::Worker& worker, const Comparing& how) const;
  bool operator==(const SyncState&) const = default;
};

/// Pairs as a stage hands them on, with the errors met while making them.
using PairStream = zembu_common::utils::paging::PagedStream<SyncState, utils::error::Error>;

}  // namespace zembu::transfer::sync_state
