// The merge of a full local listing and a full remote listing into pairs, for transfers that also
// remove what the source side no longer has (--delete).
//
// Both listings are read in step, one head item each, by the names they are compared under: for
// an upload the object name a local path maps to and the object's own name; for a download the
// local path and the path an object name maps to. Equal names meet in one pair; a name present on
// one side only gives a pair whose other side is missing. A pairing is only right when both
// listings ascend, so each is checked as it is read: a name that does not sort strictly after the
// one before it ends the merge with one error, before any pair is made from it. The one exception
// is a download's objects of several spellings that land on one path: they come one after the
// other, and each meets the same local side.
#pragma once

#include <zembu/transfer/sync_state.hpp>
#include <zembu_common/data/dynamic_object.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_common/utils/local_file.hpp>
#include <zembu_common/utils/paging.hpp>

namespace zembu::transfer::sync_dual_receivers {

using LocalStream =
    zembu_common::utils::paging::PagedStream<zembu_common::utils::local_file::LocalFile, utils::error::Error>;
using RemoteStream =
    zembu_common::utils::paging::PagedStream<zembu_common::data::dynamic_object::DynamicObject,
                                             utils::error::Error>;

struct DualReceivers {
  LocalStream local;
  RemoteStream remote;

  /// Starts the merge task (in `worker`'s span) and returns its pairs at once. The error items of
  /// the local listing (entries its walk could not read) come at their place as they are, and the
  /// merge goes on; the stream ends after the last pair, or after the first error of the remote
  /// listing ("RemoteFileError(\"…\")") or the first name out of order.
  sync_state::PairStream sync_state_receiver(sync_local_file::Prefixes prefixes, bool upload,
                                             const zembu_common::data::event::Worker& worker) &&;
};

}  // namespace zembu::transfer::sync_dual_receivers
