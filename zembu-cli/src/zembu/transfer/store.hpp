// What every `data` and `bucket` command that reaches a data store runs on, and the opening of the
// store from its alias.
//
// Opening a store finds its credentials in this order: the ones kept on this machine for the alias
// under the current configuration (the platform is then not asked), else the temporary ones the
// platform hands out, else, unless the command forbids prompts, the git wizard:
//
//   DATA_STORE__GIT__URL, else "Is your datastore a Git one?" (y/n) and "Git Datastore URL"
//   http:// or https:// (lower case only): the URL must parse ("Bad HTTP URL format"); the user
//     from DATA_STORE__GIT__HTTP__BASIC_AUTH_USERNAME, else "Git Username"; the password from
//     DATA_STORE__GIT__HTTP__BASIC_AUTH_PASSWORD, else the hidden "Git Password"
//   anything else is SSH: DATA_STORE__GIT__SSH__PRIVATE_KEY names the key file, or, empty, selects
//     the SSH agent; unset, "Would you like to use your SSH agent (y) or specify a private key (n)?"
//     and then "Private ssh key location" (default ~/.ssh/id_ed25519)
//
// A variable counts only when it is set and valid UTF-8. The wizard keeps nothing: it asks again on
// the next command. Prompts are drawn on standard error; one that cannot be asked is a
// "Dialogue error". The context store's lock is held throughout by the caller (the dispatcher holds
// it for the whole run), across the platform request and every prompt; the configuration's lock is
// taken afterwards only to read the segment size.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/dispatch.hpp>
#include <zembu/opts/transfer.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::config {
class Context;
}

namespace zembu::transfer {

/// How every data-store request is retried: 5 times, 1 s apart (the delay does not grow).
inline constexpr zembu_common::ai::dez::RetryPolicy kRetryPolicy{
    .retries = 5, .delay = std::chrono::seconds(1), .delay_factor = 1.0};

/// The record the data and bucket handlers run on.
struct DataCommand {
  /// The authenticated platform client, which hands out a store's temporary credentials.
  zembu_common::ai::dez::DezClient client;
  /// Handed unchanged to every back end opened here; no option changes it.
  zembu_common::ai::dez::RetryPolicy retry_policy = kRetryPolicy;
  /// How many times -v was given; read by the transfers, not here.
  std::uint8_t verbosity = 0;

  /// The store `alias` opened with its credentials (data_credentials), the configuration's segment
  /// size and the retry policy; a git store keeps its clone in `working_directory`, when given.
  /// The credentials' errors; "Model Forge error: " when an SSH key cannot be put in its file; Data
  /// API errors from the back end (NotImplemented for a kind of store this build cannot open).
  std::expected<zembu_common::data::api::DynamicDataApi, utils::error::Error> create_data_api(
      const config::Context& context, std::string_view alias, bool disable_wizard,
      std::optional<std::filesystem::path> working_directory) const;

  /// The credentials of `alias`: kept ones, else the platform's, else the wizard's. With
  /// `disable_wizard` a platform failure is the result ("Model Forge error: "); otherwise it is
  /// logged as a warning, standard error gets "Warning : your credentials for datastore <alias> could
  /// not be retrieved in config." in yellow, and the wizard's answer or failure is the result.
  /// `context` is the store the caller holds locked.
  std::expected<zembu_common::ai::dez::DataCredentials, utils::error::Error> data_credentials(
      const config::Context& context, std::string_view alias, bool disable_wizard) const;
};

/// What runs on an opened store.
using StoreWork = std::function<dispatch::Result(const zembu_common::data::api::DynamicDataApi&)>;

/// The first of `items` as a local path (a git store's working directory); none when there is none.
std::optional<std::filesystem::path> first_path(const std::vector<std::string>& items);
/// Where a download from a store that keeps its own working copy (git) puts it: the first object
/// named, mapped below the output folder as any downloaded object is; the output folder when no
/// object is named; the store's own place when neither is given.
std::optional<std::filesystem::path> download_directory(const opts::data::CommonDataDownload& download);

/// Opens `alias` (create_data_api on the run's context store) and runs `work` on it; the opening's
/// failure is the result and nothing runs.
dispatch::Result with_data_api(const DataCommand& command, dispatch::Env& env, std::string_view alias,
                               bool disable_wizard, std::optional<std::filesystem::path> working_directory,
                               const StoreWork& work);

}  // namespace zembu::transfer
