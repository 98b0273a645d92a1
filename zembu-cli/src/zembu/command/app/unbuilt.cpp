// Handlers still being written: each fails rather than doing nothing.
#include <zembu/command/app/app.hpp>

namespace zembu::command::app {
namespace {
dispatch::Result unbuilt() {
  return std::unexpected(utils::error::Error::custom("This app command is not available in this build"));
}
}  // namespace

dispatch::Result run(const opts::app::AppList&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppDelete&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppLogs&, dispatch::Env&, const Client&) {
  return unbuilt();
}

}  // namespace zembu::command::app
