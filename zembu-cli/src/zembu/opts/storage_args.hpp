// The arguments the storage families (datastore, data, bucket) declare alike: data-store aliases,
// container names and bucket references checked while the command line is parsed, worker counts,
// the wizard switch, and groups of arguments of which at least one must be given. It needs the
// parser's full headers, so only the command-line sources include it.
#pragma once

#include <CLI/App.hpp>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zembu/opts/transfer.hpp>
#include <zembu/opts/volume.hpp>

namespace zembu::opts::storage {

/// The help text of the wizard switch of the `data` commands.
inline constexpr std::string_view kDisableWizardHelp =
    "if set true, does not prompt user for credentials if remote server did not return them upon data "
    "actions";
/// The help text of a data store given as the first positional of a `bucket` command.
inline constexpr std::string_view kObjectStoreHelp = "Object storage data store alias";

/// A data-store alias (positional `name`), refused unless it passes the alias check.
CLI::Option* add_alias(CLI::App& app, std::string name, std::string& alias, std::string help);
/// A container name (an option or a positional), refused unless it passes the container check.
CLI::Option* add_container(CLI::App& app, std::string name, std::string& container, std::string value_name,
                           std::string help);
CLI::Option* add_container(CLI::App& app, std::string name, std::optional<std::string>& container,
                           std::string value_name, std::string help);
/// `BUCKET` "container@data_store", required, into `bucket`.
CLI::Option* add_bucket(CLI::App& app, volume::Bucket& bucket);
/// `-w, --workers WORKERS`: 0 to the most workers a command may run (kMaxWorkers).
CLI::Option* add_workers(CLI::App& app, std::optional<std::uint32_t>& workers, std::string help);
/// `--disable-wizard`.
CLI::Option* add_disable_wizard(CLI::App& app, bool& disable_wizard);
/// A text option or positional taking any value.
CLI::Option* add_text(CLI::App& app, std::string name, std::optional<std::string>& text,
                      std::string value_name, std::string help);
CLI::Option* add_text(CLI::App& app, std::string name, std::string& text, std::string value_name,
                      std::string help);
CLI::Option* add_texts(CLI::App& app, std::string name, std::vector<std::string>& texts,
                       std::string value_name, std::string help);

/// The help texts in which `data upload` and `bucket object upload` differ.
struct UploadHelps {
  std::string_view add_prefix, remove_prefix, workers;
};

/// The options of every upload, PATHS first, after the positionals that name the container.
void add_upload_options(CLI::App& app, data::CommonDataUpload& upload, const UploadHelps& helps);
/// The options of every download, OBJECTS first, after the positionals that name the container.
void add_common_download(CLI::App& app, data::CommonDataDownload& download);

/// Once every word is read, refuses the command line unless one of `members` was given; the refusal
/// reads "<group> is required" (the group written as the usage line shows it).
void require_one_of(CLI::App& app, std::initializer_list<const CLI::Option*> members, std::string group);

}  // namespace zembu::opts::storage
