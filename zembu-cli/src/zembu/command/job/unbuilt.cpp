// Handlers still being written: each fails rather than doing nothing.
#include <zembu/command/job/job.hpp>

namespace zembu::command::job {
namespace {
// The one error all handlers below return. Being a failed Result, it reaches the dispatcher as an
// error, where an empty Result would pass for a command that had done its work.
dispatch::Result unbuilt() {
  return std::unexpected(utils::error::Error::custom("This job command is not available in this build"));
}
}  // namespace

dispatch::Result run(const opts::job::JobList&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::job::JobDelete&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::job::JobExec&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::job::JobLogs&, dispatch::Env&, const Client&) {
  return unbuilt();
}

}  // namespace zembu::command::job
