// One unit of work of a transfer: what the decision stage makes of one pair, what a worker carries
// out, and what a dry run prints (a table row, or tagged JSON such as
// {"Upload":{"SkipUpload":[{"Present":"a"},{"Missing":"a"},"UpToDate"]}}).
#pragma once

#include <cstdint>
#include <descriptor/declared.hpp>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <zembu/transfer/sync_state.hpp>
#include <zembu/transfer/walk.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_common/utils/local_file.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::transfer::sync_action {

using sync_local_file::MaybeLocalFile;
using sync_remote_object::MaybeRemoteObject;
using utils::error::Error;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::dynamic_object::DynamicObject;
using zembu_common::data::event::DataEvent;
using zembu_common::data::event::Worker;
using zembu_common::utils::local_file::LocalFile;

namespace detail {
/// `result`, once `event` has been sent through `worker` when it is a success.
inline std::expected<void, Error> reported(const Worker& worker, DataEvent event,
                                           std::expected<void, Error> result) {
  if (result) worker.send_event(std::move(event));
  return result;
}
}  // namespace detail

enum class SkipReason : std::uint8_t { NoOverride, UpToDate };

/// What stands at a local path, as the system tells it without following a link there.
struct Standing {
  enum class Kind : std::uint8_t { Nothing, File, Folder, Link, Fifo, Other, Unknown };
  Kind kind = Kind::Nothing;

  static Standing at(const std::string& path);
  /// "a file", "a folder", …, as a sentence names it.
  std::string_view text() const;
};

/// What stands in the way of a folder below the output folder: at `path`, `standing`; `changed`
/// when it is not the folder the run found there when it first looked (another process swapped it
/// since, for another folder or a link).
struct Blocked {
  std::string path;
  Standing standing;
  bool changed = false;
};

/// The failure of a download of the object `name` whose way is blocked at `path` by `standing`:
/// a folder is needed there (by a folder marker, or by an object below `path`: `needs_folder`),
/// or a file (by any other object).
Error in_the_way(std::string_view path, Standing standing, std::string_view name, bool needs_folder);
/// The same for what `blocked` says.
Error in_the_way(const Blocked& blocked, std::string_view name);

/// The folder `folder` below the output folder `output` (empty: the current folder), opened: the one
/// reading of a way below the output folder, for the decisions of a download and for every change
/// it makes there. A descriptor of -1 when it is not there or cannot be reached (errno says why;
/// ESTALE for a folder changed since). Each folder on the way is opened from the one above it. A
/// link on the way below the output folder is followed only when what it leads to lies outside the
/// output folder (a user's other disk): one that leads back into it, however (to itself, a parent, a
/// sibling, through a chain of links, or to nothing yet), would place an object on a file that the
/// run knows by another name, so it counts as standing in the way. With `seen`, each folder reached
/// must be the one the run found at its path when it first looked (which `seen` keeps, and learns
/// from the folders first met here): one swapped since stands in the way, so that nothing is changed
/// through it. Folders missing on the way are made when `make`. On a failure, `blocked` is set to
/// what stands in the way, when something does.
zembu_common::utils::platform::File open_way(const std::string& output, const std::string& folder, bool make,
                                             std::optional<Blocked>& blocked,
                                             listing::ListingReport* seen = nullptr);

/// Whether a download takes `object` for a folder marker: an empty object whose name ends with "/",
/// which becomes the folder it names (of a store that does not keep its own working copy).
bool is_folder_marker(const DynamicObject& object);
/// Whether a download can place `object` nowhere: its name ends with "/", which names a folder,
/// and it holds bytes, which only a file can (of a store that does not keep its own working copy).
bool is_unplaceable(const DynamicObject& object);

struct UploadAction {
  struct SkipUpload {
    MaybeLocalFile local;
    MaybeRemoteObject remote;
    SkipReason reason = SkipReason::UpToDate;
    static constexpr std::string_view name = "SkipUpload";
    bool operator==(const SkipUpload&) const = default;
  };
  /// The file goes to the remote side's name (missing: a new object; present: a changed one).
  struct Upload {
    LocalFile file;
    MaybeRemoteObject remote;
    static constexpr std::string_view name = "Upload";
    bool operator==(const Upload&) const = default;
  };
  /// The directory goes as one tar archive named by the remote side.
  struct UploadArchive {
    LocalFile file;
    MaybeRemoteObject remote;
    static constexpr std::string_view name = "UploadArchive";
    bool operator==(const UploadArchive&) const = default;
  };
  struct DeleteRemote {
    MaybeRemoteObject remote;
    static constexpr std::string_view name = "DeleteRemote";
    bool operator==(const DeleteRemote&) const = default;
  };
  struct MoveRemoteToTrash {
    MaybeRemoteObject remote;
    std::string trash;
    static constexpr std::string_view name = "MoveRemoteToTrash";
    bool operator==(const MoveRemoteToTrash&) const = default;
  };

  std::variant<SkipUpload, Upload, UploadArchive, DeleteRemote, MoveRemoteToTrash> kind;

  /// Ready with the local path (skips and uploads), "<path> into <name>" (archives), or the remote
  /// name (deletions and trash moves).
  DataEvent ready_event() const;
  /// The trash text cut at its first "/": the container, and the rest with a final "/" ("/" alone
  /// when there is no rest).
  static std::pair<std::string, std::string> split_trash_components(std::string_view trash);
  /// The dry-run columns of an upload.
  static std::vector<std::string> headers();
  /// Carries the action out against `container`, sending its events through `worker`. A one-request
  /// upload up to the store's threshold, else StartMultipart, file-range segments and
  /// FinalizeMultipart; an archive replaces its object only once complete; a trash move copies,
  /// then deletes the source with its segments. The first failed request is the DataApi error.
  std::expected<void, Error> exec(const Worker& worker, const DynamicDataApi& api,
                                  std::string_view container) const;
  bool operator==(const UploadAction&) const = default;
};

struct Place;

struct DownloadAction {
  struct SkipDownload {
    MaybeLocalFile local;
    MaybeRemoteObject remote;
    SkipReason reason = SkipReason::UpToDate;
    static constexpr std::string_view name = "SkipDownload";
    bool operator==(const SkipDownload&) const = default;
  };
  /// The object goes to the local side's path (missing: a new file; present: a changed one),
  /// which begins with the output folder `output` (empty: the current folder).
  struct Download {
    MaybeLocalFile local;
    DynamicObject object;
    std::string output = {};
    static constexpr std::string_view name = "Download";
    bool operator==(const Download&) const = default;
  };
  /// The archive object `archive` is unpacked into the local side's directory.
  struct DownloadArchive {
    MaybeLocalFile local;
    std::string archive;
    static constexpr std::string_view name = "DownloadArchive";
    bool operator==(const DownloadArchive&) const = default;
  };
  struct DeleteLocal {
    MaybeLocalFile local;
    static constexpr std::string_view name = "DeleteLocal";
    bool operator==(const DeleteLocal&) const = default;
  };
  struct MoveLocalToTrash {
    MaybeLocalFile local;
    std::string trash;
    static constexpr std::string_view name = "MoveLocalToTrash";
    bool operator==(const MoveLocalToTrash&) const = default;
  };

  std::variant<SkipDownload, Download, DownloadArchive, DeleteLocal, MoveLocalToTrash> kind;

  /// Ready with the local path, or "<archive> into <path>" for an archive.
  DataEvent ready_event() const;
  /// The dry-run columns of a download.
  static std::vector<std::string> headers();
  /// Carries the action out, each change below the output folder made in the folder the run found
  /// at its path, and each move into the trash through its one descriptor (see Place). A download is written
  /// to a temporary file beside its target and renamed over it once complete, so a failure leaves the old
  /// file as it was; an object whose name ends with "/" and that is empty becomes a directory; a request
  /// failing with ObjectNotFound is a skip; a trash move never replaces a file already in the trash (the name
  /// gets ".1", ".2", … instead).
  std::expected<void, Error> exec(const Worker& worker, const DynamicDataApi& api, std::string_view container,
                                  const Place& place) const;
  bool operator==(const DownloadAction&) const = default;
};

/// The order between the deletions of a run and the downloads that need the way they clear (a
/// file of the user's where a folder of theirs goes). The deletions are queued before those
/// downloads, and each holds `clears` from the moment it is queued until its action is dropped,
/// once carried out (or never, when the run stops first); such a download waits before it starts
/// until no deletion holds it. No part of what an action is: copies compare equal.
struct Clearing {
  std::shared_ptr<void> clears;
  std::shared_future<void> cleared;

  /// A new order: the holder that the deletions share, and what is ready once it is let go.
  static std::pair<std::shared_ptr<void>, std::shared_future<void>> make();
  bool operator==(const Clearing&) const { return true; }
};

/// The trash folder of a download, opened once for the whole run (made first where missing) and
/// checked as the output folder's folders are (the one the run found at its path, see open_way):
/// every move into it goes through that one descriptor, so that a trash swapped for a link, or for
/// another folder, after the run opened it never leads a file elsewhere.
class Bin {
 public:
  explicit Bin(std::string path) : path_(std::move(path)) {}
  /// The trash open, the same descriptor at every call; or why it could not be opened, the same
  /// failure at every call.
  std::expected<int, Error> folder(listing::ListingReport* seen) const;

 private:
  std::string path_;
  mutable std::once_flag once_;
  mutable zembu_common::utils::platform::File folder_{-1};
  mutable std::optional<Error> failure_;
};

/// Where a download's changes go: below the output folder `output`, in the folders `seen` holds
/// for their paths (see open_way); into the trash `bin` when there is one. An archive's entries
/// whose paths hold a file of the user's are kept when `keep_files`, each named through `note`.
/// No part of what an action is: copies compare equal.
struct Place {
  std::string output;
  std::shared_ptr<listing::ListingReport> seen;
  std::shared_ptr<const Bin> bin = nullptr;
  bool keep_files = false;
  std::function<void(std::string)> note = nullptr;
  bool operator==(const Place&) const { return true; }
};

struct Action {
  std::variant<UploadAction, DownloadAction> kind;
  Clearing clearing = {};
  Place place = {};

  std::expected<void, Error> exec(const Worker& worker, const DynamicDataApi& api,
                                  std::string_view container) const {
    if (clearing.cleared.valid()) clearing.cleared.wait();
    if (const auto* download = std::get_if<DownloadAction>(&kind))
      return download->exec(worker, api, container, place);
    return std::get<UploadAction>(kind).exec(worker, api, container);
  }
  /// The text of a dry-run cell: "state", "local_file" or "remote_object".
  std::string to_field(std::string_view key) const;
  bool operator==(const Action&) const = default;
};

/// Actions as the decision stage hands them to the workers, with the errors met on the way.
using ActionStream = zembu_common::utils::paging::PagedStream<Action, Error>;

/// {"Upload":{…}} or {"Download":{…}}.
void json_write(zembu_grpc::json::Emitter& e, const Action& action);
bool json_read(zembu_grpc::json::Reader& r, Action& action);

}  // namespace zembu::transfer::sync_action

/// Columns "state" (STATE), "local_file" (LOCAL_FILE) and "remote_object" (REMOTE_OBJECT); rows only.
/// Compiled in sync_action.cpp.
DESCRIPTOR_DECLARE_VIEW(zembu::transfer::sync_action::Action)
