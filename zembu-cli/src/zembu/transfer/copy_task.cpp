/*
 * Copies or moves a single object, or the objects under a prefix, within a container or between
 * two. The two from functions bring different argument records into the same CopyTask, and run
 * carries it out: it refuses overlapping names, looks for the source, creates the destination
 * container and only then copies. A single object is handled directly, whereas a prefix goes
 * through a confirmation and a pool of workers that share one name stream and one set of counters.
 * Those counters decide the final result. copy_objects obtains the data API and starts run with
 * it.
 */
#include <fmt/format.h>

#include <utility>
#include <zembu/transfer/copy_task.hpp>
#include <zembu/transfer/listing.hpp>

namespace zembu::transfer {
namespace {

using zembu_common::data::api::DynamicDataApi;

// Used both when the first page shows an empty source and when the workers end without having met
// an item.
constexpr std::string_view kNothingToProcess = "Nothing to process";

Error onto_itself(std::string_view verb, std::string_view container, std::string_view name) {
  return Error::custom(fmt::format("Cannot {} an object onto itself: {}/{}", verb, container, name));
}

}  // namespace

// A missing destination part falls back to its source part: container "a", name "x" and
// destination container "b" alone give b/x. move is not set here and keeps its default.
CopyTask CopyTask::from(const opts::data::DataCopyArgs& input) {
  return {.source_container = input.container,
          .destination_container = input.destination_container.value_or(input.container),
          .source_name = input.name,
          .source_prefix = input.prefix,
          .destination_name = input.destination_name ? input.destination_name : input.name,
          .destination_prefix = input.destination_prefix ? input.destination_prefix : input.prefix,
          .workers = input.workers,
          .yes = input.yes};
}

// input.prefix only selects how source and destination are read, as prefixes or as whole names.
// Just one of source_name and source_prefix is set, because run takes the single-object path
// whenever source_name is present.
CopyTask CopyTask::from(const opts::bucket::ObjectCopyArgs& input) {
  CopyTask task{.source_container = input.container,
                .destination_container = input.destination_container.value_or(input.container),
                .workers = input.workers,
                .yes = input.yes};
  if (input.prefix) {
    task.source_prefix = input.source;
    task.destination_prefix = input.destination;
  } else {
    task.source_name = input.source;
    task.destination_name = input.destination;
  }
  return task;
}

// Returns success when the user declines or nothing is found, and an error when any item failed,
// even if others were done.
dispatch::Result CopyTask::run(const DynamicDataApi& api, const Ask& ask) const {
  const std::string_view verb = move ? "move" : "copy";
  const bool same_container = source_container == destination_container;

  if (source_name) {
    const std::string& destination = destination_name.value_or(*source_name);
    if (same_container && destination == *source_name)
      return std::unexpected(onto_itself(verb, source_container, destination));
  } else if (same_container) {
    // The new names are the destination prefix and what follows the source prefix: they can fall
    // under the source prefix exactly when one prefix begins with the other.
    const std::string from = source_prefix.value_or("");
    // Without any prefix both strings are empty, and every string starts with the empty one, so a
    // whole container is never copied into itself.
    const std::string to = destination_prefix.value_or(from);
    // Both directions matter. From "logs/" to "logs/old/", each new name is under the source
    // prefix. From "logs/app/" to "logs/", the object "logs/app/app/x" would become "logs/app/x".
    // The listing can still be running while workers write, so it could pick up such new names.
    // "a/" to "b/" passes.
    if (to.starts_with(from) || from.starts_with(to))
      return std::unexpected(Error::custom(fmt::format(
          "Cannot {} objects within container {} to names that fall under the source prefix \"{}\"", verb,
          source_container, from)));
  }

  // The source is looked for before the destination container is made: a copy that cannot start,
  // or that finds nothing to copy, leaves nothing behind.
  if (source_name) {
    auto found = api->get_object(source_container, *source_name);
    if (!found) return std::unexpected(Error(std::move(found.error())));
    // A successful call may still carry no object, which is reported as not found.
    if (!*found) return std::unexpected(Error(zembu_common::data::error::Error::ObjectNotFound{}));
  } else {
    auto listed = api->list_objects_from_marker(source_container, source_prefix, std::nullopt);
    if (!listed) return std::unexpected(Error(std::move(listed.error())));
    // An empty page that announces more proves nothing, so only an empty last page ends the
    // command here.
    if (listed->entries.empty() && !listed->more) {
      print_success(kNothingToProcess);
      return {};
    }
  }
  // Also reached when the destination exists or is the source container itself, so run relies on
  // this call succeeding for a container that is already there.
  if (auto created = api->create_container(destination_container); !created)
    return std::unexpected(Error(std::move(created.error())));

  if (source_name) {
    const std::string& destination = destination_name.value_or(*source_name);
    if (auto copied = api->copy_object(source_container, *source_name, destination_container, destination);
        !copied)
      return std::unexpected(Error(std::move(copied.error())));
    // The source is deleted only after the copy succeeded; if the deletion fails, both objects
    // remain and the error is returned.
    if (move)
      if (auto deleted = api->delete_object(source_container, *source_name, true); !deleted)
        return std::unexpected(Error(std::move(deleted.error())));
    return {};
  }

  // Declared before the names are gathered because confirmed_names already counts listing errors
  // in it.
  Counters counters;
  auto names = confirmed_names(listing::list_objects_to_handle(api, source_container, {}, source_prefix), yes,
                               verb, counters, ask);
  if (!names) return std::unexpected(std::move(names.error()));
  // An empty optional means the user did not agree, which is not a failure.
  if (!*names) return {};

  // Runs on several threads at once: the task's fields are only read, and the counters are atomic.
  // Each return ends one item, and its worker goes on to the next.
  auto done = for_each_in_pool(workers, **names, [&](NameStream::Item name) {
    if (!name) return report_failure(counters, verb, name.error().text());
    const std::string destination =
        zembu_common::data::api::copy_destination_name(*name, source_prefix, destination_prefix);
    // A name the store lists outside the source prefix keeps its name: it would be copied onto
    // itself, and a move would then delete the only copy.
    if (same_container && destination == *name)
      return report_failure(counters, verb, onto_itself(verb, source_container, *name).text());
    if (auto copied = api->copy_object(source_container, *name, destination_container, destination); !copied)
      return report_failure(counters, verb, copied.error().text());
    // A failed deletion counts the item as failed although its copy exists, so its name is not
    // printed.
    if (move)
      if (auto deleted = api->delete_object(source_container, *name, true); !deleted)
        return report_failure(counters, verb, deleted.error().text());
    ++counters.done;
    print_name(*name);
  });
  if (!done) return done;

  // Every worker has ended by now, so both counts are final.
  const std::uint64_t processed = counters.done, failed = counters.failed;
  if (processed == 0 && failed == 0) {
    print_success(kNothingToProcess);
    return {};
  }
  print_counts("Processed", processed, failed);
  if (failed == 0) return {};
  // With 8 done and 2 failed, the counts are printed first and the error then says 2; listing
  // errors are part of that number.
  return std::unexpected(Error::custom(fmt::format("{} objects were not processed", failed)));
}

dispatch::Result copy_objects(const DataCommand& command, dispatch::Env& env, std::string_view alias,
                              bool disable_wizard, CopyTask task) {
  // task is captured by reference, so the callback must not be kept beyond this call.
  return with_data_api(command, env, alias, disable_wizard, std::nullopt,
                       [&task](const DynamicDataApi& api) { return task.run(api); });
}

}  // namespace zembu::transfer
