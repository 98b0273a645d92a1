#include <fmt/format.h>

#include <algorithm>
#include <descriptor/ansi.hpp>
#include <thread>
#include <type_traits>
#include <variant>
#include <zembu/transfer/bulk.hpp>
#include <zembu/transfer/progress.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu::transfer {

namespace progress_handle {

void ProgressPrinterHandle::handle(zembu_grpc::ai::v1::DataSyncProgress progress, bool final) {
  using utils::ui::printer::Printer;
  if (json_) {
    // A progress line that cannot be written is no reason to stop the transfer.
    (void)Printer::print_json(progress);
    return;
  }
  if (!final) return;
  print_success(fmt::format("Transferred {}", progress.completed));
  if (progress.skipped != 0) print_success(fmt::format("Skipped     {}", progress.skipped));
  if (progress.deleted != 0) print_success(fmt::format("Deleted     {}", progress.deleted));
  if (progress.errors.empty()) return;
  Printer::eprintln_fail(fmt::format("Failed     {}", progress.failed));
  // A failure line names its item as a table cell does: a line feed or an escape sequence in a
  // name is shown, not obeyed.
  for (const std::string& line : progress.errors) Printer::eprintln_fail(descriptor::sanitize(line));
}

}  // namespace progress_handle

namespace progress {

namespace v1 = zembu_grpc::ai::v1;
using progress_render::Style;

std::string display_name(std::string_view given) {
  static constexpr std::size_t kKeptChars = kNameColumns - 4;
  // Masked whole before it is cut, like every text the run shows.
  const std::string masked = zembu_common::log::mask_line(given);
  const std::string_view name = masked;
  const std::size_t chars = progress_render::char_count(name);
  if (chars <= kNameColumns) return masked;
  // The byte where the last kKeptChars characters start.
  const std::size_t skipped = chars - kKeptChars;
  std::size_t start = 0;
  for (std::size_t seen = 0; start < name.size(); ++start)
    if (progress_render::starts_char(name[start]) && seen++ == skipped) break;
  return "..." + std::string(name.substr(start));
}

TransferManager::TransferManager(std::uint32_t workers, bool hide, bool json, bool dry_run,
                                 std::int32_t direction, progress_render::Target target)
    : finished_(workers, false),
      now_(target.now),
      display_([&] {
        if (hide || json || dry_run) target.fd = -1;
        return std::move(target);
      }()),
      direction_(direction),
      json_(json) {
  auto [sender, receiver] =
      zembu_common::utils::task::unbounded_channel<zembu_common::data::event::WorkerEvent>();
  sender_ = std::move(sender);
  receiver_ = std::move(receiver);
  bytes_bar_ = display_.add(Style::Bytes);
  count_bar_ = display_.add(Style::Count);
  handles_.push_back(std::make_shared<progress_handle::ProgressPrinterHandle>(json));
}

void TransferManager::add_progress_handle(std::shared_ptr<ProgressHandle> handle) {
  handles_.push_back(std::move(handle));
}

progress_render::MultiBar::Id TransferManager::get_or_insert_wpb(std::uint32_t worker) {
  auto [bar, inserted] = worker_bars_.try_emplace(worker);
  if (inserted) {
    bar->second = display_.insert_top(Style::Spinner);
    display_.set_message(bar->second, fmt::format("[{:<6}] {:<58}", "Idle", "<Idle worker>"));
  }
  return bar->second;
}

void TransferManager::remove_wpb(std::uint32_t worker) {
  if (auto bar = worker_bars_.find(worker); bar != worker_bars_.end()) {
    display_.remove(bar->second);
    worker_bars_.erase(bar);
  }
}

void TransferManager::set_wpb_message(std::uint32_t worker, const DataEvent& event, std::string name) {
  const auto bar = get_or_insert_wpb(worker);
  // Padded by characters, so that a name of many-byte letters fills its column like any other.
  const std::size_t chars = progress_render::char_count(name);
  display_.set_message(bar, fmt::format("[{:<6}] {}{}", event, name,
                                        std::string(chars < kNameColumns ? kNameColumns - chars : 0, ' ')));
  worker_messages_[worker] = {std::move(name), std::string(event.text())};
}

std::string TransferManager::current_name(std::uint32_t worker) const {
  const auto message = worker_messages_.find(worker);
  return message == worker_messages_.end() ? "unknown" : message->second.first;
}

void TransferManager::record_failure(std::uint32_t worker, std::string_view message) {
  // The failure of a store may quote its address, password and all, and a name may hold one too: the
  // line and the record show what the run's failure texts show, the name of a JSON record (which is
  // not cut) as the summary's. A name that is not UTF-8 (a store's object may have any bytes) shows
  // its foreign bytes \xNN, as the walk's notes show them, in the line and the record alike.
  std::string shown = failure_text(message);
  const auto item = items_.find(worker);
  if (errors_.size() < kMaxRecordedErrors) {
    if (item != items_.end() && item->second.failed) item->second.later_failures.push_back(errors_.size());
    std::string line =
        fmt::format("{}: {}", item == items_.end() ? "unknown" : failure_text(item->second.label), shown);
    errors_.push_back({std::move(shown), std::move(line)});
  }
  // A failure ends the item, unless it goes on: an archive reports each entry it refuses, then
  // its end.
  if (item != items_.end()) item->second.failed = true;
}

void TransferManager::end_item(std::uint32_t worker, bool done) {
  const auto item = items_.find(worker);
  if (item == items_.end()) return;
  if (!done)
    for (const std::size_t at : item->second.later_failures)
      errors_[at].line = fmt::format("unknown: {}", errors_[at].error);
  items_.erase(item);
}

void TransferManager::worker_finish(std::uint32_t worker) {
  if (worker >= finished_.size())
    utils::fatal(fmt::format("worker {} is not one of this transfer's", worker));
  finished_[worker] = true;
  if (auto bar = worker_bars_.find(worker); bar != worker_bars_.end()) display_.abandon(bar->second);
  if (std::ranges::all_of(finished_, [](bool done) { return done; })) {
    display_.abandon(bytes_bar_);
    display_.abandon(count_bar_);
    display_.finish();
    receiver_.close();
  }
}

void TransferManager::handle_event(std::uint32_t worker, const DataEvent& event) {
  using E = DataEvent;
  // What the worker's line shows.
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, E::New>) {
          display_.inc_length(count_bar_, 1);
        } else if constexpr (std::is_same_v<K, E::Ready> || std::is_same_v<K, E::HashBytes>) {
          std::string shown = json_ ? kind.label : display_name(kind.label);
          if constexpr (std::is_same_v<K, E::Ready>) {
            end_item(worker, false);
            items_[worker] = Item{.label = shown};
          }
          display_.reset(get_or_insert_wpb(worker));
          set_wpb_message(worker, event, std::move(shown));
        } else if constexpr (std::is_same_v<K, E::Finish>) {
          end_item(worker, false);
          worker_finish(worker);
        } else {
          set_wpb_message(worker, event, current_name(worker));
        }
      },
      event.kind);

  // What it counts.
  const auto counted = [&](std::uint32_t& counter) {
    worker_messages_.erase(worker);
    ++counter;
    display_.inc(count_bar_, 1);
  };
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, E::HashBytes>) {
          display_.inc(get_or_insert_wpb(worker), kind.bytes);
        } else if constexpr (std::is_same_v<K, E::Upload> || std::is_same_v<K, E::Download>) {
          if (kind.bytes == 0) {
            display_.reset(get_or_insert_wpb(worker));
          } else {
            display_.inc(bytes_bar_, kind.bytes);
            display_.inc(get_or_insert_wpb(worker), kind.bytes);
          }
        } else if constexpr (std::is_same_v<K, E::Skip>) {
          remove_wpb(worker);
          end_item(worker, false);
          counted(skipped_);
        } else if constexpr (std::is_same_v<K, E::Done>) {
          end_item(worker, true);
          counted(transferred_);
        } else if constexpr (std::is_same_v<K, E::Deleted>) {
          end_item(worker, false);
          counted(deleted_);
        } else if constexpr (std::is_same_v<K, E::Error>) {
          record_failure(worker, kind.message);
          counted(failed_);
        }
      },
      event.kind);
}

v1::DataSyncProgress TransferManager::to_progress_state() const {
  v1::DataSyncProgress progress;
  progress.completed = transferred_;
  progress.deleted = deleted_;
  progress.failed = failed_;
  progress.skipped = skipped_;
  progress.processed = display_.position(count_bar_);
  progress.total = display_.length(count_bar_);
  progress.transferred_bytes = display_.position(bytes_bar_);
  progress.direction = static_cast<v1::data_sync_direction::DataSyncDirection>(direction_);
  if (!errors_.empty()) progress.reason = zembu_common::utils::util::map_error_to_info(errors_.front().error);
  for (const RecordedError& error : errors_) progress.errors.push_back(error.line);
  return progress;
}

void TransferManager::notify_all_progress_handle(bool final) {
  for (const auto& handle : handles_) handle->handle(to_progress_state(), final);
}

void TransferManager::handle_progress() {
  // The first record goes out at once. A tick never comes twice in a row: a flood of events
  // cannot hold the records back, nor slow handles the events.
  auto next_tick = now_();
  bool ticked = false;
  for (;;) {
    const auto now = now_();
    if (!ticked && now >= next_tick) {
      notify_all_progress_handle(false);
      while (next_tick <= now) next_tick += kNotifyPeriod;  // ticks missed are not made up
      ticked = true;
      continue;
    }
    ticked = false;
    const auto wait = std::max(next_tick - now, progress_render::Clock::duration::zero());
    auto item = receiver_.recv_until(progress_render::Clock::now() + wait);
    if (!item) continue;  // time for a tick
    if (!*item) break;
    handle_event((*item)->first, (*item)->second);
    // Sixteen workers send several events per object: waking for each one cost a thread switch per
    // event, a large part of a run of small files. Let them gather for a moment instead; no display
    // can tell, and the end of a run comes at most this much later.
    if (!receiver_.holds_items()) std::this_thread::sleep_for(kGatherEvents);
  }
  notify_all_progress_handle(true);
}

}  // namespace progress
}  // namespace zembu::transfer
