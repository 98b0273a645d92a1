// The program's entry: parse the command line, set up logging and colour, check for a newer release
// when that is due, run the chosen command and end through the exit path. Commands are blocking
// functions on the main thread; the few that work in parallel start their own threads
// (zembu_common::utils::task), so no thread is started before a command needs one and a run that
// ends in the parser costs nothing more.
#include <unistd.h>

#include <cstdio>
#include <zembu/command/upgrade.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/exit.hpp>
#include <zembu/logging.hpp>
#include <zembu/opts/opts.hpp>
#include <zembu/utils/error.hpp>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_common/utils/environment_files.hpp>
#include <zembu_common/utils/openssl_config.hpp>
#include <zembu_common/utils/platform.hpp>

int main(int argc, char** argv) {
  zembu_common::utils::platform::keep_freed_memory();
  zembu::opts::Cli cli;
  // Help, version and refusals of the command line go to standard output; nothing is logged.
  if (auto parsed = cli.parse(argc, argv); !parsed) {
    std::fputs(parsed.error().text.c_str(), stdout);
    return parsed.error().code;
  }
  zembu::opts::Opts& opts = cli.opts();
  namespace printer = zembu::utils::ui::printer;
  const bool err_colour = printer::colour_for(STDERR_FILENO, opts.no_color);
  zembu::logging::init_log(opts.verbose, opts.json_log, err_colour);
  zembu::logging::logger.info("Command: " + cli.masked_command_line(argc, argv));
  printer::set_colours(printer::colour_for(STDOUT_FILENO, opts.no_color), err_colour);
  // OpenSSL reads its configuration by itself as the first request, digest or git operation starts
  // it, where nothing could bound the reading: judged here, before anything can.
  if (const auto& judged = zembu_common::utils::openssl::judge_configuration(); !judged)
    zembu::unwrap_or_exit(std::unexpected(zembu::utils::error::Error::custom(judged.error())));
  // So do the C library and libcurl with the files the environment names to them.
  if (const auto& judged = zembu_common::utils::environment_files::judge(); !judged)
    zembu::unwrap_or_exit(std::unexpected(zembu::utils::error::Error::custom(judged.error())));
  zembu::command::upgrade::check_before(opts.command);
  zembu::unwrap_or_exit(zembu::dispatch::execute_command(opts));
  return 0;
}
