/*
 * Declares the command-line options that workload commands have in common and turns the SSH key
 * arguments into key texts. The add functions bind each option to a field of the caller's record,
 * which must therefore outlive parsing; the values arrive only when CLI11 parses the words.
 * add_container_opts includes the flavor options through add_flavor_opts, while the SSH, restart
 * and tail options are added separately. refuse_flavor_count_alone checks a combination once
 * parsing is complete, and ssh_public_keys_content runs on an SSHOpts that is already filled.
 */
#include <CLI/App.hpp>
#include <string>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/help.hpp>
#include <zembu/opts/secret.hpp>
#include <zembu/opts/workload.hpp>
#include <zembu_grpc/display.hpp>

namespace zembu::opts::workload {
namespace {

using utils::add_arg;
using utils::kAnyValue;
using utils::kBoolean;
using utils::kBooleans;
using utils::kJsonOrYaml;
using utils::kText;

constexpr std::string_view kOutputHelp = "Command output format";
constexpr std::string_view kVolumeHelp = "Volumes mounted on the image (multiple)";
constexpr std::string_view kVolumeLongHelp =
    "Volumes mounted on the image (multiple).\n"
    "\n"
    "container@alias[/prefix]:mount_path[:permission][:cache] or [name@]standalone[:permission][:cache] "
    "(mounts a standalone volume) or url:mount_path[:permission][:cache]\n"
    "\n"
    "`alias` is the data store alias of your data. You can get a list of all available data stores for "
    "the object storage by typing `zembu data store list`. `/prefix` is optional [default: \"\"]. "
    "`:permission` is optional [default: ro] [possible values: ro, rw, rwd]. `:cache` is optional "
    "[default: \"no-cache\"] [possible values: cache, no-cache]. `name@` is optional [a default/unnamed "
    "standalone volume is mounted if omitted].\n"
    "\n"
    "A URL can be given instead of container@alias/prefix for containers that are publicly available.";

}  // namespace

// The two expected calls must stay in this order. In CLI11, expected(0) marks the option as
// flag-like, which is what makes a bare option read as true, and expected(0, 1) then allows one
// value without clearing that mark. Swapped, the option would accept no value. The last call
// replaces the value name in the help with a bracketed one, to show that it may be left out.
CLI::Option* add_restart_on_timeout(CLI::App& app, std::optional<bool>& restart) {
  return add_arg(app, "--restart-on-timeout", restart, "RESTART_ON_TIMEOUT",
                 "Automatically restart on timeout", kBooleans, kBoolean)
      ->expected(0)  // given alone, a flag: true
      ->expected(0, 1)
      ->type_name("[RESTART_ON_TIMEOUT]");
}

// The {10} in the name is the text CLI11 supplies for a bare flag, so `--tail` passes "10" through
// the same check and reader as `--tail=25` passes "25". Validators run in the order they are added
// and stop at the first failure, so each must come after check: its dereference relies on
// unreadable text having been rejected. Giving the option twice is an error, and tail stays
// untouched when it is absent.
CLI::Option* add_tail(CLI::App& app, std::optional<std::uint32_t>& tail) {
  // A flag whose value, if any, is attached with "=": `--tail 5` leaves 5 a word of its own.
  return app.add_flag("--tail{10}")
      ->description("Show only a given amount of most recent logs (default 10)")
      ->option_text("[=TAIL]")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw)
      ->check(utils::detail::reader_check<std::uint32_t>("TAIL", utils::DefaultReader<std::uint32_t>{}))
      ->each([&tail](const std::string& text) { tail = *utils::read_arg<std::uint32_t>(text); });
}

void add_flavor_opts(CLI::App& app, FlavorOpts& flavor) {
  add_arg(app, "-g,--gpu", flavor.gpu, "GPU", std::string(kGpuHelp));
  add_arg(app, "-f,--flavor", flavor.flavor, "flavor", std::string(kFlavorHelp), kAnyValue, kText);
  add_arg(app, "-c,--cpu", flavor.cpu, "CPU", std::string(kCpuHelp));
  add_arg(app, "--flavor-count", flavor.flavor_count, "FLAVOR_COUNT", std::string(kFlavorCountHelp));
}

// Tests whether the options were given, not their values: `--flavor-count 2` alone is refused,
// while `--flavor-count 2 --gpu 0` passes. The callback keeps references to the four optionals, so
// they must live until parsing ends. An App holds a single parse-complete callback, so a command
// that sets another one on the same app replaces this check.
void refuse_flavor_count_alone(CLI::App& app, const std::optional<std::uint32_t>& count,
                               const std::optional<std::string>& flavor,
                               const std::optional<std::uint32_t>& gpu,
                               const std::optional<std::uint32_t>& cpu) {
  app.parse_complete_callback([&count, &flavor, &gpu, &cpu] {
    if (count && !flavor && !gpu && !cpu)
      throw CLI::RequiresError("--flavor-count", "one of --flavor, --gpu or --cpu");
  });
}

void add_container_opts(CLI::App& app, ContainerOpts& container) {
  app.add_flag("--unsecure-http", container.unsecure_http,
               "HTTP services inside job will not require authentication to be accessed from the outside");
  // A command that uses this group must not call add_flavor_opts on the same app as well: --gpu
  // would be declared twice, which CLI11 refuses.
  add_flavor_opts(app, container.flavor);
  const CLI::Option* volume =
      add_arg(app, "-v,--volume", container.volumes, "VOLUME_DEFINITION", std::string(kVolumeHelp));
  // The option itself carries the one-line text; the definition syntax is attached here, through
  // the pointer kept from the declaration.
  set_long_help(app, *volume, std::string(kVolumeLongHelp));
  add_arg(app, "-n,--name", container.name, "NAME", "Optional name, only informative", kAnyValue, kText);
  add_arg(app, "-l,--label", container.labels, "name=value", "Optional labels, only informative");
  add_arg(app, "-o,--output", container.output, "OUTPUT", std::string(kOutputHelp), kJsonOrYaml);
}

void add_ssh_opts(CLI::App& app, SSHOpts& ssh) {
  add_arg(app, "-s,--ssh-public-keys", ssh.ssh_public_keys, "ssh-public-key-file",
          "Enable the job ssh feature, specify each ssh public key files or give the public key directly",
          kAnyValue, kText);
}

// Stops at the first refused value and drops the keys collected before it, so a caller gets either
// a text for every value or an error. No values give an empty list, and duplicates are kept.
std::expected<std::vector<std::string>, zembu::utils::error::Error> ssh_public_keys_content(
    const SSHOpts& ssh) {
  std::vector<std::string> keys;
  keys.reserve(ssh.ssh_public_keys.size());
  for (const std::string& value : ssh.ssh_public_keys) {
    const std::string text = zembu_grpc::display::file_content_or_string(value);
    // Key files usually end with a newline, which must not become part of the key text.
    std::string key(secret::trim_unicode_space(text));
    // Whatever is given here is sent to the platform and written into the workload: never a
    // private key, and its text is not repeated in the message.
    if (key.find("PRIVATE KEY") != std::string::npos)
      return std::unexpected(zembu::utils::error::Error::custom(
          "--ssh-public-keys: a private key was given; give the public key instead (the .pub file)"));
    keys.push_back(std::move(key));
  }
  return keys;
}

}  // namespace zembu::opts::workload
