#include <fmt/format.h>

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/data/http_body.hpp>

namespace zembu_common::data::http_body {

namespace http = utils::http_client;

http::BodySource source_of(api::BodyReader& reader, std::uint64_t length, std::optional<error::Error>& failure) {
  return {.length = length,
          .read = [&reader, &failure, length, sent = std::uint64_t{0}](
                      std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
            auto read = reader.read(buffer);
            if (read && (*read > 0 || sent == length)) {
              sent += *read;
              return *read;
            }
            // A source that ends early (a file that shrank while it was sent) is the source's
            // failure too, not the network's: a fresh attempt would not fix it.
            failure = read ? error::Error::Io{fmt::format("the body ended after {} of {} bytes", sent, length)}
                           : std::move(read.error());
            std::string text = failure->text();
            return std::unexpected(std::move(text));
          }};
}

namespace {
/// How much of a failed answer's body an error keeps.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
/// The transport hands over what one read of the connection brought in pieces of this size, the
/// last one shorter.
constexpr std::size_t kTransportPiece = 16 * 1024;
/// The most a download gathers before handing it over. Handing each piece to the reader on its own
/// cost a thread switch and a write per piece, a quarter of a large download's CPU time.
constexpr std::size_t kChunkBytes = 256 * 1024;

bool is_success(std::uint16_t status) { return status / 100 == 2; }
}  // namespace

std::expected<OpenedDownload, http::Failure> open_download(std::shared_ptr<const http::HttpClient> http,
                                                           http::Request request) {
  using Head = std::expected<http::Response, http::Failure>;
  std::promise<Head> head_promise;
  auto head_future = head_promise.get_future();

  auto body = utils::paging::spawn_stream<std::string, error::Error>(
      [http = std::move(http), request = std::move(request), promise = std::move(head_promise)](
          utils::task::Sender<std::expected<std::string, error::Error>>& sender) mutable {
        bool answered = false;
        http::Response failed;  // the head and body of an answer that is not a success
        std::string pending;    // pieces of the body not yet handed over
        // The head of a success goes to the reader with the first chunk of its body, or at its
        // end: the reader then wakes once for both, and a small object costs one thread switch.
        std::optional<http::Response> head_held;
        const auto hand_over = [&] {
          return pending.empty() || sender.send(std::exchange(pending, std::string()));
        };
        const auto give_head = [&] {
          if (head_held) promise.set_value(*std::exchange(head_held, std::nullopt));
        };
        const http::BodySink sink{
            .head =
                [&](const http::Response& head) {
                  if (!is_success(head.status)) {
                    failed = head;
                    return true;
                  }
                  answered = true;
                  head_held = head;
                  return true;
                },
            .chunk =
                [&](std::string_view chunk) {
                  if (answered) {
                    // Room for a whole chunk once a second piece comes: a small object takes
                    // no more than its size.
                    if (!pending.empty() && pending.capacity() < kChunkBytes) pending.reserve(kChunkBytes);
                    pending.append(chunk);
                    // What has come is handed over once a read of the connection ends (a short
                    // piece), so that a body arriving slowly reaches the reader as it comes; a read
                    // ending on a whole piece goes with the next one, or with the end.
                    if (chunk.size() >= kTransportPiece && pending.size() < kChunkBytes) return true;
                    const bool sent = hand_over();
                    give_head();
                    return sent;
                  }
                  if (failed.body.size() < kErrorBodyLimit)
                    failed.body.append(chunk.substr(0, kErrorBodyLimit - failed.body.size()));
                  return true;
                },
        };
        auto result = http->stream(request, sink);
        if (answered) {
          const bool sent = hand_over();
          if (sent && result && result->body_error)
            sender.send(std::unexpected(error::Error::ReadBodyError{*result->body_error}));
          // The stream ends before the head goes out: a reader woken by the head finds the whole
          // of a small body and its end, and need not wait again.
          { const auto ending = std::move(sender); }
          give_head();
          return;
        }
        if (!result) {
          promise.set_value(std::unexpected(std::move(result.error())));
          return;
        }
        // Not a success: the head and whatever body arrived, however it ended.
        failed.status = result->status;
        failed.url = result->url;
        failed.headers = result->headers;
        promise.set_value(std::move(failed));
      },
      // A few chunks ahead of the reader, so that a slow reader holds back the transfer early.
      4);
  auto head = head_future.get();
  if (!head) return std::unexpected(std::move(head.error()));
  return OpenedDownload{std::move(*head), std::move(body)};
}

}  // namespace zembu_common::data::http_body
