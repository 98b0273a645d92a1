/*
 * Opens a data store from its alias and runs a caller's work on it. Control goes from
 * with_data_api through create_data_api to data_credentials, which tries one source of credentials
 * after another and stops at the first that answers; the git helpers at the top are the last of
 * these. The credentials are then consumed to build a back end, and the back end is consumed to
 * open the API. Errors return as values at every step, so a failed step ends the chain before the
 * next one starts.
 */
#include <fmt/format.h>

#include <cstdlib>
#include <descriptor/style.hpp>
#include <string>
#include <system_error>
#include <utility>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/transfer/listing.hpp>
#include <zembu/transfer/store.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/data_store.hpp>
#include <zembu_common/data/open.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_grpc/platform.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::transfer {
namespace {

namespace dez = zembu_common::ai::dez;
using utils::error::Error;
using utils::ui::printer::Printer;
using zembu_common::utils::secret::Secret;

// Names the same type as the std::expected spelled out in store.hpp, so the member definitions
// below match their declarations.
template <class T>
using Expected = std::expected<T, Error>;

constexpr zembu_common::log::Logger logger("zembu::command::data::command");

constexpr const char* kUrlVariable = "DATA_STORE__GIT__URL";
constexpr const char* kUserVariable = "DATA_STORE__GIT__HTTP__BASIC_AUTH_USERNAME";
constexpr const char* kPasswordVariable = "DATA_STORE__GIT__HTTP__BASIC_AUTH_PASSWORD";
constexpr const char* kKeyVariable = "DATA_STORE__GIT__SSH__PRIVATE_KEY";
/// The most bytes of a private key file that are read: far more than any key.
constexpr std::size_t kMaxKeyBytes = 1024 * 1024;

/// The variable's value when it is set and valid UTF-8.
std::optional<std::string> variable(const char* name) {
  // An unset variable gives null and must be caught before the UTF-8 check. One set to nothing
  // still comes back as an empty string, not as none, and git_ssh relies on that difference. The
  // text is copied because a later change to the environment may invalidate the pointer.
  const char* value = std::getenv(name);
  if (!value || !zembu_grpc::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

/// A prompt's answer, or its failure as the command's error.
template <class T>
Expected<T> answer(std::expected<T, utils::ui::printer::PromptError> answered) {
  if (!answered) return std::unexpected(Error(answered.error()));
  return std::move(*answered);
}

/// The variable's value, else the answer to `ask`.
template <class Ask>
Expected<std::string> variable_or(const char* name, Ask&& ask) {
  // The prompt is passed as a callable so that it runs only when the variable gives nothing. An
  // empty value counts as an answer, so an empty user name or password from the environment is
  // used without asking.
  if (auto set = variable(name)) return std::move(*set);
  return answer(ask());
}

/// Git over SSH with the key read from `key_file`, as text.
Expected<dez::DataCredentials> ssh_with_key(std::string url, const std::filesystem::path& key_file) {
  // The file's contents, not its path, end up in the credentials, so the file is read once here
  // and a missing or unreadable one fails before any back end is built.
  auto key = zembu_common::utils::platform::read_file(key_file, kMaxKeyBytes);
  if (!key)
    return std::unexpected(Error::unreadable(
        "the SSH private key " + zembu_common::utils::error_kind::debug_of(key_file), key.error()));
  if (!zembu_grpc::is_valid_utf8(*key))
    return std::unexpected(Error(std::make_error_code(std::errc::illegal_byte_sequence)));
  return dez::DataCredentials{dez::GitSshDataCredentials{
      .git_url = std::move(url), .public_key = std::nullopt, .private_key = Secret::from(std::move(*key))}};
}

/// Git over SSH through the SSH agent: no key.
dez::DataCredentials ssh_with_agent(std::string url) {
  return {
      dez::GitSshDataCredentials{.git_url = std::move(url), .public_key = std::nullopt, .private_key = {}}};
}

Expected<dez::DataCredentials> git_http(std::string_view url) {
  // Parsed before the two prompts, so a malformed URL fails without the user typing a name and
  // password first.
  auto parsed = zembu_common::utils::http::Url::parse(url);
  if (!parsed) return std::unexpected(Error::custom("Bad HTTP URL format"));
  auto user = variable_or(kUserVariable, [] { return Printer::ask_text("Git Username"); });
  if (!user) return std::unexpected(std::move(user.error()));
  auto password = variable_or(kPasswordVariable, [] { return Printer::ask_hidden("Git Password"); });
  if (!password) return std::unexpected(std::move(password.error()));
  return dez::DataCredentials{dez::GitHttpDataCredentials{.git_url = std::move(*parsed),
                                                          .username = std::move(*user),
                                                          .password = Secret::from(std::move(*password))}};
}

Expected<dez::DataCredentials> git_ssh(std::string url) {
  // Three cases: unset goes on to the prompts, set but empty means the agent, and anything else is
  // taken as the path of a key file, not as the key itself.
  if (auto key_file = variable(kKeyVariable)) {
    if (key_file->empty()) return ssh_with_agent(std::move(url));
    return ssh_with_key(std::move(url), *key_file);
  }
  auto agent =
      answer(Printer::ask_yes_no("Would you like to use your SSH agent (y) or specify a private key (n)?"));
  if (!agent) return std::unexpected(std::move(agent.error()));
  if (*agent) return ssh_with_agent(std::move(url));
  // Only the default offered by the prompt needs the home directory, yet without one the command
  // fails before the location is asked.
  const auto home = zembu_grpc::platform::home_dir();
  if (!home) return std::unexpected(Error::custom("Could not get home directory"));
  const std::string default_key = (*home / ".ssh" / "id_ed25519").string();
  // A path may hold arbitrary bytes on some systems, while the prompt's default is text.
  if (!zembu_grpc::is_valid_utf8(default_key))
    return std::unexpected(Error::custom("Could not get ssh path as str"));
  auto key_file = answer(Printer::ask_text("Private ssh key location", default_key));
  if (!key_file) return std::unexpected(std::move(key_file.error()));
  return ssh_with_key(std::move(url), *key_file);
}

/// The URL of a git store, asked after making sure the store is one.
Expected<std::string> asked_git_url() {
  // Asked only when no URL came from the environment; a "no" becomes an error because the wizard
  // can build git credentials alone.
  auto git = answer(Printer::ask_yes_no("Is your datastore a Git one?"));
  if (!git) return std::unexpected(std::move(git.error()));
  if (!*git) return std::unexpected(Error::custom("Non-git datastores are not handled"));
  return answer(Printer::ask_text("Git Datastore URL"));
}

/// Asks for the credentials of a git store; nothing it is told is kept.
Expected<dez::DataCredentials> git_wizard() {
  auto set = variable(kUrlVariable);
  auto url = set ? Expected<std::string>(std::move(*set)) : asked_git_url();
  if (!url) return std::unexpected(std::move(url.error()));
  // Only the lower-case schemes are HTTP: anything else is an SSH address.
  if (url->starts_with("http://") || url->starts_with("https://")) return git_http(*url);
  return git_ssh(std::move(*url));
}

}  // namespace

Expected<dez::DataCredentials> DataCommand::data_credentials(const config::Context& context,
                                                             std::string_view alias,
                                                             bool disable_wizard) const {
  // Two layers: the outer one fails when the local lookup itself fails, which ends the search,
  // while an empty inner one only means nothing is kept for the alias and lets the platform be
  // asked.
  auto kept = context.get_datastore_credentials_locally(alias);
  if (!kept) return std::unexpected(Error::custom(std::move(kept.error())));
  if (*kept) return std::move(**kept);
  auto handed = dez::data_authenticate(client, alias);
  if (handed) return std::move(*handed);
  // The error is moved out only on this returning path; below it is still read for the log.
  if (disable_wizard) return std::unexpected(Error(std::move(handed.error())));
  logger.warn(fmt::format("Datastore {} : no credentials from the platform, asking for git ones: {}", alias,
                          handed.error().text()));
  const auto warning = descriptor::styled(
      fmt::format("Warning : your credentials for datastore {} could not be retrieved in config.", alias),
      {.foreground = descriptor::colour::yellow});
  // The platform's own reason goes to the log alone, and the user sees just this general warning.
  // It is written before the first prompt, so the questions that follow are explained.
  if (!utils::ui::printer::stderr_().write(warning.text + "\n")) utils::fatal("can't write on stderr");
  return git_wizard();
}

Expected<zembu_common::data::api::DynamicDataApi> DataCommand::create_data_api(
    const config::Context& context, std::string_view alias, bool disable_wizard,
    std::optional<std::filesystem::path> working_directory) const {
  auto credentials = data_credentials(context, alias, disable_wizard);
  if (!credentials) return std::unexpected(std::move(credentials.error()));
  // Read after the credentials are settled and copied into a local value, so the configuration
  // need not stay held while prompts run or the back end is built.
  const std::optional<std::uint64_t> segment_size = config::Config::get_all()->config().files_segment_size;
  auto backend =
      std::move(*credentials).into_backend(segment_size, retry_policy, std::move(working_directory));
  if (!backend) return std::unexpected(Error(std::move(backend.error())));
  auto opened = zembu_common::data::open::open_data_api(std::move(*backend));
  if (!opened) return std::unexpected(Error(std::move(opened.error())));
  return std::move(*opened);
}

std::optional<std::filesystem::path> first_path(const std::vector<std::string>& items) {
  // front() on an empty vector is undefined, so this test has to come first.
  if (items.empty()) return std::nullopt;
  return std::filesystem::path(items.front());
}

std::optional<std::filesystem::path> download_directory(const opts::data::CommonDataDownload& download) {
  // With no object named there is nothing to map, and the output option is passed on as it is, set
  // or not. With several, only the first decides the directory.
  if (download.objects.empty()) return download.output;
  return sync_local_file::Prefixes{download.remove_prefix, download.output, true}.map(
      download.objects.front());
}

dispatch::Result with_data_api(const DataCommand& command, dispatch::Env& env, std::string_view alias,
                               bool disable_wizard, std::optional<std::filesystem::path> working_directory,
                               const StoreWork& work) {
  auto api = command.create_data_api(env.context, alias, disable_wizard, std::move(working_directory));
  if (!api) return std::unexpected(std::move(api.error()));
  // The opened API lives in this function's frame, so `work` may use the reference only during the
  // call and must not store it for later.
  return work(*api);
}

}  // namespace zembu::transfer
