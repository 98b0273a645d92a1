// `zembu job logs`: the job's log copied to standard output once, or followed until the platform
// ends it.
#include <unistd.h>

#include <cstdio>
#include <zembu/command/job/job.hpp>
#include <zembu_common/ai/logs.hpp>
#include <zembu_common/ai/ws/writer.hpp>

namespace zembu::command::job {

dispatch::Result run(const opts::job::JobLogs& o, dispatch::Env&, const Client& client) {
  namespace logs = zembu_common::ai::logs;
  const logs::LogQuery query{
      .from = o.from, .no_timestamp = o.no_timestamp, .tail = o.tail, .since = o.since};
  // The log goes straight to the descriptor: what stdio still holds is written first.
  std::fflush(stdout);
  zembu_common::ai::ws::FdWriter out(STDOUT_FILENO);
  auto copied = o.follow ? logs::job_logs_websocket(client, o.id, query, out)
                         : logs::job_logs(client, o.id, query, out);
  if (!copied) return std::unexpected(utils::error::Error(std::move(copied.error())));
  if (auto flushed = out.flush(); !flushed) return std::unexpected(utils::error::Error(flushed.error()));
  return {};
}

}  // namespace zembu::command::job
