// `zembu app logs` (also `log`): one replica's log copied to standard output as it arrives, or
// followed live until the platform ends it.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <zembu/command/app/app.hpp>
#include <zembu/utils/datetime.hpp>
#include <zembu_common/ai/logs.hpp>
#include <zembu_common/ai/ws/writer.hpp>

namespace zembu::command::app {
namespace {

namespace logs = zembu_common::ai::logs;
using zembu_common::ai::error::Error;

/// Where the lines come from: as chosen; else the app itself when a replica is named; else the
/// platform's choice.
std::optional<std::string> origin(const opts::app::AppLogs& o, const std::string& replica) {
  if (o.from) return *o.from == opts::app::AppLogsFrom::Qel ? "qel" : "app";
  if (!replica.empty()) return "app";
  return std::nullopt;
}

/// Whether the copy ended because standard output's reader went away (`zembu app logs X | head`):
/// what that reader wanted, it had.
bool reader_gone(const Error& error) {
  const auto* io = std::get_if<Error::StdIoError>(&error.kind);
  return io && io->error.code == std::errc::broken_pipe;
}

}  // namespace

dispatch::Result run(const opts::app::AppLogs& o, dispatch::Env&, const Client& client) {
  logs::LogQuery query{.no_timestamp = o.no_timestamp, .tail = o.tail};
  if (o.since) {
    // Sent in one form whatever the form given, before any request.
    auto since = utils::datetime::timestamp_or_iso_to_datetime(*o.since);
    if (!since) return std::unexpected(std::move(since.error()));
    query.since = zembu_grpc::time::format_rfc3339_offset(*since);
  }
  const std::string replica = o.replica.value_or("");
  query.from = origin(o, replica);

  // The log goes straight to the descriptor: what stdio still holds is written first.
  std::fflush(stdout);
  zembu_common::ai::ws::FdWriter out(STDOUT_FILENO);
  auto copied = o.follow ? logs::app_logs_websocket(client, o.id, replica, query, out)
                         : logs::app_logs(client, o.id, replica, query, out);
  if (!copied && !reader_gone(copied.error()))
    return std::unexpected(utils::error::Error(std::move(copied.error())));
  (void)out.flush();
  return {};
}

}  // namespace zembu::command::app
