#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/data/http_body.hpp>

namespace zembu_common::data::http_body {

namespace http = utils::http_client;

http::BodySource source_of(api::BodyReader& reader, std::uint64_t length,
                           std::optional<error::Error>& failure) {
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
            failure = read
                          ? error::Error::Io{fmt::format("the body ended after {} of {} bytes", sent, length)}
                          : std::move(read.error());
            std::string text = failure->text();
            return std::unexpected(std::move(text));
          }};
}

namespace {
/// The most of a body handed over at once. Handing the transport's every piece (16 KiB) to the
/// reader on its own cost a write per piece, a quarter of a large download's CPU time.
constexpr std::size_t kChunkBytes = 256 * 1024;

bool is_success(std::uint16_t status) {
  return status / 100 == 2;
}
}  // namespace

std::expected<OpenedDownload, http::Failure> open_download(std::shared_ptr<const http::HttpClient> http,
                                                           http::Request request) {
  auto opened = http->open(request, kChunkBytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::unique_ptr<http::PulledBody> body = std::move(*opened);
  http::Response head = body->head();
  using Item = std::optional<download_response::ByteStream::Item>;
  if (!is_success(head.status)) {
    // The head and whatever body arrives up to the bound, however it ends, for the error to report.
    http::BoundedBody refusal(http::bound::kRefusal);
    for (;;) {
      auto piece = body->next();
      if (!piece || !*piece || !refusal.append(**piece)) break;
    }
    head.body = std::move(refusal).take_cut();
    return OpenedDownload{std::move(head),
                          download_response::ByteStream([]() -> Item { return std::nullopt; })};
  }
  // The transfer moves on as the reader asks for the next chunk, on the reader's own thread.
  // Its transfer handle goes back to the client as soon as the body has ended.
  download_response::ByteStream chunks(
      [body = std::shared_ptr<http::PulledBody>(std::move(body))]() mutable -> Item {
        if (!body) return std::nullopt;
        auto piece = body->next();
        if (piece && *piece) return std::move(**piece);
        body.reset();
        if (!piece) return std::unexpected(error::Error::ReadBodyError{std::move(piece.error())});
        return std::nullopt;
      });
  return OpenedDownload{std::move(head), std::move(chunks)};
}

}  // namespace zembu_common::data::http_body
