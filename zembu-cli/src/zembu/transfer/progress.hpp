// The progress of one transfer: the sink of every event its workers and listings send, the bars
// that show it, and the progress records handed every 5 seconds and at the end to the progress
// handles (the program's own prints them as JSON lines, or a summary at the end).
//
// The manager lives on the command's thread: handle_progress() reads the events until every
// worker has said Finish. A failed item counts as failed; the first 100 failures are kept, with
// the name of the item each was about, for the record and the summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/transfer/progress_render.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>

namespace zembu::transfer::progress_handle {

/// A receiver of a transfer's progress records. Handles are called one at a time, on the
/// command's thread; events wait meanwhile.
class ProgressHandle {
 public:
  virtual ~ProgressHandle() = default;
  /// One record: periodic, or the last one when `final`.
  virtual void handle(zembu_grpc::ai::v1::DataSyncProgress progress, bool final) = 0;
};

/// The program's handle: with `json`, each record as one compact JSON line on standard output;
/// without, at the end only, the summary ("Transferred {}", "Skipped     {}", "Deleted     {}" on
/// standard output; "Failed     {}" and one line per recorded failure on standard error).
class ProgressPrinterHandle final : public ProgressHandle {
 public:
  explicit ProgressPrinterHandle(bool json) : json_(json) {}
  void handle(zembu_grpc::ai::v1::DataSyncProgress progress, bool final) override;

 private:
  bool json_;
};

}  // namespace zembu::transfer::progress_handle

namespace zembu::transfer::progress {

using progress_handle::ProgressHandle;
using zembu_common::data::event::DataEvent;
using zembu_common::data::event::EventSender;

/// The platform's numbers of a transfer's direction.
inline constexpr std::int32_t kDirectionPull = 1;  // a download
inline constexpr std::int32_t kDirectionPush = 2;  // an upload

/// How many failures are kept whole; later ones are only counted.
inline constexpr std::size_t kMaxRecordedErrors = 100;
/// How often the handles are told the progress while events come.
inline constexpr auto kNotifyPeriod = std::chrono::seconds(5);
/// How long the events of the workers may gather before the manager takes them.
inline constexpr auto kGatherEvents = std::chrono::milliseconds(10);
/// The width of the name column of a worker's line; longer names keep their end.
inline constexpr std::size_t kNameColumns = 58;

/// A failure as it was kept: its text, and "{item name}: {text}".
struct RecordedError {
  std::string error;
  std::string line;
  bool operator==(const RecordedError&) const = default;
};

/// `name` as a worker's line shows it, masked (zembu_common::log::mask_line): whole up to 58
/// characters, else "..." and its last 54.
std::string display_name(std::string_view name);

class TransferManager {
 public:
  /// The manager of a transfer of `workers` workers. Bars are drawn on standard error when it is a
  /// terminal and none of `hide`, `json` and `dry_run` is set.
  TransferManager(std::uint32_t workers, bool hide, bool json, bool dry_run, std::int32_t direction)
      : TransferManager(workers, hide, json, dry_run, direction, progress_render::Target::standard_error()) {}
  /// The same, the bars going to `target` (unless hidden), whose clock also times the records.
  TransferManager(std::uint32_t workers, bool hide, bool json, bool dry_run, std::int32_t direction,
                  progress_render::Target target);
  TransferManager(const TransferManager&) = delete;
  TransferManager& operator=(const TransferManager&) = delete;

  /// The sending end of the event channel, to be copied into every Worker.
  const EventSender& sender() const { return sender_; }

  void add_progress_handle(std::shared_ptr<ProgressHandle> handle);

  /// Reads the events until every worker has sent Finish, telling the handles at once, every 5
  /// seconds, and a last time at the end.
  void handle_progress();
  /// One event from worker `worker`.
  void handle_event(std::uint32_t worker, const DataEvent& event);
  /// Tells every handle, in order, a record made for it.
  void notify_all_progress_handle(bool final);
  /// The record of the progress so far.
  zembu_grpc::ai::v1::DataSyncProgress to_progress_state() const;

  /// The worker's line, made when it has none.
  progress_render::MultiBar::Id get_or_insert_wpb(std::uint32_t worker);
  void remove_wpb(std::uint32_t worker);
  /// The worker's line shows `event` and `name`, and `name` becomes its current item.
  void set_wpb_message(std::uint32_t worker, const DataEvent& event, std::string name);
  /// Marks the worker finished; once all are, the bars stop and the event channel closes.
  void worker_finish(std::uint32_t worker);

  const std::vector<RecordedError>& errors() const { return errors_; }
  /// The bars as they would be drawn now.
  std::vector<std::string> lines() const { return display_.lines(); }

 private:
  /// The current item's name of the worker, or "unknown".
  std::string current_name(std::uint32_t worker) const;
  /// Records a failure of the worker's item (of "unknown" when it has none).
  void record_failure(std::uint32_t worker, std::string_view message);
  /// Ends the worker's item. Failures that came after its first one belong to it when it ends
  /// `done` (the refused entries of an unpacked archive), else they came from elsewhere.
  void end_item(std::uint32_t worker, bool done);

  std::vector<bool> finished_;
  std::vector<RecordedError> errors_;
  std::vector<std::shared_ptr<ProgressHandle>> handles_;
  std::function<progress_render::Clock::time_point()> now_;
  progress_render::MultiBar display_;
  EventSender sender_;
  zembu_common::utils::task::Receiver<zembu_common::data::event::WorkerEvent> receiver_;
  std::map<std::uint32_t, std::pair<std::string, std::string>> worker_messages_;  // name, event text
  /// The item a worker has taken: its Ready event's label, as shown, which its failure lines name.
  /// The worker's line may show another name meanwhile: the thread that compares the pairs reports
  /// its hashing as the first worker.
  struct Item {
    std::string label;
    bool failed = false;
    std::vector<std::size_t> later_failures;  // indexes in errors_ of the failures after the first
  };
  /// Each worker's item, until it ends.
  std::map<std::uint32_t, Item> items_;
  std::map<std::uint32_t, progress_render::MultiBar::Id> worker_bars_;
  progress_render::MultiBar::Id bytes_bar_;
  progress_render::MultiBar::Id count_bar_;
  std::int32_t direction_;
  std::uint32_t transferred_ = 0;
  std::uint32_t skipped_ = 0;
  std::uint32_t deleted_ = 0;
  std::uint32_t failed_ = 0;
  bool json_;
};

}  // namespace zembu::transfer::progress
