// The data stores whose credentials the context store keeps on this machine.
#include <fmt/format.h>

#include <utility>
#include <variant>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu::config {
namespace {

namespace dez = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;

/// The key of `alias` among the kept records: its SHA-1 in hexadecimal.
std::string record_key(std::string_view alias) {
  return zembu_common::utils::util::sha1(alias);
}

/// The credentials a kept record holds, or why they cannot open a store.
std::expected<std::optional<dez::DataCredentials>, zembu_common::ai::error::Error> credentials_of(
    const v1::DataStore& store) {
  if (!store.credentials) return std::nullopt;
  const std::string endpoint = store.endpoint.value_or("");
  if (const auto& s3 = store.credentials->s3) {
    auto made =
        dez::S3DataCredentials::make(endpoint, s3->access_key, s3->secret_key, s3->region, std::nullopt);
    if (!made) return std::unexpected(std::move(made.error()));
    return dez::DataCredentials{std::move(*made)};
  }
  if (const auto& git = store.credentials->git) {
    auto made = dez::GitDataCredentials::make(endpoint, git->basic_auth, git->ssh_keypair);
    if (!made) return std::unexpected(std::move(made.error()));
    auto credentials = dez::DataCredentials::from(std::move(*made));
    if (!credentials) return std::unexpected(std::move(credentials.error()));
    return std::move(*credentials);
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, Error> Context::update_datastore_locally(bool store_locally, std::string_view alias,
                                                             std::optional<v1::DataStore> data_store) {
  const zembu_common::config::ConfigName name = Config::get_config_name();
  const std::string key = record_key(alias);
  const std::map<std::string, v1::DataStore>* kept = nullptr;
  if (data_stores)
    if (auto found = data_stores->find(name.text()); found != data_stores->end()) kept = &found->second;
  const bool known = kept && kept->contains(key);
  if (!known && !(store_locally && data_store)) return {};

  // From here on the map is present, even when the last record of the configuration goes.
  auto& configs = data_stores ? *data_stores : data_stores.emplace();
  auto& records = configs[name.text()];
  std::string_view action = "Registered";
  if (data_store) {
    records.insert_or_assign(key, std::move(*data_store));
  } else {
    records.erase(key);
    action = "Removed";
  }
  if (records.empty()) configs.erase(name.text());

  if (auto saved = save(); !saved) return saved;
  auto out = utils::ui::printer::stdout_();
  if (!out.write(
          fmt::format("Datastore {} : {} credentials locally for config {}\n", alias, action, name.text())))
    utils::fatal("can't write on stdout");
  return {};
}

std::expected<std::optional<dez::DataCredentials>, std::string> Context::get_datastore_credentials_locally(
    std::string_view alias) const {
  if (!data_stores) return std::nullopt;
  const zembu_common::config::ConfigName name = Config::get_config_name();
  const auto config = data_stores->find(name.text());
  if (config == data_stores->end()) return std::nullopt;
  const auto record = config->second.find(record_key(alias));
  if (record == config->second.end()) return std::nullopt;
  auto credentials = credentials_of(record->second);
  if (!credentials) {
    using UrlError = zembu_common::ai::error::Error::UrlError;
    // A key file that cannot be written names the file only.
    if (!std::holds_alternative<UrlError>(credentials.error().kind))
      return std::unexpected(credentials.error().text());
    // The URL's error quotes the endpoint, which can carry a user's password: it is left out.
    return std::unexpected(fmt::format(
        "Datastore {} : the credentials kept locally for config {} cannot be used (their endpoint is not a "
        "valid URL); replace them with `zembu datastore update`",
        alias, name.text()));
  }
  return std::move(*credentials);
}

}  // namespace zembu::config
