/*
 * Carries out the operations on app deployments by describing each one twice, as a message for the
 * gRPC app service and as a REST route, and giving both descriptions to the helpers of remote.hpp
 * together with a row of log texts. Those helpers do the sending and reading, so a function here
 * mostly decides what goes into the message, the path, the query and the body. Nothing is kept
 * between calls. The two descriptions must be changed together, since either may end up carrying
 * the operation. app_update departs from the pattern with a REST route alone, and app_update_image
 * supplies functions instead of a route.
 */
#include <zembu_common/ai/app.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using S = v1::AppService;
using error::Error;

constexpr std::string_view kClientMissing = "Error getting app gRPC client : ";
// Rows with this last field have a success text that ends without " : ", because no reply is shown
// after it.
constexpr auto kBare = ResultDetail::none;

// Reading one app names itself in its own texts; the other operations share the client text. Only
// a read, a listing and a synchronisation show their reply in the success event.
constexpr Events kGet{"Error getting app_get gRPC client : ", "gRPC result for app_get information : ",
                      "Error app_get information through gRPC : ", "Get App using REST API"};
constexpr Events kList{kClientMissing, "gRPC result for app_list : ", "Error app_list through gRPC : ",
                       "app_list using REST API"};
constexpr Events kDataSync{kClientMissing, "gRPC result for app_data_sync : ",
                           "Error app_data_sync through gRPC : ", "app_data_sync using REST API"};
constexpr Events kStop{kClientMissing, "gRPC result for app_stop",
                       "Error app_stop through gRPC : ", "app_stop using REST API", kBare};
constexpr Events kStart{kClientMissing, "gRPC result for app_start",
                        "Error app_start through gRPC : ", "app_start using REST API", kBare};
constexpr Events kDelete{kClientMissing, "gRPC result for app_delete",
                         "Error app_delete through gRPC : ", "app_delete using REST API", kBare};
constexpr Events kCreate{kClientMissing, "gRPC result for app_create",
                         "Error app_create through gRPC : ", "app_create using REST API", kBare};
constexpr Events kLabel{kClientMissing, "gRPC result for app_set_label",
                        "Error app_set_label through gRPC : ", "app_set_label using REST API", kBare};
constexpr Events kScale{kClientMissing, "gRPC result for app_scale",
                        "Error app_scale through gRPC : ", "app_scale using REST API", kBare};
constexpr Events kImage{kClientMissing, "gRPC result for app_update_image",
                        "Error app_update_image through gRPC : ", "app_update_image using REST API", kBare};

}  // namespace

std::expected<v1::App, Error> app_get(const DezClient& c, std::string_view id) {
  // The message takes its own copy of the id while the route works from the caller's view, so `id`
  // must stay valid until the call returns. A route without a method is a GET.
  return remote<S::AppGet>(c, kGet, {.id = std::string(id)}, {.segments = {"app", id}});
}

std::expected<model::utils::Page<v1::App>, Error> app_list(const DezClient& c, AppListQuery q) {
  v1::AppGetAllRequest request;
  // Fills the gRPC request and gives back the REST query from the same arguments, so it has to run
  // before either is used. `q` is moved from here and must not be read afterwards.
  auto query = fill_list_request<v1::app_state::AppState>(request, std::move(q));
  return remote_page<S::AppGetAll>(c, kList, request, {.segments = {"app"}, .query = std::move(query)});
}

utils::paging::PagedStream<v1::App, Error> app_list_all(DezClient client, AppListQuery query) {
  // Clears whatever page the caller set, so that the listing does not start in the middle. Client
  // and query are then moved into the stream, which reads its pages through app_list.
  query.page = {};
  return list_all_pages(std::move(client), std::move(query), app_list);
}

std::expected<v1::App, Error> app_update(const DezClient& c, const v1::AppUpdateIdAndSpec& update) {
  // The id goes into the path, while the body is made from the whole update and not from its
  // `app_update` alone.
  return rest_json<v1::App>(c, {.method = "PUT", .segments = {"app", update.id}, .body = json_body(update)});
}

std::expected<v1::DataSync, Error> app_data_sync(const DezClient& c, std::string_view id,
                                                 const v1::data_sync_direction::DataSyncDirection& direction,
                                                 std::optional<std::string> volume) {
  // Only the gRPC road marks the synchronisation manual; the app is named by the request or path.
  v1::DataSyncSpec spec{.direction = direction, .volume = std::move(volume)};
  // The REST body must be made at this point: after the next line it would carry the manual mark
  // too, and after the call's arguments are built `spec` has been moved from.
  auto body = json_body(spec);
  spec.manual = true;
  return remote<S::AppDataSync>(
      c, kDataSync, {.app_id = std::string(id), .spec = std::move(spec)},
      {.method = "POST", .segments = {"app", id, "datasync"}, .body = std::move(body)});
}

std::expected<void, Error> app_stop(const DezClient& c, std::string_view id) {
  // A stop has no result to read, hence remote_done, which reports success or an error alone. The
  // REST road says everything in the path, with no body.
  return remote_done<S::AppStop>(c, kStop, {.id = std::string(id)},
                                 {.method = "PUT", .segments = {"app", id, "stop"}});
}

std::expected<void, Error> app_start(const DezClient& c, std::string_view id) {
  return remote_done<S::AppStart>(c, kStart, {.id = std::string(id)},
                                  {.method = "PUT", .segments = {"app", id, "start"}});
}

std::expected<void, Error> app_delete(const DezClient& c, std::string_view id, bool force) {
  // Without `force` the REST query stays empty instead of saying force=false; the gRPC message
  // carries the flag in both cases.
  std::vector<QueryPair> query;
  if (force) query.emplace_back("force", "true");
  return remote_done<S::AppDelete>(c, kDelete, {.id = std::string(id), .force = force},
                                   {.method = "DELETE", .segments = {"app", id}, .query = std::move(query)});
}

std::expected<v1::App, Error> app_run(const DezClient& c, const v1::AppSpec& spec) {
  // The gRPC message wraps the spec in a field, whereas the REST body is the bare spec.
  return remote<S::AppCreate>(c, kCreate, {.spec = spec},
                              {.method = "POST", .segments = {"app"}, .body = json_body(spec)});
}

std::expected<void, Error> app_set_label(const DezClient& c, std::string_view id,
                                         const v1::LabelUpdate& update) {
  // The gRPC message spreads the update over its own fields; REST sends it as one body and names
  // the app in the path. An absent value is passed on as absent, which is what asks for the
  // label's removal, so it must not be turned into an empty text.
  return remote_done<S::AppUpdateLabel>(
      c, kLabel, {.id = std::string(id), .name = update.name, .value = update.value},
      {.method = "PUT", .segments = {"app", id, "label"}, .body = json_body(update)});
}

std::expected<void, Error> app_scale(const DezClient& c, std::string_view id,
                                     const v1::ScalingStrategy& strategy) {
  // As with the label, the app is named in the message on one road and in the path on the other;
  // the strategy itself is the same on both.
  return remote_done<S::AppUpdateScalingStrategy>(
      c, kScale, {.id = std::string(id), .spec = strategy},
      {.method = "PUT", .segments = {"app", id, "scalingstrategy"}, .body = json_body(strategy)});
}

std::expected<std::string, Error> app_update_image(const DezClient& c, std::string_view id,
                                                   const v1::AppUpdateImageSpec& image) {
  // The route is built and its segments checked before anything is sent, so an id that cannot
  // stand in a path fails on both roads alike. It also has to outlive the remote call, because the
  // REST function below captures it by reference.
  const RestRoute route{.method = "PUT", .segments = {"app", id, "image"}, .body = json_body(image)};
  if (auto checked = check_segments(route.segments); !checked)
    return std::unexpected(std::move(checked.error()));
  // The roads answer differently: the platform's message over gRPC, the body as it came over REST.
  return remote<S::AppUpdateImage>(
      c, kImage, {.id = std::string(id), .spec = image},
      [](v1::AppUpdateImageResponse&& reply) -> std::expected<std::string, Error> {
        // Takes the message out of the reply, which is given up to this function, so both roads
        // end in a plain string.
        return std::move(reply.message);
      },
      [&] { return rest_text(c, route); });
}

}  // namespace zembu_common::ai::dez
