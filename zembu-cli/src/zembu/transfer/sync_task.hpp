// One upload or download between local files and a container of a data store: the record built
// from the command's options, and its run.
//
// A run is a pipeline of threads: the listings (and, with --delete, the merge of the two full
// listings) make pairs, one decision thread turns each pair into an action, W workers carry the
// actions out, and the command's own thread consumes the progress events until every worker has
// finished. Each stage reads the stream of the one before and owns it: when a reader goes, the
// stages behind it stop quietly, and every thread is joined before the run returns.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/opts/transfer.hpp>
#include <zembu/transfer/listing.hpp>
#include <zembu/transfer/progress.hpp>
#include <zembu/transfer/sync_action.hpp>
#include <zembu/transfer/sync_state.hpp>
#include <zembu/transfer/walk.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>

namespace zembu::transfer::sync_task {

using sync_action::Action;
using sync_action::ActionStream;
using sync_local_file::Prefixes;
using sync_state::PairStream;
using sync_state::SyncState;
using utils::error::Error;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::event::Worker;

struct SyncDirection {
  enum class Kind : std::uint8_t { Upload, Download };
  Kind kind = Kind::Upload;
  /// Download only: the objects whose names begin with it.
  std::optional<std::string> prefix;

  static SyncDirection upload() { return {}; }
  static SyncDirection download(std::optional<std::string> prefix) {
    return {Kind::Download, std::move(prefix)};
  }
  bool is_upload() const { return kind == Kind::Upload; }
  /// "upload" or "download".
  std::string_view text() const { return is_upload() ? "upload" : "download"; }
  bool operator==(const SyncDirection&) const = default;
};

/// Where a transfer with --delete looks on each side: one local root (none when there is nothing
/// local to look at) and one remote root, with the name both map to.
struct DeleteRoot {
  std::optional<listing::LocalRoot> local;
  listing::RemoteRoot remote;
  std::string mapped;
  /// A download's: what the run asks for there as the user gave it, for what the run says of it
  /// ("--prefix \"a/\"", a name).
  std::string asked;
  /// An upload's: where the objects lie that its path left as the other kind, which go with the
  /// path's own when nothing of theirs is on disk: the object of the file that is a folder now, or
  /// those below the folder that is a file now. None where that place overlaps the path's own, or
  /// is the whole container.
  std::optional<listing::RemoteRoot> other_kind;
  bool operator==(const DeleteRoot&) const = default;
};

/// What a run says once on standard error at its end, beside its items: gathered by its stages as
/// they go, on their own threads. Every copy of a task shares its notes, and the notes are no part
/// of what a task is: copies compare equal whatever they hold.
class RunNotes {
 public:
  /// Adds `line`, unless it was said already.
  void say(std::string line) const;
  std::vector<std::string> lines() const;
  /// Where the walks of the run report the ignore files they could not read.
  const std::shared_ptr<listing::ListingReport>& listing_report() const { return shared_->ignore; }
  bool operator==(const RunNotes&) const { return true; }

 private:
  struct Shared {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::shared_ptr<listing::ListingReport> ignore = std::make_shared<listing::ListingReport>();
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

struct SyncTask {
  std::string container;
  /// Upload: local files or directories; download: object names.
  std::vector<std::string> paths;
  std::vector<std::shared_ptr<progress_handle::ProgressHandle>> progress_handles;
  /// Upload: put before every object name; download: the output folder.
  std::optional<std::string> add_prefix;
  std::optional<std::string> remove_prefix;
  /// Upload: "container/folder/"; download: a local folder. Takes what --delete would remove.
  std::optional<std::string> trash;
  /// Upload in archive mode: the archive's object name.
  std::optional<std::string> tar;
  SyncDirection direction;
  std::optional<std::uint32_t> workers;
  bool create = false;
  bool no_overwrite = false;
  bool json = false;
  bool delete_ = false;
  bool dry_run = false;
  /// One tar archive per path (uploads with --tar, downloads with --untar).
  bool archive = false;
  /// A download of every object from a store that keeps its own working copy: the one object
  /// listed is that copy, named by its own path and written by the store itself, so no local path
  /// is made from its name. Set by run().
  bool lists_working_copy = false;
  /// With --delete and a remove prefix: whether the remove prefix begins any name the run maps (an
  /// object name a download asks for, the path of a file an upload takes). Where it begins none, it
  /// strips nothing, and the mirror would put every item a level deeper than meant and delete what
  /// the user keeps where they were meant to go: the run is refused. Asked by run() of the store
  /// (a download) or of the disk (an upload).
  bool remove_prefix_begins_a_name = true;
  /// A dry run's download: whether its output folder is not there and the run would make it. The
  /// dry run makes nothing, and reads it as the empty folder the run would find. Set by run().
  bool output_to_make = false;
  /// A dry run's upload: whether its container is not there and the run would make it. The dry run
  /// makes nothing, and reads it as the empty container the run would make. Set by run().
  bool container_to_make = false;
  RunNotes notes;

  /// The transfer of `container` the options ask for. Uploads always create their container;
  /// archive mode exactly when a tar name is given.
  static SyncTask from(std::string container, const opts::data::CommonDataUpload& options);
  static SyncTask from(std::string container, const opts::data::CommonDataDownload& options);

  /// The mapping of the task's names: to object names for an upload, to local paths for a
  /// download.
  Prefixes prefixes() const { return {remove_prefix, add_prefix, !direction.is_upload()}; }
  /// The paths, each existing directory with a final "/".
  std::vector<std::string> objects_from_local() const;
  /// objects_from_local mapped to object names.
  std::vector<std::string> objects_from_local_with_prefix() const;
  /// The roots of a transfer with --delete, in ascending order of their mapped names. Refused:
  /// two roots of which one lies within the other (an object could be paired twice), a remove
  /// prefix that would strip the names of only part of a root (the pairs would come out of order),
  /// and an object name that maps outside the output folder.
  std::expected<std::vector<DeleteRoot>, Error> delete_roots() const;

  /// The refusal of a trash that lies inside the place --delete keeps in step (`roots`): what it
  /// took would be paired, as present on one side only, and taken again on every run.
  std::optional<Error> trash_in_place(const std::vector<DeleteRoot>& roots) const;

  /// The pairs of the transfer: the listings of its direction, or with --delete the merge of the
  /// full listings of its roots.
  PairStream sync_state_receiver(const DynamicDataApi& api, const Worker& worker) const;
  /// Whether a download leaves the local side of `pair` alone, whatever the options say: an ignore
  /// file without an object, which protects the files beside and below it and so never goes with
  /// --delete.
  bool keeps(const SyncState& pair) const;
  /// Whether a download asks for the object `name`, the one answer every stage goes by: it begins
  /// with the prefix, or is one of the names given (with --delete, whose names are places, or lies
  /// below one that ends with "/"). The listings give the objects of every spelling among
  /// these names by the place they land on, so that those landing on one file come together; the
  /// decision stage takes only the objects this asks for.
  bool asks_for(std::string_view name) const;
  /// The action for one pair. A download whose object name maps outside the output folder is an
  /// error rather than an action. The comparison may ask `store` about an object whose tag
  /// disagrees with the file (sync_state::Comparing).
  std::expected<Action, Error> sync_action(SyncState pair, const Worker& worker,
                                           const zembu_common::data::api::DataApi* store = nullptr) const;
  /// The actions of the transfer as a thread of their own decides them (actions_of its pairs); in
  /// archive mode one archive action per path.
  ActionStream action_receiver(const DynamicDataApi& api, const Worker& worker) const;
  /// The action of each pair, in order, and each error item where it comes. A download takes only
  /// the objects it asks for, and of those landing on one file the first by spelling. Deletions and
  /// trash moves are held back until the pairs have ended, then each goes only when nothing the user
  /// keeps can be lost by it (see DeletionRule in the source): none goes when a listing failed or
  /// came out of order, which would have made items look absent on one side. A download whose way
  /// is blocked by something a deletion may take away (the user's file where its folder goes) is
  /// queued after the deletions and starts only once they are all done. An entry the walk
  /// could not read (in the listing report) ends nothing: it keeps what is at or below it, and is a
  /// failed item of an upload only.
  ActionStream actions_of(PairStream pairs, const Worker& worker,
                          std::shared_ptr<const zembu_common::data::api::DataApi> store = nullptr) const;

  /// Checks the options, prepares the container or the output folder, then prints the actions (a
  /// dry run) or carries them out on the workers while the progress display consumes their
  /// events. Fails with "{} file(s) were not transferred successfully" when any item failed.
  std::expected<void, Error> run(std::vector<std::shared_ptr<progress_handle::ProgressHandle>> handles,
                                 DynamicDataApi api, std::optional<zembu_common::log::DataLogContext> context,
                                 bool hide) &&;
  bool operator==(const SyncTask&) const = default;
};

}  // namespace zembu::transfer::sync_task
