#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/transfer/transfer_run.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu/utils/ui/stream.hpp>

namespace zembu::transfer {
namespace {

using utils::ui::printer::Printer;

/// The task of `container` and `input` run on `api`: progress bars only without -v.
template <class Input>
dispatch::Result run_task(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                          const Input& input, int verbosity) {
  auto task = sync_task::SyncTask::from(std::move(container), input);
  return std::move(task).run({}, api, std::nullopt, verbosity > 0);
}

/// Where a download from a store that keeps its own working copy (git) left the copy: the user's
/// folder holds nothing of it unless --output or a name put it there. Beside JSON progress the
/// line goes to standard error.
void say_where_the_copy_is(const std::filesystem::path& copy, const std::string& branch,
                           const opts::data::CommonDataDownload& input) {
  std::error_code ignored;
  std::filesystem::path shown = std::filesystem::absolute(copy, ignored).lexically_normal();
  if (!shown.has_filename() && shown.has_parent_path()) shown = shown.parent_path();  // "out/" is "out"
  std::string line = fmt::format("The working copy of branch {} is in {}", branch, shown.string());
  if (!input.output && input.objects.empty()) line += " (--output DIR/ places it in DIR/)";
  auto out = input.json ? utils::ui::printer::stderr_() : utils::ui::printer::stdout_();
  Printer::println_success(out, line);
}

}  // namespace

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                              const opts::data::CommonDataUpload& input, int verbosity) {
  return run_task(api, std::move(container), input, verbosity);
}

dispatch::Result run_transfer(const zembu_common::data::api::DynamicDataApi& api, std::string container,
                              const opts::data::CommonDataDownload& input, int verbosity) {
  const std::string branch = container;
  auto done = run_task(api, std::move(container), input, verbosity);
  if (const auto* copy = api->get_working_directory(); done && copy && !input.dry_run)
    say_where_the_copy_is(*copy, branch, input);
  return done;
}

}  // namespace zembu::transfer
