// `zembu job exec`: a command run inside the job's container with this terminal attached. With
// --tty the terminal is raw for the session and its size follows the local window.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <zembu/command/job/job.hpp>
#include <zembu_common/ai/exec.hpp>
#include <zembu_common/ai/ws/writer.hpp>
#include <zembu_common/utils/task.hpp>
#include <zembu_common/utils/terminal.hpp>

namespace zembu::command::job {

dispatch::Result run(const opts::job::JobExec& o, dispatch::Env&, const Client& client) {
  namespace terminal = zembu_common::utils::terminal;
  using utils::error::Error;
  if (o.command.empty()) return std::unexpected(Error::custom("Command is empty"));

  // One size waits at most: the watcher holds back while the connection has not sent the last one.
  auto [sizes, resizes] = zembu_common::utils::task::channel<terminal::TerminalSize>(1);
  std::optional<terminal::RawMode> raw;
  std::optional<terminal::SizeWatcher> watcher;
  if (o.tty) {
    auto enabled = terminal::RawMode::enable(STDIN_FILENO);
    if (!enabled) return std::unexpected(Error::custom(enabled.error().message()));
    raw.emplace(std::move(*enabled));
    watcher.emplace(STDIN_FILENO, std::move(sizes));
  }

  std::fflush(stdout);  // the remote output goes straight to the descriptors
  zembu_common::ai::ws::FdWriter out(STDOUT_FILENO);
  zembu_common::ai::ws::FdWriter err(STDERR_FILENO);
  auto session = zembu_common::ai::exec::job_exec(
      client, o.id, o.command, {.stdin_fd = STDIN_FILENO, .stdout_writer = out, .stderr_writer = err},
      o.interactive, o.tty, std::move(resizes));
  watcher.reset();  // the watch ends with the session
  if (raw)
    if (auto restored = raw->restore(); !restored)
      return std::unexpected(Error::custom(restored.error().message()));
  if (!session) return std::unexpected(Error(std::move(session.error())));

  // The remote command has ended and the terminal is back as it was: the program ends here, with
  // success, whatever the remote command's own status.
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace zembu::command::job
