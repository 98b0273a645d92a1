// The logs of training jobs and app deployments: copied once over REST as they stand, or followed
// live over a WebSocket that is opened again whenever the connection breaks. Log bytes reach the
// writer as they come, undecoded.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/ws/writer.hpp>

namespace zembu_common::ai::logs {

/// What part of a log is wanted; every member is optional.
struct LogQuery {
  std::optional<std::string> from;    ///< the source of the log
  bool no_timestamp = false;          ///< ask the server to leave timestamps out
  std::optional<std::uint32_t> tail;  ///< only the most recent lines
  std::optional<std::string> since;   ///< lower time bound
};

/// When followed logs open their connection again after it broke: after a pause that starts at
/// `first_delay` and doubles up to `max_delay`, starting over once log bytes arrive; after
/// `max_failures` attempts in a row that bring no bytes, the last error is returned.
struct Reconnect {
  std::chrono::milliseconds first_delay{1000};
  std::chrono::milliseconds max_delay{30000};
  int max_failures = 10;
  std::function<void(std::chrono::milliseconds)> sleep;  ///< empty: the calling thread sleeps
};

/// Copies the job's log as it stands into `writer`.
std::expected<void, error::Error> job_logs(const dez::DezClient& client, std::string_view id,
                                           const LogQuery& query, ws::ByteWriter& writer);
/// Copies the log of one replica of the app into `writer`.
std::expected<void, error::Error> app_logs(const dez::DezClient& client, std::string_view id,
                                           std::string_view replica, const LogQuery& query,
                                           ws::ByteWriter& writer);
/// Follows the job's log into `writer` until the server ends the stream.
std::expected<void, error::Error> job_logs_websocket(const dez::DezClient& client, std::string_view id,
                                                     const LogQuery& query, ws::ByteWriter& writer,
                                                     const Reconnect& reconnect = {});
/// Follows the log of one replica of the app into `writer` until the server ends the stream.
std::expected<void, error::Error> app_logs_websocket(const dez::DezClient& client, std::string_view id,
                                                     std::string_view replica, const LogQuery& query,
                                                     ws::ByteWriter& writer, const Reconnect& reconnect = {});

/// Follows the log on the WebSocket path `segments` with `query`, writing and flushing every
/// message; when the connection breaks it opens a new one asking for no earlier lines ("tail" 0,
/// last). Success when the server closes; StdIoError when the writer fails; the opening's error at
/// once when the first connection cannot be opened; the last error when reconnecting gives up.
std::expected<void, error::Error> logs_websocket(const dez::DezClient& client,
                                                 std::array<std::string_view, 3> segments,
                                                 std::vector<dez::QueryPair> query, ws::ByteWriter& writer,
                                                 const Reconnect& reconnect = {});

}  // namespace zembu_common::ai::logs
