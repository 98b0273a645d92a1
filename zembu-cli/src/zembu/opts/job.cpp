#include <CLI/App.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/job.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::job {

void add_job_commands(CLI::App&, JobShim&) {}

}  // namespace zembu::opts::job
