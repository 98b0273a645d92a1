#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <zembu/exit.hpp>
#include <zembu/logging.hpp>
#include <zembu/opts/program.hpp>
#include <zembu/utils/error.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/stderr.hpp>

namespace zembu {
void unwrap_or_exit(const std::expected<void, Error>& result) {
  if (result) {
    // A command has succeeded only once what it printed is out: a full disk or a closed file is
    // its failure, whatever the command.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
    const int code = errno != 0 ? errno : EIO;
    unwrap_or_exit(
        std::unexpected(Error(utils::error::Error(std::error_code(code, std::system_category())))));
  }
  // The log and the failure line mask what the error may quote of the run's secrets.
  const std::string text = result.error().text();
  const std::string session = logging::report_failure(text);
  if (const auto* failed = std::get_if<Error::Utils>(&result.error().kind);
      failed && std::holds_alternative<utils::error::Error::SecretPrompt>(failed->error.kind)) {
    // The prompt has said all there is to say: nothing more is printed.
    std::fflush(nullptr);
    std::exit(utils::error::kSecretPromptExitCode);
  }
  zembu_common::log::write_stderr("\n");
  utils::ui::printer::Printer::eprintln_fail(text);
  zembu_common::log::write_stderr(
      fmt::format("\nTo print the full logs of this command:\n> {} debug {}\n", opts::kProgram, session));
  std::fflush(nullptr);
  std::exit(1);
}

}  // namespace zembu
