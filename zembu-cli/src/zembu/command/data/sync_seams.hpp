// The two neighbours of the sync engine that are built beside it: the local walk and the transfer
// progress display. This file holds the least of each that the engine runs on; the real ones take
// their place by changing the names below and nothing else.
//
//   list_local_files_alphabetic_order_recursively(root)
//       the regular files below `root` (the root itself when it is a file), as paths that begin
//       with the root text exactly as given, in ascending byte order of the whole path texts;
//       symbolic links below the root are neither followed nor listed; an unreadable entry or a
//       missing root is one error item and the walk goes on. The stream owns its task: dropping it
//       stops the walk.
//   TransferManager(workers, hide, json, dry_run, direction)
//       the sink of the transfer's events: event_sender() is cloned into every Worker;
//       handle_progress() consumes (worker id, event) pairs on the calling thread until every
//       worker id 0..workers-1 has sent Finish; recorded_errors() is how many failures it kept
//       (at most 100).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_common/utils/paging.hpp>

namespace zembu::command::data::seams {

/// The files of one local root, as the walk gives them.
using WalkStream = zembu_common::utils::paging::PagedStream<std::filesystem::path, utils::error::Error>;

/// The files below `root` in byte order of their whole paths.
inline WalkStream list_local_files_alphabetic_order_recursively(std::string root) {
  namespace fs = std::filesystem;
  using Item = WalkStream::Item;
  return zembu_common::utils::paging::spawn_stream<fs::path, utils::error::Error>(
      [root = std::move(root)](zembu_common::utils::task::Sender<Item>& sender) {
        const auto failure = [&](const fs::path& path, std::error_code code) {
          return sender.send(std::unexpected(utils::error::Error::custom(
              path.string() + ": IO error for operation on " + path.string() + ": " + code.message() +
              " (os error " + std::to_string(code.value()) + ")")));
        };
        std::error_code code;
        const fs::file_status status = fs::status(root, code);
        if (code) {
          failure(root, code);
          return;
        }
        if (fs::is_regular_file(status)) {
          sender.send(fs::path(root));
          return;
        }
        if (!fs::is_directory(status)) return;
        std::vector<fs::path> files;
        std::vector<Item> errors;
        const std::string base = root.ends_with('/') ? root : root + "/";
        fs::recursive_directory_iterator it(root, code), end;
        if (code) {
          failure(root, code);
          return;
        }
        for (; it != end; it.increment(code)) {
          if (code) break;
          const fs::directory_entry& entry = *it;
          if (entry.is_symlink()) continue;
          if (entry.is_regular_file()) files.push_back(base + entry.path().lexically_relative(root).native());
        }
        std::ranges::sort(files, {}, [](const fs::path& p) -> const std::string& { return p.native(); });
        if (code && !failure(root, code)) return;
        sender.send_all(files);
      },
      32);
}

/// What a transfer's progress display is given.
class ProgressHandle {
 public:
  virtual ~ProgressHandle() = default;
};

/// The event sink of one transfer: counts Finish per worker and keeps the first 100 failures.
class TransferManager {
 public:
  TransferManager(std::uint32_t workers, bool /*hide*/, bool /*json*/, bool /*dry_run*/,
                  std::int32_t /*direction*/)
      : finished_(workers, false) {
    auto [sender, receiver] =
        zembu_common::utils::task::unbounded_channel<zembu_common::data::event::WorkerEvent>();
    sender_ = std::move(sender);
    receiver_ = std::move(receiver);
  }
  void add_progress_handle(std::shared_ptr<ProgressHandle> handle) { handles_.push_back(std::move(handle)); }
  zembu_common::data::event::EventSender event_sender() const { return sender_; }

  /// Consumes events until every worker has finished.
  void handle_progress() {
    sender_ = {};  // the workers' senders keep the channel open from now on
    std::size_t left = finished_.size();
    while (left > 0) {
      auto event = receiver_.recv();
      if (!event) return;
      using namespace zembu_common::data::event;
      if (const auto* error = std::get_if<DataEvent::Error>(&event->second.kind)) {
        if (errors_.size() < 100) errors_.push_back(error->message);
      } else if (std::holds_alternative<DataEvent::Finish>(event->second.kind) &&
                 event->first < finished_.size() && !finished_[event->first]) {
        finished_[event->first] = true;
        --left;
      }
    }
  }
  std::size_t recorded_errors() const { return errors_.size(); }

 private:
  std::vector<bool> finished_;
  std::vector<std::string> errors_;
  std::vector<std::shared_ptr<ProgressHandle>> handles_;
  zembu_common::data::event::EventSender sender_;
  zembu_common::utils::task::Receiver<zembu_common::data::event::WorkerEvent> receiver_;
};

}  // namespace zembu::command::data::seams
