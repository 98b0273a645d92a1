// Secrets given on the command line: as a plain value, by naming an environment variable that holds
// one, or on standard input; when none is given, the command asks at a prompt. The order is fixed:
// the plain value, then the variable, then standard input. Giving several is not an error: the
// first in that order counts and the others are not read.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace zembu::utils::error {
struct Error;
}

namespace zembu::opts::secret {

/// --password-from-env VARIABLE, --password-from-stdin.
struct PasswordFromOptions {
  std::optional<std::string> env;
  bool stdin_ = false;
  bool operator==(const PasswordFromOptions&) const = default;
};

/// -p/--password PASSWORD and the two above.
struct PasswordOptions {
  std::optional<std::string> password;
  PasswordFromOptions from;
  bool operator==(const PasswordOptions&) const = default;
};

/// An optional positional PASSWORD and the two above.
struct PasswordPositional {
  std::optional<std::string> password;
  PasswordFromOptions from;
  bool operator==(const PasswordPositional&) const = default;
};

void add_password_from_options(CLI::App& app, PasswordFromOptions& options);
void add_password_options(CLI::App& app, PasswordOptions& options);
void add_password_positional(CLI::App& app, PasswordPositional& options);

/// A secret, none when not given, or why standard input could not be read.
using Secret = std::expected<std::optional<std::string>, zembu::utils::error::Error>;

/// The named variable's value as it is (none when unset or not UTF-8), else standard input (`input`)
/// read to its end with white space trimmed from both ends, else none. Input that cannot be read
/// or is not UTF-8 is an IO error.
Secret resolve(const PasswordFromOptions& options, int input = STDIN_FILENO);
/// The plain value, else as above.
Secret resolve(const PasswordOptions& options, int input = STDIN_FILENO);
Secret resolve(const PasswordPositional& options, int input = STDIN_FILENO);

/// The secret given, else one typed at a prompt asking `question`.
template <class Options>
std::expected<std::string, zembu::utils::error::Error> resolve_or_ask(const Options& options,
                                                                      std::string_view question,
                                                                      int input = STDIN_FILENO);

/// The most bytes of a secret read from standard input: far more than any password or key.
inline constexpr std::size_t kMaxInputBytes = 1024 * 1024;

/// A secret on `input`: all of it, or its first line (its line feed included) read a byte at a time
/// so that nothing after it is taken. An IO error when it cannot be read, is not UTF-8, or holds more
/// than kMaxInputBytes ("standard input cannot be read: larger than 1 MiB").
std::expected<std::string, zembu::utils::error::Error> read_input(int input, bool first_line);

/// `text` without the Unicode white space (line ends included) at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace zembu::opts::secret
