// The command line of zembu: the root with its global options, the nineteen top-level commands, the
// records of the frame's small commands, and the parse that turns the process arguments into Opts or
// into the text to print and the exit code (help, version, refusals).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu/opts/app.hpp>
#include <zembu/opts/bucket.hpp>
#include <zembu/opts/capabilities.hpp>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/config.hpp>
#include <zembu/opts/data.hpp>
#include <zembu/opts/data_store.hpp>
#include <zembu/opts/feature.hpp>
#include <zembu/opts/help_pages.hpp>
#include <zembu/opts/job.hpp>
#include <zembu/opts/notebook.hpp>
#include <zembu/opts/partner_admin.hpp>
#include <zembu/opts/program.hpp>
#include <zembu/opts/registry.hpp>
#include <zembu/opts/secret.hpp>
#include <zembu/opts/token.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/volume.hpp>

namespace CLI {
class App;
}

namespace zembu::opts {

/// The top-level commands, in the order of the help listing and of the dispatcher.
enum class Command {
  Data,
  Bucket,
  Datastore,
  Notebook,
  Job,
  App,
  Registry,
  Token,
  Capabilities,
  Login,
  Logout,
  Me,
  Completion,
  Config,
  Upgrade,
  Debug,
  Feature,
  Volume,
  PartnerAdmin,
};

/// How a top-level command is declared.
struct CommandInfo {
  Command id;
  std::string_view name;
  std::string_view help;
  bool family = false;  // needs one of its own subcommands
  HelpPage page = HelpPage::None;
  bool listed = true;  // shown in the root help
};

/// The nineteen top-level commands in order.
extern const std::array<CommandInfo, 19> kCommands;

/// The row of `id` in kCommands.
const CommandInfo& command_info(Command id);

/// The shells a completion script is written for.
enum class Shell { Bash, Elvish, Fish, PowerShell, Zsh };
inline constexpr std::array<std::string_view, 5> kShellNames = {"bash", "elvish", "fish", "powershell",
                                                                "zsh"};

struct Login {
  std::optional<std::string> username;
  secret::PasswordOptions password;
  bool operator==(const Login&) const = default;
};
struct Logout {
  bool operator==(const Logout&) const = default;
};
struct Me {
  std::optional<utils::OutputObject> output;
  bool operator==(const Me&) const = default;
};
struct Upgrade {
  bool force = false;
  bool operator==(const Upgrade&) const = default;
};
struct Completion {
  Shell shell = Shell::Bash;
  bool operator==(const Completion&) const = default;
};
struct Debug {
  std::optional<std::string> session_id;
  bool operator==(const Debug&) const = default;
};

/// The chosen top-level command and its options; monostate until a parse has chosen one.
using SubCommand =
    std::variant<std::monostate, job::JobShim, app::AppShim, registry::RegistryShim, token::TokenShim, Login,
                 Logout, Me, Completion, config::ConfigShim, Upgrade, Debug, feature::FeatureShim,
                 notebook::NotebookShim, capabilities::CapabilitiesShim, volume::VolumeShim, data::DataShim,
                 bucket::BucketShim, data_store::DataStoreShim, partner_admin::PartnerAdminShim>;

/// The parsed command line.
struct Opts {
  std::optional<std::string> token;
  SubCommand command;
  std::uint8_t verbose = 0;  // number of -v, at most 255
  bool json_log = false;
  bool no_color = false;
  bool operator==(const Opts&) const = default;
};

/// What a parse that does not lead to a command prints on standard output, and the exit code.
struct ParseExit {
  std::string text;
  int code = 1;  // 0 for help and version
};

/// The whole command-line declaration bound to one Opts. Not movable: the declaration refers to it.
class Cli {
 public:
  Cli();
  ~Cli();
  Cli(const Cli&) = delete;
  Cli& operator=(const Cli&) = delete;

  /// Parses the process arguments (argv[0] included) into opts(), or says what to print instead.
  std::expected<void, ParseExit> parse(int argc, const char* const* argv);
  /// The process arguments as the log records them, with the values the parse took for secrets
  /// masked; after a successful parse, with the same arguments.
  std::string masked_command_line(int argc, const char* const* argv) const;
  /// The whole declaration, every command in full, for the completion generator.
  const CLI::App& app();
  Opts& opts() { return opts_; }

 private:
  /// Adds the commands under the root: in full those that `words` name (all of them once app() was
  /// asked for), the others by name only. Once; parse() does it with the process arguments.
  void declare(std::span<const char* const> words);

  Opts opts_;
  bool declared_ = false;
  bool whole_tree_ = false;
  int verbose_ = 0;
  std::vector<std::string> help_path_;  // the words after `zembu help`
  std::vector<SecretValue> secrets_;    // where the parsed command line holds secrets
  std::unique_ptr<CLI::App> app_;
};

}  // namespace zembu::opts
