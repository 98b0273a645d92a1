/*
 * Declares the password options and later turns what they hold into one secret string. The
 * `resolve` overloads try the sources in a fixed order and report a secret, none, or a read error;
 * `resolve_or_ask` builds on them and prompts only on none. Secrets taken from the environment,
 * standard input or the prompt pass through `held`, which registers them for masking before they
 * are returned.
 */
#include <CLI/App.hpp>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <zembu/opts/command_line.hpp>
#include <zembu/opts/secret.hpp>
#include <zembu/utils/error.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::opts::secret {
namespace {

using zembu::utils::error::Error;

constexpr std::string_view kPasswordHelp = "Plain text password (discouraged)";

/// Whether `c` is white space as Unicode defines it.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

}  // namespace

// The UTF-8 check covers the whole text, so callers such as `trim_unicode_space` decode only
// well-formed input.
std::expected<std::string, Error> read_input(int input, bool first_line) {
  namespace platform = zembu_common::utils::platform;
  auto text =
      first_line ? platform::read_line(input, kMaxInputBytes) : platform::read_all(input, kMaxInputBytes);
  if (!text) return std::unexpected(Error::unreadable("standard input", text.error()));
  if (!zembu_grpc::is_valid_utf8(*text))
    return std::unexpected(Error(std::make_error_code(std::errc::illegal_byte_sequence)));
  return std::move(*text);
}

// Works on whole code points, not bytes. For U+3000, a space, "ab" and a line feed (7 bytes),
// `begin` moves 0, 3, 4 and `end` moves 7, 6, leaving the two bytes "ab". The result is a view
// into `text`, so it must not outlive it.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(zembu_grpc::next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Stopping at `begin` keeps text made only of white space from being walked past: it yields an
  // empty view.
  while (end > begin) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, at which decoding has
    // to start.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    std::size_t at = start;
    if (!is_unicode_space(zembu_grpc::next_code_point(text, at))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

void add_password_from_options(CLI::App& app, PasswordFromOptions& options) {
  app.add_option("--password-from-env", options.env, "Read password from an environment variable")
      ->type_name("VARIABLE");
  app.add_flag("--password-from-stdin", options.stdin_, "Read password from standard input");
}

void add_password_options(CLI::App& app, PasswordOptions& options) {
  mark_secret(
      *app.add_option("-p,--password", options.password, std::string(kPasswordHelp))->type_name("PASSWORD"));
  add_password_from_options(app, options.from);
}

void add_password_positional(CLI::App& app, PasswordPositional& options) {
  mark_secret(*app.add_option("PASSWORD", options.password, std::string(kPasswordHelp)));
  add_password_from_options(app, options.from);
}

namespace {

/// `text`, which the run's log and failure texts mask from now on.
std::string held(std::string text) {
  zembu_common::log::register_secret(text);
  return text;
}

}  // namespace

Secret resolve(const PasswordFromOptions& options, int input) {
  if (options.env) {
    const char* value = std::getenv(options.env->c_str());
    // A named variable that is unset or not UTF-8 ends the search: standard input is not tried
    // even if its flag was given too.
    if (!value || !zembu_grpc::is_valid_utf8(value)) return std::nullopt;
    return held(value);
  }
  if (!options.stdin_) return std::nullopt;
  auto text = read_input(input, false);
  if (!text) return std::unexpected(std::move(text.error()));
  // Trimming drops the line feed that `echo` or a file usually adds. Blank input gives an empty
  // secret, not none, so no prompt follows.
  return held(std::string(trim_unicode_space(*text)));
}

Secret resolve(const PasswordOptions& options, int input) {
  if (options.password) return options.password;
  return resolve(options.from, input);
}

Secret resolve(const PasswordPositional& options, int input) {
  if (options.password) return options.password;
  return resolve(options.from, input);
}

template <class Options>
std::expected<std::string, Error> resolve_or_ask(const Options& options, std::string_view question,
                                                 int input) {
  // Three outcomes are told apart: an error is passed on without prompting, a secret is returned,
  // and none leads to the prompt.
  auto given = resolve(options, input);
  if (!given) return std::unexpected(std::move(given.error()));
  if (*given) return std::move(**given);
  auto typed = zembu::utils::ui::printer::Printer::ask_password(question);
  if (!typed) return std::unexpected(Error(typed.error()));
  return held(std::move(*typed));
}

// The template's body lives in this source, so each options type that other sources use needs an
// instantiation here.
template std::expected<std::string, Error> resolve_or_ask(const PasswordOptions&, std::string_view, int);
template std::expected<std::string, Error> resolve_or_ask(const PasswordPositional&, std::string_view, int);

}  // namespace zembu::opts::secret
