// The command line as the log records it: every argument as given, but the secrets. Where a secret
// stands is learnt from the parser itself, so that the log hides exactly the words the parser took as
// one, whatever the spelling.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zembu::opts {

/// Marks `option` (an option or a positional argument) as holding a secret: the log never shows the
/// value it is given.
void mark_secret(CLI::Option& option);
/// Marks `option`, whose values are assignments "name=value" (environment variables), as holding a
/// secret after the first "=": the log shows the names, never the values.
void mark_secret_assignment(CLI::Option& option);

/// A secret value on the command line: the last `size` characters of the word `word` (0 is the
/// program path). A value given as a word of its own covers that whole word; one glued to its option
/// ("--token=X", "-pX") only its end.
struct SecretValue {
  std::size_t word = 0;
  std::size_t size = 0;
  bool operator==(const SecretValue&) const = default;
};

/// A secret option given an empty value after "=" ("--token="). The parser would take the next word
/// as the secret instead, so the command line is refused; the message names the option as typed.
struct EmptySecretValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Parses `args` (the program path first) with `unparsed`, a declaration that has never parsed, and
/// says which words hold the values its secret options and positional arguments took. Words a
/// command accepts without declaring them (allow_extras) are read by their spelling: the value after
/// "=" of --token, --app-token and --password, after "-p", or the next such word after the bare
/// option. Throws EmptySecretValue, or else the parser's error.
std::vector<SecretValue> find_secret_values(CLI::App& unparsed, std::span<const char* const> args);

/// `args` joined by blanks, with "******" in place of every secret value, and of the password and
/// the secret query pairs of any other word that holds a URL.
std::string masked_command_line(std::span<const char* const> args, std::span<const SecretValue> secrets);

}  // namespace zembu::opts
