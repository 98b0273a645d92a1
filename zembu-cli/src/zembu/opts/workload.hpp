// The option groups every workload run shares (job, app and notebook): where and how the container
// runs (ContainerOpts, with its compute in FlavorOpts) and which SSH keys may log into it (SSHOpts),
// with their declarations on the command line and the options that job, app and notebook commands
// declare alike.
//
// Every option is empty when absent: nothing is defaulted here, so that a rerun can tell an option
// not given from any value and keep the old workload's.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/volume.hpp>
#include <zembu/utils/error.hpp>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zembu::opts::workload {

/// How much compute a run gets. The platform settles the precedence (flavor count over GPUs over
/// CPUs); every value given is sent.
struct FlavorOpts {
  std::optional<std::uint32_t> gpu;
  std::optional<std::string> flavor;
  std::optional<std::uint32_t> cpu;
  std::optional<std::uint32_t> flavor_count;
  bool operator==(const FlavorOpts&) const = default;
};

/// Where and how a workload runs.
struct ContainerOpts {
  bool unsecure_http = false;
  FlavorOpts flavor;
  std::vector<volume::Volume> volumes;  // in command-line order
  std::optional<std::string> name;
  std::vector<utils::NameValue> labels;       // in command-line order
  std::optional<utils::OutputObject> output;  // JSON or YAML only
  bool operator==(const ContainerOpts&) const = default;
};

/// The SSH public keys allowed into a workload: each a key file or the key text itself.
struct SSHOpts {
  std::vector<std::string> ssh_public_keys;  // in command-line order
  bool operator==(const SSHOpts&) const = default;
};

/// The help texts of the flavor options, which `notebook patch` declares in an order of its own.
inline constexpr std::string_view kGpuHelp = "Number of GPUs (ignored if flavor count is specified)";
inline constexpr std::string_view kFlavorHelp =
    "the flavor to use, `zembu capabilities flavor list` to get the whole list";
inline constexpr std::string_view kCpuHelp = "Number of CPUs (ignored if GPUs or flavor count is specified)";
inline constexpr std::string_view kFlavorCountHelp =
    "Number of desired units of the chosen flavor. Takes precedence over gpu and cpu";

/// Declares the groups' options on a run command, in help order, into `record`.
void add_container_opts(CLI::App& app, ContainerOpts& record);
void add_flavor_opts(CLI::App& app, FlavorOpts& record);
void add_ssh_opts(CLI::App& app, SSHOpts& record);
/// `--restart-on-timeout [true|false]` into `restart`: the next word is its value unless that word is
/// an option, and given alone it means true. Notebook runs and patches take it too.
CLI::Option* add_restart_on_timeout(CLI::App& app, std::optional<bool>& restart);
/// Refuses, once the command's words are read, a --flavor-count given into `count` without any of
/// --flavor, --gpu or --cpu into `flavor`, `gpu` and `cpu`: for a command that sends resources only
/// with one of those, the count alone would be dropped without a word.
void refuse_flavor_count_alone(CLI::App& app, const std::optional<std::uint32_t>& count,
                               const std::optional<std::string>& flavor,
                               const std::optional<std::uint32_t>& gpu,
                               const std::optional<std::uint32_t>& cpu);
/// `--tail[=N]` into `tail`: 10 when given alone; a value only attached with "=", so that in
/// `--tail 5` the 5 is a word of its own. Every logs command takes it.
CLI::Option* add_tail(CLI::App& app, std::optional<std::uint32_t>& tail);

/// The key texts of `ssh.ssh_public_keys`, one per value in order: the content of the file a value
/// names ("~/" expanded), else the value itself, trimmed. A text holding a private key is refused.
std::expected<std::vector<std::string>, zembu::utils::error::Error> ssh_public_keys_content(
    const SSHOpts& ssh);

}  // namespace zembu::opts::workload
