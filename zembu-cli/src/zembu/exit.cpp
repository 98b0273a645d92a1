#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <zembu/exit.hpp>
#include <zembu/logging.hpp>
#include <zembu/opts/program.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/event.hpp>

namespace zembu {
namespace {

constexpr zembu_common::log::Logger logger("zembu");

}  // namespace

void unwrap_or_exit(const std::expected<void, Error>& result) {
  if (result) return;
  const std::string text = result.error().text();
  logger.error(text);
  std::fputs("\n", stderr);
  utils::ui::printer::Printer::eprintln_fail(text);
  const std::string hint = fmt::format("\nTo print the full logs of this command:\n> {} debug {}\n",
                                       opts::kProgram, logging::session_id());
  std::fputs(hint.c_str(), stderr);
  std::fflush(nullptr);
  std::exit(1);
}

}  // namespace zembu
