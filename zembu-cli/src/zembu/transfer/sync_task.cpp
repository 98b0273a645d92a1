#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <descriptor/ansi.hpp>
#include <exception>
#include <filesystem>
#include <mutex>
#include <utility>
#include <zembu/transfer/bulk.hpp>
#include <zembu/transfer/sync_task.hpp>
#include <zembu/transfer/trash_container.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu::transfer::sync_task {
namespace {

namespace fs = std::filesystem;
namespace task = zembu_common::utils::task;
using zembu_common::data::event::DataEvent;

constexpr zembu_common::log::Logger logger("zembu::command::data::sync_task");

/// Whether the remove prefix begins a name the `task` maps, as the mapping reads it (after one
/// leading "./" of the name): the object names a download asks for, the paths of an upload's files.
/// A place it begins (the prefix, a folder, an object or a file named) has every name begun,
/// whatever the place holds. A folder it lies deeper in has one when that side holds a name there
/// at either start: the store for a download, the disk for an upload. Any other place has none.
std::expected<bool, Error> begins_a_name_of(const SyncTask& task, const DynamicDataApi& api) {
  const std::string plain = listing::prefixed_path(*task.remove_prefix, std::nullopt, std::nullopt);
  if (plain.empty()) return false;
  // A name beginning with "./" is read without it: one spelt "./" + plain is begun, and one
  // spelt as plain is begun only when plain does not begin with "./" itself.
  std::vector<std::string> starts;
  if (!plain.starts_with("./")) starts.push_back(plain);
  starts.push_back("./" + plain);
  const bool upload = task.direction.is_upload();
  std::vector<std::pair<std::string, bool>> places;  // each place, and whether it is a folder
  if (!upload && task.paths.empty()) places.emplace_back(task.direction.prefix.value_or(""), true);
  for (const std::string& path : upload ? task.objects_from_local() : task.paths)
    places.emplace_back(path, path.ends_with('/'));
  for (const auto& [place, folder] : places)
    for (const std::string& start : starts) {
      if (place.starts_with(start)) return true;
      if (!folder || !start.starts_with(place)) continue;
      if (upload) {
        std::error_code code;
        if (fs::is_directory(start, code)) return true;
        continue;
      }
      auto first = api->first_object_from_marker(task.container, start, std::nullopt);
      if (!first) return std::unexpected(Error(std::move(first.error())));
      if (*first && (*first)->name().starts_with(start)) return true;
    }
  return false;
}

/// The fields every transfer's options share.
template <class Options>
SyncTask common(std::string container, const Options& o) {
  SyncTask t;
  t.container = std::move(container);
  t.remove_prefix = o.remove_prefix;
  t.trash = o.trash;
  t.workers = o.workers;
  t.no_overwrite = o.no_overwrite;
  t.json = o.json;
  t.delete_ = o.delete_;
  t.dry_run = o.dry_run;
  return t;
}

/// Sends Finish for its worker however the worker ends: the progress display waits for every id.
struct FinishOnExit {
  const Worker& worker;
  ~FinishOnExit() { worker.send_event(DataEvent::Finish{}); }
};

/// One worker: takes actions from the shared stream until it ends, carrying each out; a failed
/// action or an error item is logged and reported as the worker's Error event.
void work(const Worker& worker, const DynamicDataApi& api, ActionStream& actions, std::mutex& reading,
          const SyncTask& sync) {
  const FinishOnExit finish{worker};
  zembu_common::log::run_maybe_with_log(worker.log_context(), [&] {
    for (;;) {
      std::optional<ActionStream::Item> item;
      {
        const std::lock_guard lock(reading);
        item = actions.recv();
      }
      if (!item) return;
      if (*item) {
        auto done = (*item)->exec(worker, api, sync.container);
        if (done) continue;
        logger.warn(fmt::format("{} error: {}", sync.direction.text(), done.error().text()));
        worker.send_event(DataEvent::Error{done.error().debug()});
      } else {
        logger.warn(fmt::format("{} error: {}", sync.direction.text(), item->error().debug()));
        worker.send_event(DataEvent::Error{item->error().debug()});
      }
    }
  });
}

std::optional<Error> check_prefix(const std::optional<std::string>& prefix, std::string_view name) {
  if (prefix && (prefix->empty() || !prefix->ends_with('/')))
    return Error::custom(fmt::format("{} should ends with a '/'", name));
  return std::nullopt;
}

/// The refusal of an upload none of whose paths leads to anything, before its container is made:
/// it would upload nothing. A missing path beside one that exists is a failed item of its own (the
/// walk's), and the run goes on with the others.
std::optional<Error> nothing_to_upload(const std::vector<std::string>& paths) {
  if (paths.empty() || !std::ranges::all_of(paths, listing::nothing_at)) return std::nullopt;
  return listing::no_such_root(paths.front());
}

/// The failure line the run would show for `action`, when it transfers a working copy that its
/// store refuses before changing anything (one in the middle of the user's own merge, say): a dry
/// run fails it alike, with the same line.
std::optional<std::string> refused_working_copy(const DynamicDataApi& api, std::string_view container,
                                                const sync_action::Action& action) {
  using sync_action::DownloadAction;
  using sync_action::UploadAction;
  const auto* download = std::get_if<DownloadAction>(&action.kind);
  const bool transfers =
      download ? std::holds_alternative<DownloadAction::Download>(download->kind)
               : std::holds_alternative<UploadAction::Upload>(std::get<UploadAction>(action.kind).kind);
  if (!transfers || !api->is_managing_files()) return std::nullopt;
  auto judged = api->transfer_refusal(container);
  if (judged) return std::nullopt;
  const DataEvent ready =
      download ? download->ready_event() : std::get<UploadAction>(action.kind).ready_event();
  return fmt::format("{}: {}", failure_text(std::get<DataEvent::Ready>(ready.kind).label),
                     failure_text(Error(std::move(judged.error())).debug()));
}

/// Says on standard error, once each, what the run noted: what its ignore files and entries that
/// could not be read mean for it, then the stages' own notes.
void say_notes(const SyncTask& task) {
  using zembu_common::utils::error_kind::debug_of;
  for (const listing::UnreadableIgnoreFile& file : task.notes.listing_report()->files()) {
    std::string line =
        fmt::format("the ignore file {} could not be read ({})", debug_of(file.path), file.reason);
    if (task.direction.is_upload()) line += ": the files it names may be uploaded";
    if (task.delete_) {
      line += task.direction.is_upload() ? ", and" : ":";
      line += " --delete deletes nothing";
      if (!file.folder.empty()) line += " at or below " + debug_of(file.folder);
    }
    task.notes.say(std::move(line));
  }
  if (task.delete_)
    for (const listing::UnreadableEntry& entry : task.notes.listing_report()->entries())
      task.notes.say(fmt::format("{} could not be read ({}): --delete deletes nothing at or below it",
                                 debug_of(entry.path), entry.reason));
  for (const std::string& line : task.notes.lines()) {
    logger.warn(line);
    utils::ui::printer::Printer::println_warn(line);
  }
}

/// Whether the folder at `path`, where nothing is, would be made: nothing is at it or at any
/// folder missing on its way (a link to nothing counts as something), and the nearest folder on the
/// way that is there may have folders made in it.
bool can_make_folder(const std::string& path) {
  fs::path there = fs::path(path).lexically_normal();
  if (!there.has_filename()) there = there.parent_path();
  struct ::stat status {};
  while (::lstat(there.empty() ? "." : there.c_str(), &status) != 0) {
    if (errno != ENOENT || there.empty()) return false;
    there = there.has_parent_path() ? there.parent_path() : fs::path();
  }
  const char* folder = there.empty() ? "." : there.c_str();
  return ::stat(folder, &status) == 0 && S_ISDIR(status.st_mode) && ::access(folder, W_OK | X_OK) == 0;
}

}  // namespace

void RunNotes::say(std::string line) const {
  const std::lock_guard lock(shared_->mutex);
  if (std::ranges::find(shared_->lines, line) == shared_->lines.end())
    shared_->lines.push_back(std::move(line));
}

std::vector<std::string> RunNotes::lines() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->lines;
}

SyncTask SyncTask::from(std::string container, const opts::data::CommonDataUpload& o) {
  SyncTask t = common(std::move(container), o);
  t.paths = o.paths;
  t.add_prefix = o.add_prefix;
  t.tar = o.tar;
  t.direction = SyncDirection::upload();
  t.create = true;
  t.archive = o.tar.has_value();
  return t;
}

SyncTask SyncTask::from(std::string container, const opts::data::CommonDataDownload& o) {
  SyncTask t = common(std::move(container), o);
  t.paths = o.objects;
  t.add_prefix = o.output;
  t.direction = SyncDirection::download(o.prefix);
  t.create = o.create;
  t.archive = o.untar;
  return t;
}

std::vector<std::string> SyncTask::objects_from_local() const {
  std::vector<std::string> objects;
  objects.reserve(paths.size());
  for (const std::string& path : paths) {
    std::error_code code;
    objects.push_back(!path.ends_with('/') && fs::is_directory(path, code) ? path + "/" : path);
  }
  return objects;
}

std::vector<std::string> SyncTask::objects_from_local_with_prefix() const {
  std::vector<std::string> names = objects_from_local();
  for (std::string& name : names) name = prefixes().map(name);
  return names;
}

std::expected<void, Error> SyncTask::run(
    std::vector<std::shared_ptr<progress_handle::ProgressHandle>> handles, DynamicDataApi api,
    std::optional<zembu_common::log::DataLogContext> context, bool hide) && {
  std::ranges::move(handles, std::back_inserter(progress_handles));
  api.log_context = std::move(context);

  if (auto refused = check_prefix(add_prefix, "add_prefix")) return std::unexpected(std::move(*refused));
  if (auto refused = check_prefix(remove_prefix, "remove_prefix"))
    return std::unexpected(std::move(*refused));
  if (direction.is_upload())
    if (auto missing = nothing_to_upload(paths)) return std::unexpected(std::move(*missing));
  // Every local file that a deletion would look at belongs to the working copy (its .git too).
  if (delete_ && api->is_managing_files()) {
    utils::ui::printer::Printer::println_warn(
        "--delete is ignored with a git data store: its working copy is transferred as a whole");
    delete_ = false;
  }
  // An archive is unpacked over what is there, and nothing is compared: nothing could be deleted
  // or moved to the trash as asked, so the run is refused before anything is touched.
  if (archive && !direction.is_upload() && (delete_ || trash))
    return std::unexpected(Error::custom(delete_ ? "--untar excludes --delete" : "--untar excludes --trash"));
  if (delete_ && archive) {
    utils::ui::printer::Printer::println_warn(
        "--delete is ignored with --tar: each path goes up as one archive, and nothing is compared");
    delete_ = false;
  }
  if (delete_ && !direction.is_upload() && !add_prefix) {
    utils::ui::printer::Printer::println_warn(
        "--delete is ignored without an output folder: it needs --output DIR/, the folder it deletes in");
    delete_ = false;
  }
  // Every archive would be stored under the one name: each would replace the one before.
  if (archive && tar && paths.size() > 1)
    return std::unexpected(
        Error::custom("--tar takes one path: the archives of several would share one name"));
  if (delete_ && remove_prefix) {
    auto begins = begins_a_name_of(*this, api);
    if (!begins) return std::unexpected(std::move(begins.error()));
    remove_prefix_begins_a_name = *begins;
  }
  if (delete_) {
    auto roots = delete_roots();
    if (!roots) return std::unexpected(std::move(roots.error()));
    if (auto inside = trash_in_place(*roots)) return std::unexpected(std::move(*inside));
  }
  // A trash that could take nothing refuses the run, and its dry run alike, before anything moves.
  if (delete_ && trash)
    if (auto refused = direction.is_upload()
                           ? refused_trash_container(api, *trash)
                           : refused_trash_folder(*add_prefix, *trash, *notes.listing_report()))
      return std::unexpected(std::move(*refused));

  lists_working_copy = !direction.is_upload() && paths.empty() && api->get_working_directory() != nullptr;
  // A dry run makes no container: one the run would make is listed as the empty one it would be.
  if (!api->is_managing_files() && create && dry_run) {
    auto listed = api->list_objects_from_marker(container, std::nullopt, std::nullopt);
    container_to_make =
        !listed &&
        std::holds_alternative<zembu_common::data::error::Error::ContainerNotFound>(listed.error().kind);
  } else if (!api->is_managing_files() && create) {
    if (auto created = api->create_container(container); !created)
      return std::unexpected(Error(created.error()));
  }
  if (!direction.is_upload() && add_prefix && !api->is_managing_files()) {
    struct ::stat st {};
    if (::stat(add_prefix->c_str(), &st) != 0) {
      // A dry run makes no output folder either: one the run would make is read as the empty one
      // it would be. One that cannot be made fails as in the run, which makes nothing on the way.
      if (dry_run && can_make_folder(*add_prefix)) {
        output_to_make = true;
      } else {
        std::error_code code;
        fs::create_directories(*add_prefix, code);
        if (code) return std::unexpected(Error(code));
      }
    }
  }

  if (dry_run) {
    // Nothing shows the progress of a dry run: its events are dropped as they are sent, rather than
    // kept unread, a few for every item listed, until the run ends.
    auto [sender, receiver] = task::unbounded_channel<zembu_common::data::event::WorkerEvent>();
    receiver.close();
    const Worker producer(0, std::move(sender), api.log_context);
    auto actions = action_receiver(api, producer);
    using utils::ui::printer::Output;
    const Output output = json
                              ? Output::json()
                              : Output::table(direction.is_upload() ? sync_action::UploadAction::headers()
                                                                    : sync_action::DownloadAction::headers());
    // What the run would fail is failed here with the same lines, and the dry run ends as the run
    // would: its items are listed, its failures after them.
    std::vector<std::string> failures;
    std::size_t failed = 0;
    const auto fail = [&](std::string line) {
      if (++failed <= progress::kMaxRecordedErrors) failures.push_back(std::move(line));
    };
    auto printed = utils::ui::printer::Printer::print_stream(
        [&] {
          auto item = actions.recv();
          for (; item; item = actions.recv()) {
            if (!*item) {
              fail("unknown: " + failure_text(item->error().debug()));
            } else if (auto refused = refused_working_copy(api, container, **item)) {
              fail(std::move(*refused));
            } else {
              break;
            }
          }
          return item;
        },
        output);
    // Once its stream has ended, the decision stage has noted all it will.
    say_notes(*this);
    if (!printed) return printed;
    if (failed == 0) return {};
    utils::ui::printer::Printer::eprintln_fail(fmt::format("Failed     {}", failed));
    for (const std::string& line : failures)
      utils::ui::printer::Printer::eprintln_fail(descriptor::sanitize(line));
    return std::unexpected(
        Error::custom(fmt::format("{} file(s) were not transferred successfully", failed)));
  }

  const std::uint32_t count = pool_size(workers);
  progress::TransferManager manager(
      count, hide, json, dry_run,
      direction.is_upload() ? progress::kDirectionPush : progress::kDirectionPull);
  for (const auto& handle : progress_handles) manager.add_progress_handle(handle);

  const Worker producer(0, manager.sender(), api.log_context);
  ActionStream actions = action_receiver(api, producer);
  const auto sync = std::make_shared<const SyncTask>(std::move(*this));
  std::mutex reading;
  std::vector<task::JoinHandle<void>> pool;
  pool.reserve(count);
  for (std::uint32_t id = 0; id < count; ++id)
    pool.push_back(task::spawn([&, sync, worker = Worker(id, manager.sender(), api.log_context)] {
      work(worker, api, actions, reading, *sync);
    }));
  manager.handle_progress();

  const std::optional<std::string> failure = join_all(pool);
  say_notes(*sync);
  if (const std::size_t errors = manager.errors().size(); errors > 0)
    return std::unexpected(
        Error::custom(fmt::format("{} file(s) were not transferred successfully", errors)));
  if (failure) return std::unexpected(Error::custom("Worker error: " + *failure));
  return {};
}

}  // namespace zembu::transfer::sync_task
