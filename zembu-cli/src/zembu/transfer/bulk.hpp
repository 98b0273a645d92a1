// What the bulk data commands (deleting containers or objects, copying or moving objects) share:
// the pool of workers that take the items from one stream, the counts they keep, the question asked
// before a set of objects is touched, and the per-item lines.
//
// A set of objects is confirmed from the first 1000 names of its listing: they are read into a
// queue before the question, so the question can say how many objects (or "more than" 1000) are
// concerned; once the user agrees, a task moves the rest of the listing into the same queue while
// the workers empty it, so the listing runs only as far ahead of the workers as the queue holds.
//
// Per item, a success prints the item's name alone on standard output and a failure a yellow line
// "<Verb> error: <text>" on standard error (naming the item where the text does not); lines of
// different workers interleave.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/dispatch.hpp>
#include <zembu/opts/workers.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/utils/paging.hpp>

namespace zembu::transfer {

using opts::kDefaultWorkers;
using opts::kMaxWorkers;
using opts::pool_size;

using Error = utils::error::Error;
using dispatch::Result;
/// Object names to act on, with the errors met while listing them.
using NameStream = zembu_common::utils::paging::PagedStream<std::string, Error>;

/// How many names are read before the question, and what the queue holds afterwards.
inline constexpr std::size_t kConfirmationQueue = 1000;

/// Asks a yes-or-no question: true only when the user answers "Yes".
using Ask = std::function<std::expected<bool, Error>(std::string_view question)>;

/// The selection "No" / "Yes" ("No" first) on the terminal; a prompt that fails or is quit is the
/// prompt's error.
std::expected<bool, Error> ask_no_or_yes(std::string_view question);

/// The counts of one command, kept by its workers and read once they have ended.
struct Counters {
  /// Items done: deleted, or copied (and deleted, for a move).
  std::atomic<std::uint64_t> done = 0;
  /// Objects the store no longer had when asked to delete them.
  std::atomic<std::uint64_t> skipped = 0;
  std::atomic<std::uint64_t> failed = 0;
};

/// What every failure line and --json record of a transfer or a bulk command shows of `text` (an
/// item's name or a failure's text): the run's secrets masked as the log masks them, then every byte
/// that is not part of a UTF-8 character written "\xNN" (zembu_grpc::escape_invalid_utf8).
std::string failure_text(std::string_view text);

/// Counts one failed item and writes "<Verb> error: <text>" in yellow on standard error, the text
/// as failure_text shows it; `verb` is lower case ("delete", "copy", "move") and shown capitalised.
void report_failure(Counters& counters, std::string_view verb, std::string_view text);
/// The same for the item `name`: "<Verb> error: <name>: <text>", the name shown as failure_text
/// shows it, then its controls escaped as by print_name.
void report_failure(Counters& counters, std::string_view verb, std::string_view name, std::string_view text);

/// Writes `name` on its own line on standard output, each byte that is not part of a UTF-8
/// character written "\xNN" and each control character shown as an escape ("\n", "\x1b") as table
/// cells show it: no name can start a line or print like another.
void print_name(std::string_view name);

/// Writes a success line on standard output.
void print_success(std::string_view message);

/// The closing counts of a command: an empty line and "<done_label> N" on standard output, then,
/// when some failed, "Failed  N" as a failure line on standard error.
void print_counts(std::string_view done_label, std::uint64_t done, std::uint64_t failed);

/// Waits for every thread of `pool` in order, also after one has failed; what the first exception
/// that ended one says (its what(), or "unknown exception"), or nothing when none did.
std::optional<std::string> join_all(std::vector<zembu_common::utils::task::JoinHandle<void>>& pool);

/// Runs `work` on pool_size(workers) threads at once and waits for each in the
/// order started. A worker that ended in an exception is the error "Worker error: <what>" (the
/// others are still waited for, and go on to the end of their work).
Result run_workers(std::optional<std::uint32_t> workers, const std::function<void()>& work);

/// Hands every item of `stream` to exactly one of `workers` threads, which calls `handle` on it;
/// returns as run_workers once the stream has ended and every item was handled.
template <class T, class E, class Handle>
Result for_each_in_pool(std::optional<std::uint32_t> workers,
                        zembu_common::utils::paging::PagedStream<T, E>& stream, Handle handle) {
  std::mutex reading;
  return run_workers(workers, [&] {
    for (;;) {
      std::optional<std::expected<T, E>> item;
      {
        const std::lock_guard lock(reading);
        item = stream.recv();
      }
      if (!item) return;
      handle(std::move(*item));
    }
  });
}

/// The names the workers are to read, once confirmed. With `yes`, `listing` itself and nothing
/// asked. Otherwise the first 1000 names are queued (a listing error among them is counted and
/// reported with `verb`), then, when any name was queued, the question "Do you want to <verb>
/// <more than ><count> objects" is asked: on "Yes", the queue, which a task goes on filling from
/// the rest of the listing; on any other answer, nothing (and the listing is dropped). With no
/// name queued nothing is asked, and the queue comes back empty.
std::expected<std::optional<NameStream>, Error> confirmed_names(NameStream listing, bool yes,
                                                                std::string_view verb, Counters& counters,
                                                                const Ask& ask);

}  // namespace zembu::transfer
