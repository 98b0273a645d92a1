// The context store: the per-installation state kept in `<home>/.config/zembu/context.json`, the
// installation id that names the log folder, the OAuth2 tokens and project ids per configuration,
// the application token, the one-shot interface toggles, the feature switches and the data-store
// credentials kept on this machine.
//
// One record per process, loaded on first use and reached only through Context::get(), which hands
// out exclusive access; the lock is not re-entrant. The dispatcher takes it once for the whole run
// and hands the record down, so nothing below it asks again. Changes stay in memory until save(),
// which rewrites the whole file. Nothing is merged with what another process wrote meanwhile.
//
// Tokens are Secrets in memory: no debug text, log line or error text can show one. The file keeps
// them in clear, as it always has, and is the one place they are written out.
//
// The file holds tokens and credentials, so it is created 0600 in a 0700 folder and replaced whole
// on every save; a symbolic link to it stays, its target is what is replaced. A file that exists but
// cannot be read or parsed stops the program before any command runs, and is never written over.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <zembu/config/error.hpp>
#include <zembu_common/config.hpp>
#include <zembu_common/utils/secret.hpp>
#include <zembu_common/utils/uuid.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::ai::dez {
struct DataCredentials;
}

namespace zembu::config {

/// One-shot interface states.
enum class Toggle {
  HelpLogin,  // the login help pages have been shown once after a successful login
};

/// A toggle is its name in JSON; any other text is refused.
void json_write(zembu_grpc::json::Emitter& e, const Toggle& toggle);
bool json_read(zembu_grpc::json::Reader& r, Toggle& toggle);

/// The local feature switches; a switch missing from the file is on.
struct Features {
  bool auto_upgrade = true;
  bool confirm_before_upgrade = true;
  bool app_partners_banner = true;
  bool warn_on_default_timeout = true;

  static constexpr std::string_view type_name = "Features";
  static constexpr std::string_view package = "";
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Features;
    return zembu_grpc::field_list(
        field<&T::auto_upgrade>(0, "auto_upgrade").json("auto_upgrade").always(),
        field<&T::confirm_before_upgrade>(0, "confirm_before_upgrade")
            .json("confirm_before_upgrade")
            .always(),
        field<&T::app_partners_banner>(0, "app_partners_banner").json("app_partners_banner").always(),
        field<&T::warn_on_default_timeout>(0, "warn_on_default_timeout")
            .json("warn_on_default_timeout")
            .always());
  }
  bool operator==(const Features&) const = default;
};

/// A token as the context store keeps it: a Secret, which the file alone writes in clear.
class StoredToken : public zembu_common::utils::secret::Secret {
 public:
  StoredToken() = default;
  StoredToken(zembu_common::utils::secret::Secret token) : Secret(std::move(token)) {}
};

/// The token's text as a JSON string, in clear: only the context file is written this way. It is read
/// as any Secret is.
void json_write(zembu_grpc::json::Emitter& e, const StoredToken& token);

/// Texts per configuration name.
using ByConfig = std::map<std::string, std::string>;
/// Tokens per configuration name.
using TokensByConfig = std::map<std::string, StoredToken>;
/// Data stores kept on this machine, per configuration name, each keyed by the hexadecimal SHA-1 of
/// its alias.
using LocalDataStores = std::map<std::string, std::map<std::string, zembu_grpc::ai::v1::DataStore>>;

class ContextGuard;

class Context {
 public:
  // What the file holds, in the order it is written. Absent maps and application token are written
  // as null; absent admin tokens, project ids and data stores are left out.
  zembu_common::utils::uuid::Uuid uuid;
  std::optional<TokensByConfig> access_tokens;
  std::optional<TokensByConfig> admin_tokens;
  std::optional<ByConfig> project_ids;
  std::optional<StoredToken> app_token;  // what the file keeps; see token_for_run()
  std::vector<Toggle> toggles;
  Features features;
  std::optional<LocalDataStores> data_stores;

  static constexpr std::string_view type_name = "Context";
  static constexpr std::string_view package = "";
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Context;
    return zembu_grpc::field_list(field<&T::uuid>(0, "uuid").json("uuid").always(),
                                  field<&T::access_tokens>(0, "access_tokens").json("access_tokens").always(),
                                  field<&T::admin_tokens>(0, "admin_tokens").json("admin_tokens"),
                                  field<&T::project_ids>(0, "project_ids").json("project_ids"),
                                  field<&T::app_token>(0, "app_token").json("app_token").always(),
                                  field<&T::toggles>(0, "toggles").json("toggles").always(),
                                  field<&T::features>(0, "features").json("features").always(),
                                  field<&T::data_stores>(0, "data_stores").json("data_stores"));
  }

  /// Exclusive access to the process's record, loading it on the first call: stops the program with
  /// "Cannot get home directory" without a home folder, and with "Unexpected error" and the reason
  /// when the store cannot be loaded, or when a holder of the lock failed while holding it.
  static ContextGuard get();

  /// `<home>/.config/zembu/context.json`; stops the program without a home folder.
  static std::filesystem::path default_path();
  /// A new record for `path`: a fresh random id, no tokens, no toggles, every feature on.
  static Context fresh(std::filesystem::path path);
  /// The most bytes of the file that are read: room for many stores' keys, far less than could
  /// hurt the run.
  static constexpr std::size_t kMaxFileBytes = 8 * 1024 * 1024;

  /// Loads the record at `path`, first creating the folder (0700) and a fresh file (0600) when it has
  /// none. A loaded file without an id gets a fresh one, saved at once; a failure of that save is
  /// reported on standard error and loading goes on. Fails when folder or file cannot be made, or
  /// when the file there cannot be read (Io: it would wait for input, larger than kMaxFileBytes, or
  /// the system's reason) or parsed (Serialization); it is then left untouched.
  static std::expected<Context, Error> load(std::filesystem::path path);
  /// Makes sure the folder of `path` and a file at `path` exist, writing a fresh record when there
  /// is none; an existing file is left untouched, whatever it holds.
  static std::expected<void, Error> create_context_file(const std::filesystem::path& path);

  /// Rewrites the file with the record.
  std::expected<void, Error> save() const;
  /// The indented JSON text that save() writes.
  std::expected<std::string, Error> to_json_text() const;
  /// Reads the record from a JSON text; a missing id stays nil. Serialization naming the place (the
  /// record's key, the line and column) and the kinds found and expected, never a value of the text.
  static std::expected<Context, Error> parse(std::string_view json);

  const std::filesystem::path& path() const { return path_; }

  /// The access token, admin token or project id stored for the current configuration.
  std::optional<zembu_common::utils::secret::Secret> get_access_token() const;
  std::optional<zembu_common::utils::secret::Secret> get_admin_token() const;
  std::optional<std::string> get_project_id() const;
  /// The same for the configuration `name`.
  std::optional<zembu_common::utils::secret::Secret> get_access_token(
      const zembu_common::config::ConfigName& name) const;
  std::optional<zembu_common::utils::secret::Secret> get_admin_token(
      const zembu_common::config::ConfigName& name) const;
  std::optional<std::string> get_project_id(const zembu_common::config::ConfigName& name) const;
  /// Stores `token` as the access token of the current configuration, or of `name`.
  void set_access_token(zembu_common::utils::secret::Secret token);
  void set_access_token(const zembu_common::config::ConfigName& name,
                        zembu_common::utils::secret::Secret token);
  /// Forgets the access tokens, admin tokens and project ids of the current configuration (or of
  /// `name`), leaving the maps present, or of every configuration; does not save.
  void logout(bool current_only);
  void logout(bool current_only, const zembu_common::config::ConfigName& name);

  /// Whether the toggle is set.
  bool is_toggle(Toggle toggle) const;
  /// Sets the toggle and saves when it was not set; on a failed save it stays set in memory.
  std::expected<void, Error> toggle(Toggle toggle);

  // The application token. A token given for one run (--token) is kept apart from the stored one,
  // so that no save can write it to the file unless the run asks to keep it (a login with --token).
  /// The token of this run: the one given for the run, else the stored one.
  std::optional<zembu_common::utils::secret::Secret> token_for_run() const;
  /// Uses `token` for this run only.
  void set_run_token(zembu_common::utils::secret::Secret token);
  /// Whether this run was given a token of its own, which token_for_run() then gives.
  bool has_run_token() const { return run_token_.has_value(); }
  /// Makes the run's token the stored one (nothing without one); the caller saves.
  void keep_run_token();
  /// Forgets the run's token and the stored one; true when the stored one was set, so that the
  /// caller must save for the file to lose it.
  bool drop_app_token();

  // Data stores whose credentials are kept on this machine, as they were declared to the platform,
  // secrets included: the file is readable by its owner only. They are kept per configuration and
  // found by the SHA-1 of the alias, so aliases match exactly, case included.
  /// Brings the record kept for `alias` under the current configuration in line with a declaration
  /// the platform has just accepted, or with the store's removal (no `data_store`): a kept record
  /// follows every declaration and goes with the removal; a new one is kept only when
  /// `store_locally`. After a change, saves and prints "Datastore <alias> : Registered|Removed
  /// credentials locally for config <name>" on standard output; on a failed save, prints nothing and
  /// returns the error, the change staying in memory. Nothing to change: no save, no line.
  std::expected<void, Error> update_datastore_locally(
      bool store_locally, std::string_view alias, std::optional<zembu_grpc::ai::v1::DataStore> data_store);
  /// The credentials kept for `alias` under the current configuration, which opening a data store
  /// tries before asking the platform: S3 ones, else git ones (over HTTP with a user name and
  /// password, over SSH with a key pair, or the bare URL). None when nothing is kept or the record
  /// holds no credentials. Kept credentials that cannot be used are an error: an endpoint that is no
  /// URL names the alias and the command that replaces them, a private key that cannot be written to
  /// its file names the file. Asking the platform instead would open the store with other
  /// credentials than the ones the user chose to keep.
  std::expected<std::optional<zembu_common::ai::dez::DataCredentials>, std::string>
  get_datastore_credentials_locally(std::string_view alias) const;

 private:
  friend class ContextGuard;

  std::filesystem::path path_;
  std::optional<zembu_common::utils::secret::Secret> run_token_;
};

/// Exclusive access to the process's context store; the lock is released when the guard goes away.
/// A guard that goes away while an exception unwinds marks the store as broken, and every later
/// Context::get() stops the program.
class ContextGuard {
 public:
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;
  ~ContextGuard();

  Context& operator*() const { return *context_; }
  Context* operator->() const { return context_; }

 private:
  friend class Context;
  ContextGuard(Context& context, std::unique_lock<std::mutex> lock);

  Context* context_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

}  // namespace zembu::config

/// The records of the context file. Their codecs are compiled in codecs.cpp only.
#define ZEMBU_CLI_CONTEXT_RECORDS(X) \
  X(zembu::config::Features)         \
  X(zembu::config::Context)
ZEMBU_CLI_CONTEXT_RECORDS(ZEMBU_DECLARE_CODECS)
