/*
 * Declares the commands that list, show, add, update and remove data stores, binding their
 * arguments to the records of DataStoreShim. Add and update share one declaration per kind of
 * store: add_stores is a template over the wrapper, so the record's type carries the action and
 * its `store` member the arguments. Secrets are not resolved here; the options only record where a
 * secret is to come from, and into_data_store later picks the source and checks the URL.
 */
#include <CLI/App.hpp>
#include <string>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/data_store.hpp>
#include <zembu/opts/help.hpp>
#include <zembu/opts/storage_args.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::data_store {
namespace {

using utils::add_arg;
using utils::add_flag_once;
using utils::kAnyValue;
using utils::kText;

constexpr std::string_view kAliasHelp = "Alias for the data store";
constexpr std::string_view kEndpointHelp = "Data store connection URL";
constexpr std::string_view kStoreLocallyHelp =
    "Whether or not to store the data store credentials locally when creating or updating a data store";

/// The alias and URL every add and update begins with.
void add_alias_and_url(CLI::App& app, std::string& alias, std::string& url) {
  // CLI11 fills positionals in declaration order, so this helper must run before a command
  // declares its own: for S3 the line reads ALIAS ENDPOINT_URL REGION ACCESS_KEY SECRET_KEY.
  storage::add_alias(app, "ALIAS", alias, std::string(kAliasHelp))->required();
  storage::add_text(app, "ENDPOINT_URL", url, "ENDPOINT_URL", std::string(kEndpointHelp))->required();
}

// Shared by the S3 and HTTP git stores. The SSH git record has no such field, so its commands do
// not offer the flag.
void add_store_locally(CLI::App& app, bool& flag) {
  add_flag_once(app, "--store-credentials-locally", flag, std::string(kStoreLocallyHelp));
}

// No source of the secret key is required, because the conversion falls back to a hidden prompt
// that accepts an empty answer. The sources do not exclude each other either: with both
// --secret-key-from-env and --secret-key-from-stdin given, the variable is used and standard input
// is left unread.
void add_s3_args(CLI::App& app, S3DataStore& r) {
  add_alias_and_url(app, r.alias, r.endpoint_url);
  add_arg(app, "REGION", r.region, "REGION", "Data store region", kAnyValue, kText)->required();
  add_arg(app, "ACCESS_KEY", r.access_key, "ACCESS_KEY", "Connection access key", kAnyValue, kText)
      ->required();
  // Only this argument is marked, as it holds the key itself; the other two carry a variable name
  // and a switch.
  mark_secret(*add_arg(app, "SECRET_KEY", r.secret.secret_key, "SECRET_KEY",
                       "Plain text secret key (discouraged)", kAnyValue, kText));
  add_arg(app, "--secret-key-from-env", r.secret.secret_key_from_env, "VARIABLE",
          "Read secret key from an environment variable", kAnyValue, kText);
  add_flag_once(app, "--secret-key-from-stdin", r.secret.secret_key_from_stdin,
                "Read secret key from standard input");
  add_store_locally(app, r.store_credentials_locally);
  // `update s3` accepts this flag too, because both actions are declared by this one function.
  add_flag_once(app, "--skip-data-store-connection-check", r.skip_data_store_connection_check,
                "If set, it will skip the S3 data store connection check. Skipping the connection check "
                "with invalid credentials may result in an unusable data store");
}

void add_git_ssh_args(CLI::App& app, GitSshDataStore& r) {
  add_alias_and_url(app, r.alias, r.endpoint_url);
  // Nothing here decides whether the text is a key or a path; the conversion passes it on as
  // typed.
  CLI::Option* key = add_arg(app, "PRIVATE_KEY", r.private_key.private_key, "PRIVATE_KEY",
                             "Private key content (discouraged) or path", kAnyValue, kText);
  mark_secret(*key);
  CLI::Option* env = add_arg(app, "--private-key-from-env", r.private_key.private_key_from_env, "VARIABLE",
                             "Read private key from an environment variable", kAnyValue, kText);
  CLI::Option* in = add_flag_once(app, "--private-key-from-stdin", r.private_key.private_key_from_stdin,
                                  "Read private key from standard input");
  // Unlike the S3 key and the HTTP password, a private key has no prompt to fall back on:
  // private_key() in the conversion ends in a fatal error when all three are absent, and this
  // check catches that while parsing. The text names the options by hand, so a renamed option must
  // be changed here as well.
  storage::require_one_of(app, {key, env, in},
                          "<PRIVATE_KEY|--private-key-from-env <VARIABLE>|--private-key-from-stdin>");
}

// No password source has to be given, since the conversion then asks at a prompt. That the URL
// begins with "http" is also checked there, not while parsing.
void add_git_http_args(CLI::App& app, GitHttpDataStore& r) {
  add_alias_and_url(app, r.alias, r.endpoint_url);
  add_arg(app, "USERNAME", r.username, "USERNAME", "Git HTTP username", kAnyValue, kText)->required();
  secret::add_password_positional(app, r.password);
  add_store_locally(app, r.store_credentials_locally);
}

/// The about texts of the commands under `add` or `update`.
struct StoreHelps {
  std::string_view s3, git, ssh, http;
};
// The texts are matched to s3, git, ssh and http by position alone. All four have the same type,
// so a swapped pair would still compile.
constexpr StoreHelps kAddHelps{"Add an S3 data store", "Add a Git data store", "Add an SSH Git data store",
                               "Add a HTTP Git data store"};
constexpr StoreHelps kUpdateHelps{"Update an existing S3 data store", "Update an existing Git data store",
                                  "Update an SSH Git data store", "Update a HTTP Git data store"};

/// `s3` and `git ssh|http` under `parent` (`add` or `update`), into Action<Store> records; returns
/// `git ssh`.
template <template <class> class Action>
CLI::App& add_stores(CLI::App& parent, DataStoreShim& shim, const StoreHelps& helps) {
  // The wrapper picks the alternative: `add s3` fills a DataStoreAdd<S3DataStore>, `update s3` a
  // DataStoreUpdate<S3DataStore>, and both pass their inner store to the same function.
  add_variant_command<Action<S3DataStore>>(
      parent, "s3", std::string(helps.s3), shim,
      [](CLI::App& app, Action<S3DataStore>& r) { add_s3_args(app, r.store); });
  // `git` only groups ssh and http, so it is a plain subcommand with no record in the variant.
  CLI::App& git = *parent.add_subcommand("git", std::string(helps.git));
  CLI::App* ssh = add_variant_command<Action<GitSshDataStore>>(
      git, "ssh", std::string(helps.ssh), shim,
      [](CLI::App& app, Action<GitSshDataStore>& r) { add_git_ssh_args(app, r.store); });
  add_variant_command<Action<GitHttpDataStore>>(
      git, "http", std::string(helps.http), shim,
      [](CLI::App& app, Action<GitHttpDataStore>& r) { add_git_http_args(app, r.store); });
  // The reference stays valid after the return because the parent command owns its subcommands.
  return *ssh;
}

}  // namespace

void add_data_store_commands(CLI::App& family, DataStoreShim& shim) {
  add_variant_command<DataStoreList>(
      family, "list", "List available data stores", shim,
      [](CLI::App& app, DataStoreList& r) { utils::add_list_output(app, r.output, utils::kNoFields); })
      ->alias("ls");
  add_variant_command<DataStoreGet>(family, "get", "Get a data store", shim,
                                    [](CLI::App& app, DataStoreGet& r) {
                                      storage::add_alias(app, "ALIAS", r.alias, "")->required();
                                      utils::add_output(app, r.output);
                                    });
  // The returned `add git ssh` command is kept only to replace its usage line below.
  CLI::App& add_ssh =
      add_stores<DataStoreAdd>(*family.add_subcommand("add", "Add a data store"), shim, kAddHelps);
  // The same line under both mounts; `update git ssh` keeps the generated one.
  set_usage(add_ssh, "zembu datastore add git ssh [OPTIONS] <ARGUMENTS>");
  add_stores<DataStoreUpdate>(*family.add_subcommand("update", "Update an existing data store"), shim,
                              kUpdateHelps);
  add_variant_command<DataStoreRemove>(
      family, "remove", "Delete an existing data store", shim,
      [](CLI::App& app, DataStoreRemove& r) { storage::add_alias(app, "ALIAS", r.alias, "")->required(); })
      ->alias("rm");
}

}  // namespace zembu::opts::data_store
