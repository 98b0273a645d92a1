/*
 * Builds a completion script from the declared command line and writes it to standard output. The
 * declaration is walked into a tree, each `help` command is given its siblings' names, and the
 * generator for the shell turns the tree into text. Generators flatten the tree with nodes() and
 * index it with lookup(), so the scripts follow typed words through keys made of a command's path,
 * a comma and a word. The nodes point into the tree, which must stay alive and unchanged while
 * they are in use.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <zembu/command/completion.hpp>

namespace zembu::command::completion {

std::vector<Node> nodes(const opts::CommandSpec& root) {
  std::vector<Node> all{{root.name, &root}};
  // The vector is both result and work queue, which gives breadth-first order. It grows inside the
  // loop, so it is indexed: a push may move the elements and invalidate iterators. With a root
  // named `zembu`, `bucket` gets the key `zembu__bucket` and its `object` gets
  // `zembu__bucket__object`.
  for (std::size_t i = 0; i < all.size(); ++i)
    for (const auto& sub : all[i].command->subcommands) all.push_back({all[i].key + "__" + sub.name, &sub});
  return all;
}

Lookup lookup(const std::vector<Node>& all) {
  Lookup out;
  for (const auto& node : all) {
    for (const auto& sub : node.command->subcommands) {
      const std::string to = node.key + "__" + sub.name;
      out.steps.emplace_back(node.key + "," + sub.name, to);
      // An alias leads to the key of the real name, so both spellings continue from the same
      // command.
      for (const auto& alias : sub.aliases) out.steps.emplace_back(node.key + "," + alias, to);
    }
    for (const auto& option : node.command->options) {
      // A plain flag gets no entry, so the scripts read the word after it as an ordinary word.
      if (!option.takes_value) continue;
      for (const auto& spelling : option.spellings) {
        out.takes_value.push_back(node.key + "," + spelling);
        // Each key in `values` is also in `takes_value`, so a script has to test `values` first to
        // offer the listed words.
        if (!option.values.empty()) out.values.emplace_back(node.key + "," + spelling, option.values);
      }
    }
  }
  return out;
}

std::vector<Candidate> option_candidates(const opts::CommandSpec& command) {
  std::vector<Candidate> out;
  for (const auto& option : command.options)
    for (const auto& spelling : option.spellings) out.push_back({spelling, option.help});
  return out;
}

std::vector<Candidate> word_candidates(const opts::CommandSpec& command) {
  std::vector<Candidate> out;
  for (const auto& sub : command.subcommands) {
    out.push_back({sub.name, sub.help});
    for (const auto& alias : sub.aliases) out.push_back({alias, sub.help});
  }
  // Argument values have no help text; generators that need one put the word itself in its place.
  for (const auto& value : command.values) out.push_back({value, ""});
  return out;
}

std::string double_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  // For example, `it's` becomes `'it''s'`.
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + '\'';
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

namespace {

/// `help` takes the name of a command: the scripts offer the names of the commands beside it, as
/// they offer any other positional's accepted values, in every group that has one.
void offer_commands_after_help(opts::CommandSpec& group) {
  for (auto& sub : group.subcommands) offer_commands_after_help(sub);
  auto help = std::ranges::find(group.subcommands, std::string("help"), &opts::CommandSpec::name);
  if (help == group.subcommands.end()) return;
  // Only names are added, not aliases, and `help` does not offer itself.
  for (const auto& command : group.subcommands)
    if (command.name != help->name) help->values.push_back(command.name);
}

}  // namespace

std::string script(opts::Shell shell) {
  opts::Cli cli;
  opts::CommandSpec root = opts::walk(cli.app());
  // Has to come before the generator runs, since generators read these values and keep pointers
  // into the tree.
  offer_commands_after_help(root);
  using Generator = std::string (*)(const opts::CommandSpec&);
  // Indexed by opts::Shell.
  static constexpr std::array<Generator, 5> generators = {bash_script, elvish_script, fish_script,
                                                          powershell_script, zsh_script};
  // The array order must match the enumeration's, and a new shell needs its generator at its own
  // index.
  return generators[static_cast<std::size_t>(shell)](root);
}

dispatch::Result run(const opts::Completion& options, dispatch::Env&) {
  const std::string text = script(options.shell);
  // Output is buffered, so a write error may show up only at the flush; both are tested. EIO
  // stands in when errno is zero, as a zero code would mean success.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return std::unexpected(utils::error::Error(std::error_code(errno ? errno : EIO, std::system_category())));
  return {};
}

}  // namespace zembu::command::completion
