#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <zembu/config/context.hpp>
#include <zembu/config/view.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu_common/log/stderr.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/platform.hpp>

namespace zembu::config {
namespace {

namespace fs = std::filesystem;
namespace json = zembu_grpc::json;
namespace platform = zembu_common::utils::platform;
using zembu_common::config::ConfigName;
using zembu_common::utils::secret::Secret;
using zembu_common::utils::uuid::Uuid;

/// Tokens and credentials: readable by their owner only.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr std::string_view kHelpLogin = "HelpLogin";

std::unexpected<Error> io_failure(const fs::path& path, std::string message) {
  return std::unexpected(Error{Error::Io{path, std::move(message)}});
}

std::unexpected<Error> io_failure(const fs::path& path, std::error_code code) {
  return io_failure(path, code.message());
}

std::error_code last_error() {
  return {errno, std::system_category()};
}

/// Creates `folder` and its missing ancestors, each 0700; existing ones are left as they are.
std::expected<void, Error> make_folder(const fs::path& folder) {
  if (folder.empty()) return {};
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return io_failure(folder, std::make_error_code(std::errc::not_a_directory));
  }
  if (errno != ENOENT) return io_failure(folder, last_error());
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (auto parent = make_folder(folder.parent_path()); !parent) return parent;
  if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return io_failure(folder, last_error());
  return {};
}

/// Writes `context` over its file, whole, 0600.
std::expected<void, Error> write_file(const Context& context) {
  auto text = context.to_json_text();
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto saved = platform::save_file_atomically(context.path(), *text, kFileMode); !saved)
    return io_failure(saved.error().path, saved.error().code);
  return {};
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Toggles

void json_write(json::Emitter& e, const Toggle& toggle) {
  switch (toggle) {
    case Toggle::HelpLogin:
      e.string(kHelpLogin);
      return;
  }
}

bool json_read(json::Reader& r, Toggle& toggle) {
  if (r.peek() != json::Reader::Kind::String) return json::invalid_type(r, "enum Toggle");
  std::string text;
  if (!r.read_string(text)) return false;
  if (text != kHelpLogin) return r.fail(json::unknown_variant(text, {kHelpLogin}));
  toggle = Toggle::HelpLogin;
  return true;
}

// ------------------------------------------------------------------------------------------------
// Tokens

void json_write(json::Emitter& e, const StoredToken& token) {
  e.string(token.expose());
}

// ------------------------------------------------------------------------------------------------
// Errors

std::string Error::text() const {
  return zembu_common::utils::error_kind::text(kind);
}

std::string Error::debug() const {
  return zembu_common::utils::error_kind::debug(kind);
}

// ------------------------------------------------------------------------------------------------
// File

namespace {

// What quotes a piece of the file in the reader's texts.
constexpr std::string_view kQuotes = "\"`";
constexpr std::string_view kExpected = ", expected ";

/// `text` without the blanks and colons at its end.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.remove_suffix(1);
  return text;
}

/// The kinds the reader's `message` names, without the value it may quote: "invalid type: string,
/// expected a sequence" for `invalid type: string "…", expected a sequence`. What the reader expected
/// is the record's own, and stays; anything else is cut before its first quoted piece.
std::string kinds_of(std::string_view message) {
  for (const std::string_view shape : {"invalid type: ", "invalid value: ", "unknown variant"}) {
    // The value stands before the last ", expected ", which the record's own text never holds.
    const std::size_t expected = message.rfind(kExpected);
    if (!message.starts_with(shape) || expected == std::string_view::npos) continue;
    const std::string_view found = message.substr(0, std::min(message.find_first_of(kQuotes), expected));
    return std::string(trimmed(found)) + std::string(message.substr(expected));
  }
  return std::string(trimmed(message.substr(0, message.find_first_of(kQuotes))));
}

/// The member of the top-level object in which byte `offset` of `text` stands, when it is a key of
/// the record: the other names of the file are the user's.
std::optional<std::string_view> member_at(std::string_view text, std::size_t offset) {
  std::size_t depth = 0;
  std::string_view key;
  for (std::size_t i = 0; i < std::min(offset, text.size()); ++i) {
    const char c = text[i];
    if (c == '"') {
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (depth == 1) {
        const std::size_t next = text.find_first_not_of(" \t\r\n", end + 1);
        if (next != std::string_view::npos && text[next] == ':') key = text.substr(i + 1, end - i - 1);
      }
      i = end;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 1) {
      key = {};
    }
  }
  const bool known =
      !key.empty() && Context::fields().any([&](const auto& f) { return f.json_name.view() == key; });
  if (!known) return std::nullopt;
  return key;
}

/// The byte of `text` at which `error` stands.
std::size_t offset_of(std::string_view text, const json::Error& error) {
  std::size_t start = 0;
  for (std::size_t line = 1; line < error.line && start < text.size(); ++line) {
    const std::size_t end = text.find('\n', start);
    start = end == std::string_view::npos ? text.size() : end + 1;
  }
  return start + error.column;
}

/// Why `text` is not a record, without a piece of it: the file holds tokens, and a token typed where
/// a list belongs would be quoted back. A text that is no JSON at all gets the reader's own text,
/// which names what was missing; a JSON text that is no record gets the kinds (kinds_of). Both
/// name the place: the record's key and the line and column.
std::string load_error(std::string_view text, const json::Error& error) {
  json::Reader syntax(text);
  const bool no_json = !(syntax.skip_value() && syntax.finish()) && syntax.error() == error;
  std::string out = no_json ? error.message : kinds_of(error.message);
  if (const auto member = member_at(text, offset_of(text, error))) out += fmt::format(", in `{}`", *member);
  return fmt::format("{} at line {} column {}", out, error.line, error.column);
}

}  // namespace

fs::path Context::default_path() {
  return config_dir() / "context.json";
}

Context Context::fresh(fs::path path) {
  Context context;
  context.uuid = Uuid::new_v4();
  context.path_ = std::move(path);
  return context;
}

std::expected<std::string, Error> Context::to_json_text() const {
  auto text = json::to_json(*this, json::Layout::Pretty);
  if (!text) return std::unexpected(Error{Error::Serialization{text.error().text()}});
  return std::move(*text);
}

std::expected<Context, Error> Context::parse(std::string_view text) {
  auto context = json::from_json<Context>(text);
  if (!context) return std::unexpected(Error{Error::Serialization{load_error(text, context.error())}});
  // The toggles are a set.
  auto& toggles = context->toggles;
  std::sort(toggles.begin(), toggles.end());
  toggles.erase(std::unique(toggles.begin(), toggles.end()), toggles.end());
  return std::move(*context);
}

std::expected<void, Error> Context::create_context_file(const fs::path& path) {
  if (auto folder = make_folder(path.parent_path()); !folder) return folder;
  struct stat st {};
  // Whatever is there is the user's and never replaced. A link is followed: one that leads nowhere
  // gets its target written, so that the installation id it will hold is kept from run to run.
  if (::stat(path.c_str(), &st) == 0) return {};
  if (errno != ENOENT) return io_failure(path, last_error());
  return write_file(fresh(path));
}

std::expected<Context, Error> Context::load(fs::path path) {
  if (auto created = create_context_file(path); !created) return std::unexpected(std::move(created.error()));
  auto text = platform::read_file(path, kMaxFileBytes);
  if (!text) {
    // Gone since it was made: nothing to keep, so the fresh record may be saved.
    if (text.error().missing()) return fresh(std::move(path));
    return io_failure(path, text.error().text());
  }
  auto context = parse(*text);
  if (!context) return context;
  context->path_ = std::move(path);
  if (context->uuid.is_nil()) {
    context->uuid = Uuid::new_v4();
    if (auto saved = context->save(); !saved)
      zembu_common::log::write_stderr(fmt::format("unable to save context on {}: {}\n",
                                                  zembu_common::utils::error_kind::debug_of(context->path_),
                                                  saved.error().debug()));
  }
  return std::move(*context);
}

std::expected<void, Error> Context::save() const {
  if (auto folder = make_folder(path_.parent_path()); !folder) return folder;
  return write_file(*this);
}

// ------------------------------------------------------------------------------------------------
// Tokens per configuration

namespace {

/// The value kept for `name`, as `Value` (a stored token as the Secret it is).
template <class Value, class Map>
std::optional<Value> lookup(const std::optional<Map>& map, const ConfigName& name) {
  if (!map) return std::nullopt;
  auto found = map->find(name.text());
  if (found == map->end()) return std::nullopt;
  return Value(found->second);
}

}  // namespace

std::optional<Secret> Context::get_access_token(const ConfigName& name) const {
  return lookup<Secret>(access_tokens, name);
}
std::optional<Secret> Context::get_admin_token(const ConfigName& name) const {
  return lookup<Secret>(admin_tokens, name);
}
std::optional<std::string> Context::get_project_id(const ConfigName& name) const {
  return lookup<std::string>(project_ids, name);
}
std::optional<Secret> Context::get_access_token() const {
  return get_access_token(Config::get_config_name());
}
std::optional<Secret> Context::get_admin_token() const {
  return get_admin_token(Config::get_config_name());
}
std::optional<std::string> Context::get_project_id() const {
  return get_project_id(Config::get_config_name());
}

void Context::set_access_token(const ConfigName& name, Secret token) {
  if (!access_tokens) access_tokens.emplace();
  (*access_tokens)[name.text()] = std::move(token);
}

void Context::set_access_token(Secret token) {
  set_access_token(Config::get_config_name(), std::move(token));
}

void Context::logout(bool current_only, const ConfigName& name) {
  auto forget = [&](auto& map) {
    if (!current_only)
      map.reset();
    else if (map)
      map->erase(name.text());
  };
  forget(access_tokens);
  forget(admin_tokens);
  forget(project_ids);
}

void Context::logout(bool current_only) {
  logout(current_only, current_only ? Config::get_config_name() : ConfigName{});
}

// ------------------------------------------------------------------------------------------------
// Toggles and the application token

bool Context::is_toggle(Toggle toggle) const {
  return std::find(toggles.begin(), toggles.end(), toggle) != toggles.end();
}

std::expected<void, Error> Context::toggle(Toggle toggle) {
  if (is_toggle(toggle)) return {};
  toggles.push_back(toggle);
  return save();
}

std::optional<Secret> Context::token_for_run() const {
  if (run_token_) return run_token_;
  return app_token;
}

void Context::set_run_token(Secret token) {
  run_token_ = std::move(token);
}

void Context::keep_run_token() {
  if (run_token_) app_token = run_token_;
}

bool Context::drop_app_token() {
  run_token_.reset();
  return app_token.has_value() && (app_token.reset(), true);
}

// ------------------------------------------------------------------------------------------------
// The process's record

namespace {

struct ContextStore {
  std::mutex mutex;
  Context context;
  std::atomic<bool> broken = false;
  std::atomic<std::thread::id> holder{};

  explicit ContextStore(Context loaded) : context(std::move(loaded)) {}
};

Context load_or_stop() {
  // A store that cannot be loaded stops the run before any command: running on a stand-in record
  // would show made-up settings, and its first save would write over the user's tokens.
  const fs::path path = Context::default_path();
  auto loaded = Context::load(path);
  if (!loaded) stop_on_unloadable("context file", path, loaded.error().text());
  return std::move(*loaded);
}

ContextStore& store() {
  static ContextStore instance(load_or_stop());
  return instance;
}

}  // namespace

ContextGuard Context::get() {
  ContextStore& s = store();
  // Waiting for a lock this thread already holds would never end.
  if (s.holder.load() == std::this_thread::get_id())
    utils::fatal("Unexpected error: context store locked twice");
  std::unique_lock lock(s.mutex);
  if (s.broken) utils::fatal("Unexpected error");
  s.holder = std::this_thread::get_id();
  return ContextGuard(s.context, std::move(lock));
}

ContextGuard::ContextGuard(Context& context, std::unique_lock<std::mutex> lock)
    : context_(&context), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

ContextGuard::~ContextGuard() {
  ContextStore& s = store();
  // Leaving while an exception unwinds means the record may be half changed.
  if (std::uncaught_exceptions() > exceptions_) s.broken = true;
  s.holder = std::thread::id{};
}

}  // namespace zembu::config
