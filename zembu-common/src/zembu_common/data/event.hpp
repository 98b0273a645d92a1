// What the tasks of a transfer tell its progress display, and the handle through which they tell it.
//
// Every task of a transfer (the listings, the merge, the decisions, each worker of the pool) holds a
// Worker: its id, a sender on the transfer's one event channel, and the log context that tags
// what it logs. Events carry no item: Skip, the byte counts, Done, Deleted and Error are about the
// item that the same worker id last announced with Ready or HashBytes.
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <zembu_common/log/data_task.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::data::event {

using log::DataLogContext;

/// One event about the item a worker is handling. Its display text is a tag of at most six
/// characters, padded by the caller's format (the progress display gives "{:<6}"); its debug form is
/// the variant's name with its payload (`HashBytes("a.bin", 8192)`).
struct DataEvent {
  /// One more item was listed; the expected item count grows by one.
  struct New {
    static constexpr std::string_view name = "New", tag = "New";
    bool operator==(const New&) const = default;
  };
  /// A worker starts on an item, shown by `label`.
  struct Ready {
    std::string label;
    static constexpr std::string_view name = "Ready", tag = "Ready";
    auto payload() const { return std::tie(label); }
    bool operator==(const Ready&) const = default;
  };
  /// `bytes` more of the local file of the item shown by `label` were digested.
  struct HashBytes {
    std::string label;
    std::uint64_t bytes = 0;
    static constexpr std::string_view name = "HashBytes", tag = "Hash";
    auto payload() const { return std::tie(label, bytes); }
    bool operator==(const HashBytes&) const = default;
  };
  struct Skip {
    static constexpr std::string_view name = "Skip", tag = "Skip";
    bool operator==(const Skip&) const = default;
  };
  /// `bytes` more of the item were sent; 0 starts its count again from zero.
  struct Upload {
    std::uint64_t bytes = 0;
    static constexpr std::string_view name = "Upload", tag = "Upload";
    auto payload() const { return std::tie(bytes); }
    bool operator==(const Upload&) const = default;
  };
  /// `bytes` more of the item were received; 0 starts its count again from zero.
  struct Download {
    std::uint64_t bytes = 0;
    static constexpr std::string_view name = "Download", tag = "Downld";
    auto payload() const { return std::tie(bytes); }
    bool operator==(const Download&) const = default;
  };
  struct Done {
    static constexpr std::string_view name = "Done", tag = "Done";
    bool operator==(const Done&) const = default;
  };
  struct Deleted {
    static constexpr std::string_view name = "Deleted", tag = "Delete";
    bool operator==(const Deleted&) const = default;
  };
  /// The item failed; `message` is the debug form of the command layer's error.
  struct Error {
    std::string message;
    static constexpr std::string_view name = "Error", tag = "Error";
    auto payload() const { return std::tie(message); }
    bool operator==(const Error&) const = default;
  };
  /// The worker has ended: nothing more comes from its id.
  struct Finish {
    static constexpr std::string_view name = "Finish", tag = "Finish";
    bool operator==(const Finish&) const = default;
  };

  using Kind = std::variant<New, Ready, HashBytes, Skip, Upload, Download, Done, Deleted, Error, Finish>;
  Kind kind;

  template <class K>
  requires std::constructible_from<Kind, K&&> DataEvent(K&& kind) : kind(std::forward<K>(kind)) {}

  /// The tag the progress display shows: "New", "Ready", "Hash", "Skip", "Upload", "Downld", "Done",
  /// "Delete", "Error" or "Finish".
  std::string_view text() const;
  /// The variant's name, with its payload in parentheses (texts quoted).
  std::string debug() const;
  bool operator==(const DataEvent&) const = default;
};

/// An event as it travels: the id of the worker that sent it, and the event.
using WorkerEvent = std::pair<std::uint32_t, DataEvent>;
/// The sending end of a transfer's event channel.
using EventSender = utils::task::Sender<WorkerEvent>;

/// A task's handle on its transfer. Copies share the channel (each is one more sender of it) and
/// keep the id and the log context.
class Worker {
 public:
  /// The context, when given, is stored naming this worker (its worker id replaced by `id`).
  Worker(std::uint32_t id, EventSender sender, std::optional<DataLogContext> context = std::nullopt);

  std::uint32_t id() const { return id_; }
  const EventSender& sender() const { return sender_; }
  const std::optional<DataLogContext>& log_context() const { return context_; }

  /// Queues (id, event) on the channel; once the receiving side has gone the event is dropped
  /// without a word, which is how late senders (a body still being read) learn nothing of it.
  void send_event(DataEvent event) const;

  /// Runs `task` on a new thread, inside the data-task span of this worker's context when it has
  /// one; the handle gives back the task's own result.
  template <class F>
  auto spawn_logged(F&& task) const {
    return utils::task::spawn([context = context_, task = std::forward<F>(task)]() mutable {
      return log::run_maybe_with_log(std::move(context), std::move(task));
    });
  }

 private:
  std::uint32_t id_;
  EventSender sender_;
  std::optional<DataLogContext> context_;
};

}  // namespace zembu_common::data::event

/// The tag, with the caller's width, fill and alignment.
template <>
struct fmt::formatter<zembu_common::data::event::DataEvent> : fmt::formatter<std::string_view> {
  auto format(const zembu_common::data::event::DataEvent& event, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(event.text(), ctx);
  }
};
