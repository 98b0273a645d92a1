// `zembu app delete`: the apps named, or those a label selector finds, one after the other; an app
// that is not stopped is deleted only once the user agrees, unless --force.
#include <string>
#include <string_view>
#include <utility>
#include <zembu/command/app/app.hpp>
#include <zembu/command/delete_all.hpp>
#include <zembu_common/ai/app.hpp>

namespace zembu::command::app {
namespace {

namespace api = zembu_common::ai::dez;
constexpr std::string_view kKind = "app";

Deleted delete_app(const Client& client, const std::string& id, bool force) {
  return delete_checked(
      kKind, id, force, [&](const std::string& app) { return api::app_get(client, app); },
      // An app read without a status may well be running: it is asked about like one.
      [](const zembu_grpc::ai::v1::App& app) -> std::expected<bool, utils::error::Error> {
        return app.status && app.status->is_stopped();
      },
      // The platform's own force flag goes with every deletion: --force only skips the question.
      [&](const std::string& app) { return api::app_delete(client, app, true); });
}

}  // namespace

dispatch::Result run(const opts::app::AppDelete& o, dispatch::Env&, const Client& client) {
  auto ids = ids_to_delete(o.id, o.label_selector, [&](std::string label_selector) {
    return api::app_list(client, {.page = kLabelLookupPage, .label_selector = std::move(label_selector)});
  });
  if (!ids) return std::unexpected(std::move(ids.error()));
  return delete_all(kKind, *ids, [&](const std::string& id) { return delete_app(client, id, o.force); });
}

}  // namespace zembu::command::app
