/*
 * Runs the platform's data-store operations and fetches the temporary credentials of one store.
 * The add, get, list, remove and update functions each hand one gRPC request, one REST request and
 * a set of log texts to the shared helpers `remote` and `remote_done`. `data_authenticate` walks
 * the two roads itself, since for it a failed gRPC call ends the operation while a successful
 * reply that cannot be read leads on to REST. Both of its roads end in `read_credentials`, the
 * gRPC map being turned into JSON text first. No state is kept here between calls.
 */
#include <nlohmann/json.hpp>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/data_store.hpp>
#include <zembu_common/ai/remote.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
using S = v1::DataStoreService;
using error::Error;

constexpr std::string_view kClientMissing = "Error getting Datastore gRPC client : ";

// The data-store operations log nothing when gRPC succeeds: the success texts stay empty.
constexpr Events kAdd{
    kClientMissing, {}, "Error creating Datastore through gRPC : ", "Creating Datastore using REST API"};
constexpr Events kGet{
    kClientMissing, {}, "Error getting Datastore through gRPC : ", "Getting Datastore using REST API"};
constexpr Events kList{
    kClientMissing, {}, "Error listing Datastores through gRPC : ", "Listing Datastores using REST API"};
constexpr Events kRemove{
    kClientMissing, {}, "Error deleting Datastore through gRPC : ", "Deleting Datastores using REST API"};
constexpr Events kUpdate{
    kClientMissing, {}, "Error updating Datastore through gRPC : ", "Updating Datastores using REST API"};

// Logged when the gRPC call succeeded but its map reads as no kind of credentials; a failed call
// is returned to the caller instead.
constexpr std::string_view kAuthUnread = "Error getting Datastore authentication information through gRPC : ";
constexpr std::string_view kAuthRest = "Get Datastore authentication using REST API";

/// The credentials that `text` holds; what the reader said and the text, its secrets masked,
/// otherwise.
std::expected<DataCredentials, Error> read_credentials(std::string_view text) {
  auto credentials = DataCredentials::from_json(text);
  if (!credentials)
    return std::unexpected(
        Error::DeserializeWithContent{std::move(credentials.error()), utils::util::shown_body(text)});
  // The value is moved out and wrapped anew because the reader's result carries a `JsonError` and
  // this function's an `Error`.
  return std::move(*credentials);
}

/// The credential map of a gRPC reply as one compact JSON object, as the REST road sends it.
std::string credential_json(const std::map<std::string, std::string>& map) {
  // Texts that are not UTF-8 are replaced rather than thrown on; such credentials read as no kind.
  return nlohmann::json(map).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::expected<void, Error> data_store_add(const DezClient& c, v1::DataStore store,
                                          bool skip_connection_check) {
  // The REST body is made before `store` is moved into the gRPC request below; afterwards its
  // fields could be empty.
  auto body = json_body(store);
  return remote_done<S::DataStoreNew>(
      c, kAdd, {.data_store = std::move(store), .skip_data_store_connection_check = skip_connection_check},
      {.method = "POST",
       .segments = {"data"},
       .query = {{"skipDataStoreConnectionCheck", skip_connection_check ? "true" : "false"}},
       .body = std::move(body)});
}

std::expected<v1::DataStore, Error> data_store_get(const DezClient& c, std::string_view alias) {
  return remote<S::DataStoreGet>(c, kGet, {.alias = std::string(alias), .exclude_norvalis_internal = false},
                                 {.segments = {"data", alias}});
}

std::expected<std::vector<v1::DataStore>, Error> data_store_list(const DezClient& c) {
  using Stores = std::vector<v1::DataStore>;
  // The gRPC reply wraps the stores in a record, so the first function takes its `items` out; the
  // second reads the REST body directly as the list.
  return remote<S::DataStoreGetAll>(
      c, kList, {.exclude_norvalis_internal = false},
      [](v1::DataStoreList&& list) -> std::expected<Stores, Error> { return std::move(list.items); },
      [&] { return rest_json<Stores>(c, {.segments = {"data"}}); });
}

std::expected<void, Error> data_store_remove(const DezClient& c, std::string alias) {
  // `alias` is copied into the gRPC request, not moved, because the REST path names it too and the
  // arguments may be evaluated in either order.
  return remote_done<S::DataStoreDelete>(c, kRemove, {.alias = alias, .exclude_norvalis = true},
                                         {.method = "DELETE", .segments = {"data", alias}});
}

std::expected<void, Error> data_store_update(const DezClient& c, v1::DataStore store) {
  // Made before the move on the next line, as in `data_store_add`.
  auto body = json_body(store);
  return remote_done<S::DataStoreEdit>(c, kUpdate, {.data_store = std::move(store), .exclude_norvalis = true},
                                       {.method = "PATCH", .segments = {"data"}, .body = std::move(body)});
}

std::expected<DataCredentials, Error> data_authenticate(const DezClient& c, std::string_view alias) {
  const std::string_view segments[] = {"data", alias, "auth"};
  // Checked before either road, since the gRPC request builds no path: an alias of "" or ".." is
  // refused here and nothing is sent.
  if (auto checked = check_segments(segments); !checked) return std::unexpected(std::move(checked.error()));
  if (auto service = c.service_client<v1::DataStoreService>(); !service) {
    detail::log_event(kClientMissing, service.error().text());
  } else {
    auto reply =
        service->call<S::DataStoreGetAuth>({.alias = std::string(alias), .exclude_norvalis_internal = true});
    // Unlike the other operations, a failed call is final.
    if (!reply) return std::unexpected(Error(std::move(reply.error())));
    // The keys alone decide the kind: a map with just git_url, username and password lacks the url
    // of Swift and the s3_url of S3, so it reads as git over HTTP.
    auto credentials = read_credentials(credential_json(reply->auth_info));
    if (credentials) return credentials;
    detail::log_event(kAuthUnread, credentials.error().text());
  }
  detail::log_event(kAuthRest, {});
  auto request = c.build_request("GET", segments, {}, std::nullopt);
  if (!request) return std::unexpected(std::move(request.error()));
  auto response = std::move(*request).send(*c.http_client);
  // The status and the platform's message are in the sender's log lines only.
  if (!response)
    return std::unexpected(Error::Simple{"failed to get temporary auth token for " + std::string(alias)});
  // No road is left after this one, so a body that cannot be read is now the caller's error.
  return read_credentials(std::move(*response).body_text());
}

}  // namespace zembu_common::ai::dez
