/*
 * Deletes a batch of items one by one and holds the questions and warnings that go with it.
 * delete_all first has check_ids look at the whole batch, then calls the given deletion for each
 * id and sorts the outcomes into deleted, already gone and failed, the last being counted for the
 * final error.
 */
#include <fmt/format.h>

#include <cstdint>
#include <descriptor/ansi.hpp>
#include <variant>
#include <zembu/command/delete_all.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu::command {
namespace {

using utils::ui::printer::Printer;

/// Whether `error` is the platform's REST answer that the item is not there.
bool is_not_found(const utils::error::Error& error) {
  // The status sits two variants deep: the error must hold an Ai error, and that one a Response.
  // Any other alternative gives a null pointer and so counts as a real failure.
  const auto* platform = std::get_if<utils::error::Error::Ai>(&error.kind);
  if (!platform) return false;
  const auto* response = std::get_if<zembu_common::ai::error::Error::Response>(&platform->error.kind);
  return response && response->status_code == 404;
}

}  // namespace

dispatch::Result check_ids(std::span<const std::string> ids) {
  // Each id goes in as a span of one over the loop variable, and the first refusal ends the loop
  // with its error.
  for (const std::string_view id : ids)
    if (auto checked = zembu_common::ai::dez::check_segments({&id, 1}); !checked)
      return std::unexpected(utils::error::Error(std::move(checked.error())));
  return {};
}

dispatch::Result delete_all(std::string_view kind, std::span<const std::string> ids,
                            const std::function<Deleted(const std::string&)>& delete_one) {
  // Must come before the loop: with the ids "a", "..", "b", even "a" is left undeleted.
  if (auto checked = check_ids(ids); !checked) return checked;
  std::int32_t failed = 0;
  for (const std::string& id : ids) {
    const Deleted deleted = delete_one(id);
    if (deleted) {
      Printer::println_success(fmt::format("{} {} deleted !", id, kind));
    } else if (is_not_found(deleted.error())) {
      Printer::println_success(fmt::format("{} {} already deleted !", id, kind));
    } else {
      Printer::eprintln_fail(fmt::format("{} {} was not deleted : {}", id, kind, deleted.error().text()));
      // The loop goes on after a failure. Of three ids where one is deleted, one answers 404 and
      // one answers 500, `failed` ends at 1 and the command fails.
      ++failed;
    }
  }
  if (failed > 0)
    return std::unexpected(
        utils::error::Error::custom(fmt::format("{} {}(s) were not successfully deleted !", failed, kind)));
  return {};
}

Deleted confirm_deletion(std::string_view kind, std::string_view id, std::string_view why) {
  // The id may come from the platform (a label selector's lookup): only its printable characters
  // reach the terminal.
  auto confirmed = Printer::confirm(fmt::format("WARNING: {} {} {}. Do you want to delete it anyway?", kind,
                                                descriptor::sanitize(id), why));
  if (!confirmed) return std::unexpected(utils::error::Error(confirmed.error()));
  return {};
}

void warn_ids_ignored(std::span<const std::string> ids) {
  std::string listed;
  // The separator goes in front of each id but the first, told by `listed` still being empty.
  for (const std::string& id : ids)
    listed += (listed.empty() ? "" : ", ") + zembu_common::utils::error_kind::debug_of(id);
  Printer::println_warn(fmt::format("Ignoring id [{}] as you pass label selector", listed));
}

// The 100 in the text repeats the size of kLabelLookupPage, so the two must change together.
void warn_first_page_only() {
  Printer::println_warn("Label return more than 100 values will only delete first 100");
}

}  // namespace zembu::command
