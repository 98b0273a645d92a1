#include <zembu/opts/opts.hpp>

// The whole library once, for the definitions the other headers only declare (the configuration
// reader every App holds).
#include <fmt/format.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/opts/app.hpp>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/commands.hpp>
#include <zembu/opts/help.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu/utils/ui/stream.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::opts {

const std::array<CommandInfo, 19> kCommands = {{
    {Command::Data, "data", "Subcommand to upload or download data", true, HelpPage::Data},
    {Command::Bucket, "bucket", "Subcommand to manage data in object storage containers", true,
     HelpPage::Bucket},
    {Command::Datastore, "datastore", "Subcommand to manage data stores", true},
    {Command::Notebook, "notebook", "Subcommand to manage notebooks", true, HelpPage::Notebook},
    {Command::Job, "job", "Subcommand to manage jobs", true, HelpPage::Job},
    {Command::App, "app", "Subcommand to manage apps", true, HelpPage::App},
    {Command::Registry, "registry", "Subcommand to manage private registries", true, HelpPage::Registry},
    {Command::Token, "token", "Subcommand to manage application tokens", true},
    {Command::Capabilities, "capabilities", "Subcommand to list available capabilities, like GPU models",
     true},
    {Command::Login, "login", "Login into Norvalis Model Forge platform on the current region", false,
     HelpPage::Login},
    {Command::Logout, "logout", "Logout from Norvalis Model Forge platform from all regions"},
    {Command::Me, "me", "Me from Norvalis Model Forge platform"},
    {Command::Completion, "completion", "Subcommand to output shell completion code for the specified shell",
     false, HelpPage::Completion},
    {Command::Config, "config", "Subcommand to manage configurations of zembu", true},
    {Command::Upgrade, "upgrade", "Upgrade the CLI"},
    {Command::Debug, "debug", "Subcommand to debug a command executed by the cli"},
    {Command::Feature, "feature", "Subcommand to enable or disable features of zembu", true},
    {Command::Volume, "volume", "Subcommand to manage user volumes", true},
    {Command::PartnerAdmin, "partner-admin", "Subcommand to manage partner owned resources", true,
     HelpPage::None, false},
}};

const CommandInfo& command_info(Command id) {
  return kCommands[static_cast<std::size_t>(id)];
}

namespace {

constexpr std::string_view kDescription = "Client managing Norvalis Model Forge platform";
constexpr std::string_view kHelpCommand = "help";
constexpr std::string_view kRunHelp = "Run with --help for more information.\n";

bool has_named_subcommands(const CLI::App& app) {
  return !app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); }).empty();
}

void add_token_option(CLI::App& app, Opts& opts) {
  auto set = [&opts](const std::string& token) { opts.token = token; };
  mark_secret(
      *app.add_option_function<std::string>("--token", set, "Authentication using Token rather than OAuth")
           ->type_name("TOKEN"));
  // The older spelling still works; the help shows only the current one.
  mark_secret(*app.add_option_function<std::string>("--app-token", set)->type_name("TOKEN")->group(""));
}

void add_no_color_option(CLI::App& app, Opts& opts) {
  app.add_flag("--no-color", opts.no_color, "Remove colors from output");
}

/// `help [COMMAND]...` under `app`: the help of `app` or of the command the words name below it.
void add_help_command(CLI::App& app, std::vector<std::string>& path) {
  app.add_subcommand(std::string(kHelpCommand), "Print this message or the help of the given subcommand(s)")
      ->add_option("COMMAND", path, "The subcommand whose help to print");
}

/// What holds for every command once the tree is complete, however deep: --token and --no-color
/// are accepted after it, and a command with subcommands needs one of them and has its `help`
/// (the root's is added with the root's commands). Only for the commands `held` shows are named,
/// when declarations are held back: no other can be entered.
void complete_tree(CLI::App& app, Opts& opts, const HeldDeclarations* held,
                   std::vector<std::string>& help_path) {
  if (has_named_subcommands(app)) {
    app.require_subcommand(1);
    if (app.get_parent() != nullptr) add_help_command(app, help_path);
  }
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    if (held && !held->names(*sub)) continue;
    add_token_option(*sub, opts);
    add_no_color_option(*sub, opts);
    complete_tree(*sub, opts, held, help_path);
  }
}

thread_local HeldDeclarations* held_declarations = nullptr;

/// The deepest command chosen on the command line.
const CLI::App& chosen_command(const CLI::App& root) {
  const CLI::App* app = &root;
  for (auto chosen = app->get_subcommands(); !chosen.empty(); chosen = app->get_subcommands())
    app = chosen.front();
  return *app;
}

/// Whether `app` has subcommands of its own and none was chosen.
bool needs_subcommand(const CLI::App& app) {
  return has_named_subcommands(app) && app.get_subcommands().empty();
}

/// The words no command took, last first: the parser's error lists them backwards. The values given
/// to an option no command knows show as "******": a mistyped secret option is still a secret.
std::vector<std::string> unexpected_words(const CLI::App& root, std::span<const char* const> args) {
  std::vector<std::string> words = root.remaining(true);
  std::vector<std::size_t> at;
  for (const auto& word : words) {
    auto found = std::ranges::find(args, std::string_view(word));
    at.push_back(static_cast<std::size_t>(found - args.begin()));
  }
  std::vector<std::size_t> order(words.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, std::ranges::less{}, [&](std::size_t i) { return at[i]; });
  // In the order given: each unknown option, then the words right after it that are no option.
  std::optional<std::size_t> value_at;
  for (std::size_t i : order) {
    std::string& word = words[i];
    if (word.size() > 1 && word.front() == '-') {
      if (const std::size_t equals = word.find('='); equals != std::string::npos)
        word = word.substr(0, equals + 1) + std::string(zembu_common::log::kMask);
      value_at = at[i] + 1;
    } else if (value_at == at[i]) {
      word = std::string(zembu_common::log::kMask);
      value_at = at[i] + 1;
    } else {
      value_at.reset();
    }
  }
  std::ranges::stable_sort(order, std::ranges::greater{}, [&](std::size_t i) { return at[i]; });
  std::vector<std::string> sorted;
  for (std::size_t i : order) sorted.push_back(words[i]);
  return sorted;
}

/// The parser's text for `error` and its exit code: 0 when help or version was asked for.
ParseExit parse_exit(const CLI::App& root, const CLI::Error& error) {
  std::ostringstream out;
  root.exit(error, out, out);
  const std::string name = error.get_name();
  const bool asked = name == "CallForHelp" || name == "CallForAllHelp" || name == "CallForVersion";
  return {out.str(), asked ? 0 : 1};
}

/// The value an option whose value is optional takes when given alone; none when `app` and the
/// commands under it have no such option called --`name`.
std::optional<std::string> value_alone(const CLI::App& app, const std::string& name) {
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_expected_min() == 0 && option->get_expected_max() > 0 && option->check_lname(name))
      return option->get_flag_value(name, std::string());
  }
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    if (auto value = value_alone(*sub, name)) return value;
  return std::nullopt;
}

/// The words as the parser is to read them. An option whose value is optional, given alone just
/// before "--", would take that "--" for itself and go on reading the words after it as options: it
/// gets its value for "alone" attached instead, and the "--" ends the options. Words keep their
/// places, so that where a secret stands is the same in both.
std::vector<std::string> parser_words(const CLI::App& root, std::span<const char* const> argv) {
  std::vector<std::string> words(argv.begin(), argv.end());
  for (std::size_t i = 1; i + 1 < words.size() && words[i] != "--"; ++i) {
    if (words[i + 1] != "--" || !words[i].starts_with("--") || words[i].find('=') != std::string::npos)
      continue;
    if (auto value = value_alone(root, words[i].substr(2))) words[i] += "=" + *value;
  }
  return words;
}

/// Whether the words ask for the long help (--help, not -h) of the command they name.
bool asks_long_help(std::span<const char* const> args) {
  for (std::string_view word : args) {
    if (word == "--") return false;
    if (word == "--help") return true;
  }
  return false;
}

void show_long_help(const CLI::App& root, bool on) {
  if (auto* formatter = dynamic_cast<HelpFormatter*>(root.get_formatter().get()))
    formatter->show_long_help(on);
}

/// Whether the words hold --no-color. Help is shown while the words are parsed, before the parse
/// could say so: the words are looked at as they are.
bool asks_no_color(std::span<const char* const> args) {
  for (std::string_view word : args) {
    if (word == "--") return false;
    if (word == "--no-color") return true;
  }
  return false;
}

/// Help pages go to standard output, coloured as anything else written there would be.
void colour_pages(const CLI::App& root, std::span<const char* const> args) {
  if (auto* formatter = dynamic_cast<HelpFormatter*>(root.get_formatter().get()))
    formatter->colour_pages(zembu::utils::ui::printer::colour_for(STDOUT_FILENO, asks_no_color(args)));
}

/// The words that name `app`, the program's first.
std::string command_name(const CLI::App& app) {
  const CLI::App* parent = app.get_parent();
  return parent ? command_name(*parent) + " " + app.get_name() : app.get_name();
}

/// `zembu [group]... help <command>...`: the help of that command below `group`, or the refusal of
/// an unknown name.
ParseExit help_of(const CLI::App& group, const std::vector<std::string>& path) {
  const CLI::App* target = &group;
  std::string name = command_name(group);
  for (const auto& word : path) {
    auto found = target->get_subcommands([&word](const CLI::App* sub) {
      return sub->get_name() == word ||
             std::ranges::find(sub->get_aliases(), word) != sub->get_aliases().end();
    });
    if (found.empty()) return {fmt::format("The subcommand '{}' wasn't recognized\n{}", word, kRunHelp), 1};
    target = found.front();
    name += " " + target->get_name();
  }
  // Straight to the formatter: asking the root would give the help of `help`, the command chosen.
  show_long_help(group, true);
  return {target->get_formatter()->make_help(target, name, CLI::AppFormatMode::Normal), 0};
}

}  // namespace

Cli::Cli() : app_(std::make_unique<CLI::App>(std::string(kDescription), std::string(kProgram))) {
  CLI::App& root = *app_;
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->set_page(&root, HelpPage::Main);
  // Set before the commands are added: they inherit it, so that no command takes two subcommands.
  root.formatter(formatter);
  root.require_subcommand(0, 1);
  root.set_version_flag("-V,--version", fmt::format("{} {}", kProgram, kVersion));

  add_token_option(root, opts_);
  root.add_flag("-v,--verbose", verbose_, "Level of verbosity, can be used multiple times");
  root.add_flag("--json-log", opts_.json_log, "Log in json format rather than in plain text");
  add_no_color_option(root, opts_);
}

HeldDeclarations::HeldDeclarations(std::span<const std::string_view> words)
    : words_(words), outer_(std::exchange(held_declarations, this)) {}

HeldDeclarations::~HeldDeclarations() {
  held_declarations = outer_;
}

bool HeldDeclarations::names(const CLI::App& app) const {
  return std::ranges::any_of(words_,
                             [&app](std::string_view word) { return app.check_name(std::string(word)); });
}

void HeldDeclarations::release(std::size_t first) {
  // Declaring holds back more at the end of the list: indices stay valid.
  for (std::size_t i = first; i < held_.size(); ++i) {
    if (!held_[i].second || !names(*held_[i].first)) continue;
    const auto declare = std::exchange(held_[i].second, nullptr);
    const std::size_t below = held_.size();
    declare();
    release(below);
  }
}

void HeldDeclarations::declare_below(CLI::App& app, std::function<void()> declare) {
  if (HeldDeclarations* held = held_declarations)
    held->held_.emplace_back(&app, std::move(declare));
  else
    declare();
}

void Cli::declare(std::span<const char* const> words) {
  if (declared_) return;
  declared_ = true;
  CLI::App& root = *app_;
  auto& formatter = dynamic_cast<HelpFormatter&>(*root.get_formatter());
  // Declaring every command's options is most of what a short run costs. A command can only be
  // entered through its name, so a command none of the words names is declared by name and help
  // alone, at every level: the helps and refusals read the same, and the parse cannot tell the
  // difference.
  const std::vector<std::string_view> word_views(words.begin(), words.end());
  std::optional<HeldDeclarations> held;
  if (!whole_tree_) held.emplace(word_views);
  for (const CommandInfo& info : kCommands) {
    CLI::App* app = nullptr;
    if (!held || std::ranges::find(word_views, info.name) != word_views.end()) {
      const std::size_t first = held ? held->held() : 0;
      app = declare_command(root, info, opts_);
      // Before the settings below, which the commands declared under it would take on.
      if (held) held->release(first);
    } else {
      app = root.add_subcommand(std::string(info.name), std::string(info.help));
    }
    if (!info.listed) app->group("");
    if (info.page != HelpPage::None) formatter.set_page(app, info.page);
  }
  add_help_command(root, help_path_);
  complete_tree(root, opts_, held ? &*held : nullptr, help_path_);
}

const CLI::App& Cli::app() {
  whole_tree_ = true;
  declare({});
  return *app_;
}

Cli::~Cli() = default;

std::string Cli::masked_command_line(int argc, const char* const* argv) const {
  return opts::masked_command_line(std::span(argv, static_cast<std::size_t>(argc)), secrets_);
}

std::expected<void, ParseExit> Cli::parse(int argc, const char* const* argv) {
  // Every word goes on as text (ids into paths, names into messages): bytes that are no text are
  // refused before anything reads them.
  for (int i = 1; i < argc; ++i)
    if (!zembu_grpc::is_valid_utf8(argv[i]))
      return std::unexpected(ParseExit{fmt::format("Argument {} is not valid UTF-8\n{}", i, kRunHelp), 1});
  colour_pages(*app_, std::span(argv, static_cast<std::size_t>(argc)).subspan(argc > 0 ? 1 : 0));
  // Nothing at all: the root's help, as a refusal.
  declare(std::span(argv, static_cast<std::size_t>(argc)));
  if (argc <= 1) return std::unexpected(ParseExit{app_->help(), 1});
  const std::vector<std::string> words = parser_words(*app_, std::span(argv, static_cast<std::size_t>(argc)));
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  argv = pointers.data();
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  show_long_help(*app_, asks_long_help(args));
  // Where the secrets stand, from a declaration of their own: the one below runs its callbacks into
  // opts_ and cannot parse twice. First, so that an empty secret is refused as such rather than for
  // what the parser then made of the following words.
  std::vector<SecretValue> secrets;
  try {
    Cli fresh;
    fresh.whole_tree_ = whole_tree_;
    fresh.declare(std::span(argv, static_cast<std::size_t>(argc)));
    secrets = find_secret_values(*fresh.app_, std::span(argv, static_cast<std::size_t>(argc)));
    // What the command line hands the run as a secret (a token, a password, an environment value)
    // shows nowhere the run writes to, whatever quotes it back.
    for (const SecretValue& secret : secrets) {
      const std::string_view word = argv[secret.word];
      zembu_common::log::register_secret(word.substr(word.size() - std::min(secret.size, word.size())));
    }
  } catch (const EmptySecretValue& refused) {
    return std::unexpected(parse_exit(*app_, CLI::ArgumentMismatch(refused.what())));
  } catch (const CLI::ParseError&) {
    // The same words fail the parse below, which tells why.
  }
  try {
    app_->parse(argc, argv);
  } catch (const CLI::RequiredError& error) {
    // A command given alone that needs a subcommand shows its help, as a refusal.
    const CLI::App& chosen = chosen_command(*app_);
    // Words that are no subcommand are the better reason to give.
    if (auto extras = unexpected_words(*app_, args); !extras.empty())
      return std::unexpected(parse_exit(*app_, CLI::ExtrasError(std::move(extras))));
    if (needs_subcommand(chosen) && chosen.count_all() == 1)
      return std::unexpected(ParseExit{app_->help(), 1});
    return std::unexpected(parse_exit(*app_, error));
  } catch (const CLI::ExtrasError&) {
    return std::unexpected(parse_exit(*app_, CLI::ExtrasError(unexpected_words(*app_, args))));
  } catch (const CLI::ParseError& error) {
    return std::unexpected(parse_exit(*app_, error));
  }
  opts_.verbose = static_cast<std::uint8_t>(std::min(verbose_, 255));
  secrets_ = std::move(secrets);

  const CLI::App& chosen = chosen_command(*app_);
  if (chosen.get_name() == kHelpCommand && chosen.get_parent() != nullptr)
    return std::unexpected(help_of(*chosen.get_parent(), help_path_));
  return {};
}

}  // namespace zembu::opts
