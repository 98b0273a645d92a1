// Streams fed by a task of their own: one thread produces items (the pages of a listing, the chunks
// of a download) into a bounded channel that the caller reads as items arrive, so the producing
// runs ahead of the reading by at most the channel's capacity. The paging task of list commands
// asks the platform for page 1, 2, 3 ... and is one such producer; the data stores' listings,
// which page by marker, are another (data/api.hpp).
//
// The task is owned by the stream it feeds rather than detached: dropping the stream calls off the
// request the task is waiting on, makes its next send fail, so it stops producing, and then waits
// for it. No stream outlives the command that started it, and dropping one never waits for a
// slow request.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <zembu_common/model/utils.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::utils::paging {

/// How many items the paging task queues ahead of the reader.
inline constexpr std::size_t kPagingChannelCapacity = 128;

/// The page to ask for after `page`, or nothing once `page` is the last one (`page_count` 0 or 1
/// stops after page 1; the last page number that exists stops there too instead of wrapping).
constexpr std::optional<std::uint32_t> next_page(std::uint32_t page, std::uint32_t page_count) {
  if (page >= page_count || page == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return page + 1;
}

namespace detail {
template <class R>
struct page_result;
template <class T, class E>
struct page_result<std::expected<model::utils::Page<T>, E>> {
  using item = T;
  using error = E;
};
}  // namespace detail

/// A fetcher of one page: given a copy of the client and a page number, the page or an error.
template <class F, class Client>
concept PageFetcher =
    std::copy_constructible<Client> && std::invocable<F&, Client, std::uint32_t> && requires {
  typename detail::page_result<std::invoke_result_t<F&, Client, std::uint32_t>>::item;
};

/// The items of a stream as they arrive: each is a value, or the one error that ended the stream.
/// Dropping the stream stops the task that feeds it, abandoning its request in flight, and waits
/// for it. A task that ended in an exception stops the program rather than pass for a stream that
/// is complete.
template <class T, class E>
class PagedStream {
 public:
  using Item = std::expected<T, E>;

  PagedStream(utils::task::Receiver<Item> receiver, utils::task::JoinHandle<void> task, std::stop_source stop)
      : task_(std::move(task)), receiver_(std::move(receiver)), stop_(std::move(stop)) {}
  /// A stream whose items `pull` makes on the reader's thread as they are asked for, with no task
  /// and no channel; nothing from it ends the stream.
  explicit PagedStream(std::function<std::optional<Item>()> pull) : pull_(std::move(pull)) {}
  PagedStream(PagedStream&&) noexcept = default;
  ~PagedStream() { stop_.request_stop(); }
  // Assigning over a live stream would wait for its task before letting go of its reader.
  PagedStream& operator=(PagedStream&&) = delete;

  /// The next item, waiting for it; nothing once the listing is over.
  std::optional<Item> recv() {
    if (pull_) return pull_();
    auto item = receiver_.recv();
    // The channel also ends when the task dies: how it ended is known before the end is reported.
    if (!item) task_.wait();
    return item;
  }
  /// The same, so that the stream serves as an item source of the printer.
  std::optional<Item> operator()() { return recv(); }

 private:
  // Destroyed in reverse order: the receiver first, which makes the task's next send fail, then
  // the task is joined. The other way round, a task waiting for room in a full channel would
  // never end.
  utils::task::JoinHandle<void> task_;
  utils::task::Receiver<Item> receiver_;
  // Stopped first of all, by the destructor: the request in flight gives up at once.
  std::stop_source stop_;
  std::function<std::optional<Item>()> pull_;
};

/// A producer of a stream's items: called once with the sending end.
template <class P, class T, class E>
concept StreamProducer = requires(P& producer, utils::task::Sender<std::expected<T, E>> sender) {
  producer(sender);
};

/// Starts `producer(sender)` on a thread of its own and returns the stream of what it sends, at
/// once. The producer sends values and at most one error, which should be its last item; it should
/// return as soon as a send fails (the reader has gone). Requests it makes on its thread are
/// abandoned once the stream is dropped (StopScope). The stream ends when the producer returns.
template <class T, class E, StreamProducer<T, E> Producer>
PagedStream<T, E> spawn_stream(Producer producer, std::size_t capacity = kPagingChannelCapacity) {
  using Item = std::expected<T, E>;
  auto [sender, receiver] = utils::task::channel<Item>(capacity);
  std::stop_source stop;
  auto task = utils::task::spawn(
      [](Producer producer, utils::task::Sender<Item> sender, std::stop_token stop) {
        const utils::task::StopScope scope(stop);
        producer(sender);
      },
      std::move(producer), std::move(sender), stop.get_token());
  return PagedStream<T, E>(std::move(receiver), std::move(task), std::move(stop));
}

/// Starts the paging task over `client` and `fetcher` (both moved into it) and returns its stream
/// at once. The task fetches page 1, then each next page while the last page's `page_count` says
/// there is one, queues the records in page order, and ends after the first error, which it queues
/// as the last item; it also ends, quietly, as soon as the reader has gone.
template <class Client, PageFetcher<Client> Fetcher>
auto list_all_paginated(Client client, Fetcher fetcher) {
  using Result = detail::page_result<std::invoke_result_t<Fetcher&, Client, std::uint32_t>>;
  using T = typename Result::item;
  using E = typename Result::error;

  return spawn_stream<T, E>([client = std::move(client), fetcher = std::move(fetcher)](
                                utils::task::Sender<std::expected<T, E>>& sender) mutable {
    std::optional<std::uint32_t> page = 1;
    while (page && !sender.is_closed()) {
      auto result = fetcher(Client(client), *page);
      if (!result) {
        sender.send(std::unexpected(std::move(result.error())));
        return;
      }
      if (!sender.send_all(result->items)) return;
      page = next_page(*page, result->metadata.page_count);
    }
  });
}

}  // namespace zembu_common::utils::paging
