// Handlers still being written: each fails rather than doing nothing.
#include <zembu/command/app/app.hpp>

namespace zembu::command::app {
namespace {
dispatch::Result unbuilt() {
  return std::unexpected(utils::error::Error::custom("This app command is not available in this build"));
}
}  // namespace

dispatch::Result run(const opts::app::AppRun&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppGet&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppList&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppStop&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppStart&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppDelete&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppDataSync&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppLogs&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppSetImage&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppUpdate&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppSetLabel&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppRemoveLabel&, dispatch::Env&, const Client&) {
  return unbuilt();
}
dispatch::Result run(const opts::app::AppScale&, dispatch::Env&, const Client&) {
  return unbuilt();
}

}  // namespace zembu::command::app
