/*
 * Turns a LogQuery into query pairs and moves log bytes from the platform to the caller's
 * ByteWriter over one of two roads. The plain functions go through copy_log, a single GET whose
 * body is written piece by piece. The WebSocket functions go through logs_websocket, which opens a
 * connection, lets follow drain it, and loops with growing pauses when it breaks. A failing writer
 * ends either road at once as StdIoError, while a connection that breaks after opening is replaced
 * on the second road until the failure limit is reached.
 */
#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/dez_log.hpp>
#include <zembu_common/ai/logs.hpp>
#include <zembu_common/ai/ws/open.hpp>
#include <zembu_common/log/event.hpp>

namespace zembu_common::ai::logs {

using dez::DezClient;
using dez::logger;
using dez::QueryPair;
using error::Error;
using ws::ByteWriter;

namespace {

std::unexpected<Error> std_io(std::error_code code) {
  return std::unexpected<Error>(Error::StdIoError{error::OsError{code}});
}

/// `head`, then the optional pairs of `query` in the order every log request sends them, then `tail`.
std::vector<QueryPair> pairs(std::vector<QueryPair> head, const LogQuery& query,
                             std::vector<QueryPair> tail = {}) {
  if (query.from) head.emplace_back("from", *query.from);
  if (query.no_timestamp) head.emplace_back("no-timestamp", "true");
  // The optional is tested, not the number, so a tail of 0 is sent as tail=0 while an unset one
  // sends nothing.
  if (query.tail) head.emplace_back("tail", std::to_string(*query.tail));
  if (query.since) head.emplace_back("since", *query.since);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const QueryPair kFollow{"follow", "true"};

/// One GET of the log at `segments` on the REST base URL, each piece of its body written to `writer`
/// as it arrives.
std::expected<void, Error> copy_log(const DezClient& client, std::array<std::string_view, 3> segments,
                                    std::span<const QueryPair> query, ByteWriter& writer) {
  auto request = client.build_request("GET", segments, query, std::nullopt);
  if (!request) return std::unexpected(std::move(request.error()));
  // The callback can only answer true or false, so the writer's error code is kept here to be
  // reported once stream has returned.
  std::optional<std::error_code> write_failure;
  auto answer = std::move(*request).stream(*client.http_client, [&](std::string_view chunk) {
    auto written = ws::write_all(writer, chunk);
    if (!written) write_failure = written.error();
    return written.has_value();
  });
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Looked at before body_error, so a copy stopped by the writer is reported as the writer's
  // StdIoError and not as an unreadable response.
  if (write_failure) return std_io(*write_failure);
  // What arrived before the body broke off stays written, but a cut log is not a whole one.
  if (answer->response.body_error)
    return std::unexpected(Error::ReadResponseContent{error::HttpError{*answer->response.body_error}});
  return {};
}

/// Copies the messages of `socket` into `writer` until the stream ends (nothing) or a read fails
/// (its error); `delivered` tells whether log bytes came.
std::expected<std::optional<error::WebSocketError>, Error> follow(ws::WebSocket& socket, ByteWriter& writer,
                                                                  bool& delivered) {
  using Kind = ws::Message::Kind;
  for (;;) {
    auto message = socket.read();
    // A broken connection is returned as a value, since the caller may reconnect after it; the
    // unexpected side is left to writer failures, which end the whole run.
    if (!message) return std::move(message.error());
    if (!*message) return std::nullopt;
    switch ((*message)->kind) {
      case Kind::Text:
      case Kind::Binary:
        delivered = true;
        if (auto written = ws::write_all(writer, (*message)->data); !written) return std_io(written.error());
        if (auto flushed = writer.flush(); !flushed) return std_io(flushed.error());
        break;
      case Kind::Ping:
        logger.debug("received ping message");
        break;
      case Kind::Pong:
        logger.debug("received pong message");
        break;
      // A close message does not end the loop; the next read decides whether the stream is over or
      // has failed.
      case Kind::Close:
        logger.debug("received close message");
        break;
    }
  }
}

/// `query` without its "tail" pairs and with "tail" = "0" last, so a new connection sends no line
/// that was already written.
void ask_for_no_earlier_lines(std::vector<QueryPair>& query) {
  // Dropping every old pair first keeps exactly one tail however often this runs: tail=100,
  // follow=true becomes follow=true, tail=0, and stays so after the next break.
  std::erase_if(query, [](const QueryPair& pair) { return pair.first == "tail"; });
  query.emplace_back("tail", "0");
}

}  // namespace

std::expected<void, Error> job_logs(const DezClient& client, std::string_view id, const LogQuery& query,
                                    ByteWriter& writer) {
  return copy_log(client, {"job", id, "log"}, pairs({}, query), writer);
}

std::expected<void, Error> app_logs(const DezClient& client, std::string_view id, std::string_view replica,
                                    const LogQuery& query, ByteWriter& writer) {
  return copy_log(client, {"app", id, "log"}, pairs({{"replica", std::string(replica)}}, query), writer);
}

std::expected<void, Error> job_logs_websocket(const DezClient& client, std::string_view id,
                                              const LogQuery& query, ByteWriter& writer,
                                              const Reconnect& reconnect) {
  return logs_websocket(client, {"job", id, "log"}, pairs({}, query, {kFollow}), writer, reconnect);
}

std::expected<void, Error> app_logs_websocket(const DezClient& client, std::string_view id,
                                              std::string_view replica, const LogQuery& query,
                                              ByteWriter& writer, const Reconnect& reconnect) {
  return logs_websocket(client, {"app", id, "log"},
                        pairs({kFollow, {"replica", std::string(replica)}}, query), writer, reconnect);
}

std::expected<void, Error> logs_websocket(const DezClient& client, std::array<std::string_view, 3> segments,
                                          std::vector<QueryPair> query, ByteWriter& writer,
                                          const Reconnect& reconnect) {
  int failures = 0;  // reconnections in a row that brought no log bytes
  auto delay = reconnect.first_delay;
  for (bool reconnecting = false;; reconnecting = true) {
    auto socket = ws::open_websocket(client, segments, query, std::nullopt);
    // Only the first opening is fatal at once; a later one that fails counts towards the limit and
    // is tried again.
    if (!socket && !reconnecting) return std::unexpected(std::move(socket.error()));
    std::optional<Error> failure;
    bool delivered = false;
    if (socket) {
      auto outcome = follow(*socket, writer, delivered);
      if (!outcome) return std::unexpected(std::move(outcome.error()));
      if (!*outcome) return {};
      logger.debug(
          fmt::format("unhandled case, error {} : will retry connecting websocket", (*outcome)->debug()));
      failure.emplace(Error::WebSocket{std::move(**outcome)});
    } else {
      failure.emplace(std::move(socket.error()));
    }
    // With the defaults and no bytes arriving, the pauses are 1000, 2000, 4000, 8000, 16000 and
    // then 30000 ms, as 32000 is capped. The first connection is not counted, so the tenth empty
    // reconnection returns its error without another pause. A connection that delivered sets both
    // the count and the pause back.
    if (delivered) {
      failures = 0;
      delay = reconnect.first_delay;
    } else if (reconnecting && ++failures >= reconnect.max_failures) {
      return std::unexpected(std::move(*failure));
    }

    reconnect.sleep ? reconnect.sleep(delay) : std::this_thread::sleep_for(delay);
    delay = std::min(delay * 2, reconnect.max_delay);
    ask_for_no_earlier_lines(query);
  }
}

}  // namespace zembu_common::ai::logs
