#include <CLI/App.hpp>
#include <zembu/opts/app.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::app {

void add_app_commands(CLI::App&, AppShim&) {}

}  // namespace zembu::opts::app
