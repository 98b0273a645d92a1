/*
 * Asks, deletes and sums up, for containers and for objects alike. Workers of a pool share one set
 * of counters, and the code after the pool turns the failures counted there into the command's
 * result. Containers given by name use neither pool nor counters. For objects the stream of names
 * is created first and passed on together with the question, so the set asked about and the set
 * deleted come from the same stream.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <descriptor/ansi.hpp>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <zembu/transfer/delete_command.hpp>
#include <zembu/transfer/listing.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>

namespace zembu::transfer {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using utils::ui::printer::Printer;
using zembu_common::data::api::Bucket;
using zembu_common::data::api::DynamicDataApi;

constexpr std::string_view kVerb = "delete";

/// The question asked before containers are deleted, their names escaped as table cells show them.
std::string container_question(const ContainerDelete& input) {
  // The cases come in the same order as in delete_containers: names, then prefix, then everything.
  // Keep the two in step, or the user would agree to one set and lose another.
  if (!input.names.empty()) {
    std::vector<std::string> names;
    for (const std::string& name : input.names) names.push_back(descriptor::sanitize(name));
    return fmt::format("Are you sure that you want to delete {} in data store {}?", fmt::join(names, ", "),
                       input.alias);
  }
  if (!input.prefix)
    return fmt::format("Are you sure that you want to delete ALL containers from data store {}?",
                       input.alias);
  return fmt::format("Are you sure that you want to delete containers starting with \"{}\" in data store {}?",
                     descriptor::sanitize(*input.prefix), input.alias);
}

/// The progress of an object deletion as its JSON lines give it, from the counts as they are now.
v1::DataSyncProgress progress_of(const Counters& counters) {
  // Read once, so that the three fields filled from it agree even while other workers raise the
  // counter. With 3 done, 1 failed and 2 skipped, completed, processed and total are all 3.
  const std::uint64_t deleted = counters.done;
  return {.completed = deleted,
          .direction = v1::data_sync_direction::DataSyncDirection::push,
          .failed = counters.failed,
          .processed = deleted,
          .skipped = counters.skipped,
          .total = deleted};
}

void print_progress(const v1::DataSyncProgress& progress) {
  // A failed write of one progress line is no reason to stop deleting.
  (void)Printer::print_json(progress);
}

}  // namespace

dispatch::Result delete_containers(const ContainerDelete& input, const OpenStore& open, const Ask& ask) {
  if (!input.yes) {
    auto agreed = ask(container_question(input));
    // A question that could not be asked is an error, whereas an answer of no is a success with
    // nothing changed.
    if (!agreed) return std::unexpected(std::move(agreed.error()));
    if (!*agreed) return {};
  }
  auto api = open();
  if (!api) return std::unexpected(std::move(api.error()));

  if (!input.names.empty()) {
    // Stops at the first failure without undoing anything: if the second of three names fails, the
    // first container is already gone and the third is untouched.
    for (const std::string& name : input.names)
      if (auto deleted = (*api)->delete_container(name); !deleted)
        return std::unexpected(Error(std::move(deleted.error())));
    return {};
  }

  auto containers = (*api)->list_all_containers(input.prefix);
  Counters counters;
  auto done = for_each_in_pool(
      input.workers, containers, [&](std::expected<Bucket, zembu_common::data::error::Error> entry) {
        // A listing error arrives as an item in place of a container. It is counted like a failed
        // deletion, so the command cannot end as a success after an incomplete listing.
        if (!entry) return report_failure(counters, kVerb, entry.error().text());
        if (auto deleted = (*api)->delete_container(entry->name()); !deleted)
          return report_failure(counters, kVerb, entry->name(), deleted.error().text());
        ++counters.done;
        print_name(entry->name());
      });
  if (!done) return done;

  print_counts("Deleted", counters.done, counters.failed);
  if (counters.failed == 0) return {};
  return std::unexpected(
      Error::custom(fmt::format("{} containers were not deleted", counters.failed.load())));
}

dispatch::Result delete_objects(const DynamicDataApi& api, const ObjectDelete& input, const Ask& ask) {
  Counters counters;
  auto names =
      confirmed_names(listing::list_objects_to_handle(api, input.container, input.names, input.prefix),
                      input.yes, kVerb, counters, ask);
  if (!names) return std::unexpected(std::move(names.error()));
  // No stream inside a successful result means that there is nothing to go on with, which is not a
  // failure.
  if (!*names) return {};

  // One progress line is two writes: lines of different workers must not mix.
  std::mutex printing;
  auto done = for_each_in_pool(input.workers, **names, [&](NameStream::Item name) {
    if (!name) return report_failure(counters, kVerb, name.error().text());
    auto deleted = api->delete_object(input.container, *name, true);
    if (!deleted) {
      // JSON lines carry the count of failures; the reason shows only in text mode.
      if (input.json)
        ++counters.failed;
      else
        report_failure(counters, kVerb, deleted.error().text());
    } else {
      // A call that succeeds but returns false counts as skipped, not as deleted, so it adds
      // neither to the final count nor to the failures.
      ++(*deleted ? counters.done : counters.skipped);
      if (!input.json) print_name(*name);
    }
    if (input.json) {
      // The counters are read under the lock too. Read before it, an older set of counts could be
      // printed after a newer one, and the progress would seem to run backwards.
      const std::lock_guard lock(printing);
      print_progress(progress_of(counters));
    }
  });
  if (!done) return done;

  // Plain copies taken after the pool has returned, so the checks, the summary and the error
  // message below use the same numbers.
  const std::uint64_t deleted = counters.done, failed = counters.failed;
  if (deleted == 0 && failed == 0) {
    if (input.json)
      print_progress({.direction = v1::data_sync_direction::DataSyncDirection::push});
    else
      print_success("Nothing to delete");
    return {};
  }
  // In JSON mode the progress lines were the summary.
  if (!input.json) print_counts("Deleted", deleted, failed);
  if (failed == 0) return {};
  return std::unexpected(Error::custom(fmt::format("{} objects were not deleted", failed)));
}

}  // namespace zembu::transfer
