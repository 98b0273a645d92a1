/*
 * Declares arguments for storage commands on a CLI11 app and binds them to the caller's fields.
 * Small helpers (`add_text`, `add_container`, `add_workers` and the like) forward to `add_arg`
 * with the reader or check that suits the field; the upload and download functions combine them
 * into full option sets. Values are therefore converted and checked while parsing, whereas
 * `require_one_of` looks across several options once parsing is complete. The bound fields must
 * outlive the parse.
 */
#include <fmt/format.h>

#include <utility>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/storage_args.hpp>
#include <zembu/opts/workers.hpp>

namespace zembu::opts::storage {
namespace {

using utils::add_arg;
using utils::kAnyValue;
using utils::kText;

// Wrapping the validators in lambdas gives `add_arg` a plain callable that takes just the text.
constexpr auto kAlias = [](std::string_view text) { return volume::validate_alias(text); };
constexpr auto kContainer = [](std::string_view text) { return volume::validate_container(text); };

constexpr std::string_view kDeleteHelp =
    "Should also delete files in remote storage that are not present locally. !!WARNING!! we strongly advise "
    "to use `--dry-run` once before launching this command for real, also see the `--trash` option";
constexpr std::string_view kDryRunHelp =
    "Doesn't execute anything but display what actions would be done if this flag was not set";

}  // namespace

// Positionals fill in the order they are declared, so the caller must add those naming the
// container before calling this.
void add_upload_options(CLI::App& app, data::CommonDataUpload& r, const UploadHelps& helps) {
  add_texts(app, "PATHS", r.paths, "PATHS", "Name of file or directory to upload")->required();
  add_text(app, "-a,--add-prefix", r.add_prefix, "ADD_PREFIX", std::string(helps.add_prefix));
  add_text(app, "-r,--remove-prefix", r.remove_prefix, "REMOVE_PREFIX", std::string(helps.remove_prefix));
  utils::add_flag_once(app, "--no-overwrite", r.no_overwrite, "Do not overwrite objects");
  utils::add_flag_once(app, "-j,--json", r.json, "Output json progress");
  add_workers(app, r.workers, std::string(helps.workers));
  utils::add_flag_once(app, "--delete", r.delete_, std::string(kDeleteHelp));
  add_text(
      app, "--trash", r.trash, "TRASH",
      "Move files to this container and folder instead of deleting them, to be used with `--delete` (eg. "
      "`--trash trash_container/job1/`)");
  utils::add_flag_once(app, "--dry-run", r.dry_run, std::string(kDryRunHelp));
  add_text(app, "--tar", r.tar, "TAR", "Compress all paths inside a tar archive before uploading it");
}

void add_common_download(CLI::App& app, data::CommonDataDownload& r) {
  // Not marked required here, unlike PATHS of an upload, so a download may name no object and
  // choose by prefix instead.
  add_texts(app, "OBJECTS", r.objects, "OBJECTS", "Names of objects to download");
  add_text(app, "-p,--prefix", r.prefix, "PREFIX", "Only download items beginning with <prefix>");
  add_text(app, "-o,--output", r.output, "OUTPUT", "Add prefix to downloaded items");
  add_text(app, "-r,--remove-prefix", r.remove_prefix, "REMOVE_PREFIX",
           "Remove prefix from downloaded items");
  utils::add_flag_once(app, "--no-overwrite", r.no_overwrite, "Do not overwrite files");
  utils::add_flag_once(app, "--create", r.create, "Create container if it does not exist");
  utils::add_flag_once(app, "-j,--json", r.json, "Output json progress");
  add_workers(app, r.workers, "Number of workers to use for downloading objects");
  // This option and `--trash` are kept in variables because `--untar` must name them in its
  // exclusions below.
  CLI::Option* delete_ = utils::add_flag_once(
      app, "--delete", r.delete_,
      "Should also delete files locally if they are not present on remote. !!WARNING!! we "
      "strongly advise to use `--dry-run` once before launching this command for real, also "
      "see the `--trash` option");
  CLI::Option* trash =
      add_text(app, "--trash", r.trash, "TRASH",
               "Move files to this folder instead of deleting them, to be used with `--delete`");
  utils::add_flag_once(app, "--dry-run", r.dry_run, std::string(kDryRunHelp));
  // An archive is unpacked over what is there, comparing nothing: it has nothing to delete.
  CLI::Option* untar =
      utils::add_flag_once(app, "--untar", r.untar, "Uncompress given archive from object store");
  // CLI11 applies an exclusion in both directions, so `--untar --delete` is refused whichever
  // comes first. `--untar --dry-run` stays allowed.
  untar->excludes(delete_);
  untar->excludes(trash);
}

CLI::Option* add_alias(CLI::App& app, std::string name, std::string& alias, std::string help) {
  // The name doubles as the value name, and the copy has to be made first: within the call,
  // arguments are evaluated in no fixed order, so `name` could already be moved from.
  std::string value_name = name;
  return add_arg(app, std::move(name), alias, std::move(value_name), std::move(help), kAnyValue, kAlias);
}

CLI::Option* add_container(CLI::App& app, std::string name, std::string& container, std::string value_name,
                           std::string help) {
  return add_arg(app, std::move(name), container, std::move(value_name), std::move(help), kAnyValue,
                 kContainer);
}

// Same check as the overload above, for a container that may be left out: the field then stays
// unset.
CLI::Option* add_container(CLI::App& app, std::string name, std::optional<std::string>& container,
                           std::string value_name, std::string help) {
  return add_arg(app, std::move(name), container, std::move(value_name), std::move(help), kAnyValue,
                 kContainer);
}

CLI::Option* add_bucket(CLI::App& app, volume::Bucket& bucket) {
  return add_arg(app, "BUCKET", bucket, "BUCKET", "container@data_store")->required();
}

CLI::Option* add_workers(CLI::App& app, std::optional<std::uint32_t>& workers, std::string help) {
  // Reads the number first, then applies the limit, so text that is no valid number keeps the
  // reader's own error. The limit itself is accepted: 0 and `kMaxWorkers` pass, while `kMaxWorkers
  // + 1` is refused with a message naming both numbers.
  constexpr auto kWorkers = [](std::string_view text) -> std::expected<std::uint32_t, std::string> {
    auto count = utils::read_arg<std::uint32_t>(text);
    if (count && *count > kMaxWorkers)
      return std::unexpected(
          fmt::format("{} is more than the {} workers a command may run", *count, kMaxWorkers));
    return count;
  };
  return add_arg(app, "-w,--workers", workers, "WORKERS", std::move(help), kAnyValue, kWorkers);
}

CLI::Option* add_disable_wizard(CLI::App& app, bool& disable_wizard) {
  return utils::add_flag_once(app, "--disable-wizard", disable_wizard, std::string(kDisableWizardHelp));
}

// The three text helpers differ only in their target: an optional that stays unset when not given,
// a plain string, or a list.
CLI::Option* add_text(CLI::App& app, std::string name, std::optional<std::string>& text,
                      std::string value_name, std::string help) {
  return add_arg(app, std::move(name), text, std::move(value_name), std::move(help), kAnyValue, kText);
}

CLI::Option* add_text(CLI::App& app, std::string name, std::string& text, std::string value_name,
                      std::string help) {
  return add_arg(app, std::move(name), text, std::move(value_name), std::move(help), kAnyValue, kText);
}

CLI::Option* add_texts(CLI::App& app, std::string name, std::vector<std::string>& texts,
                       std::string value_name, std::string help) {
  return add_arg(app, std::move(name), texts, std::move(value_name), std::move(help), kAnyValue, kText);
}

void require_one_of(CLI::App& app, std::initializer_list<const CLI::Option*> members, std::string group) {
  // The members are copied into a vector because an initializer_list's array is gone by the time
  // the callback runs. CLI11 keeps one such callback per app, so a second call on the same `app`
  // would replace the first group. The callback set by `add_variant_command` is a separate one and
  // is not affected.
  app.parse_complete_callback([members = std::vector<const CLI::Option*>(members), group = std::move(group)] {
    for (const CLI::Option* member : members)
      if (member->count() > 0) return;
    throw CLI::RequiredError(group);
  });
}

}  // namespace zembu::opts::storage
