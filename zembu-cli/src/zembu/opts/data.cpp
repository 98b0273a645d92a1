/*
 * Declares the options of the object-storage commands, tying each command to a record type that is
 * one alternative of the shim's variant. add_data_commands hands add_variant_command a declaring
 * function per command, and that function binds positionals and flags to the record's fields. Copy
 * and move share one declaration, while the store command nests the whole data-store family as a
 * record of its own. CLI11 fills positionals in the order they are declared, so the order of calls
 * in the helpers is part of the command line.
 */
#include <CLI/App.hpp>
#include <string>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/data.hpp>
#include <zembu/opts/storage_args.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::data {
namespace {

using storage::add_text;
using utils::add_flag_once;

// Opens with a full stop because add_data_store appends it straight to the caller's help: "Data
// store of the container" becomes "Data store of the container. You can get a list...". Help texts
// passed there must not end in a full stop themselves.
constexpr std::string_view kStoreListHint =
    ". You can get a list of all available stores for the object storage by typing `zembu datastore list`";
constexpr std::string_view kYesHelp = "Do not ask for confirmation";
// One text covers both tables, since the same --fields option applies whether the command lists
// containers or the objects of one container, and the two have different fields.
constexpr std::string_view kListFieldsHelp =
    "List of fields to display if the chosen output is \"table\". Fields must be separated by a comma: "
    "','. For object [available fields: type, size, name]. For container [available fields: objects, "
    "size, name]";

/// DATA_STORE, any text; `help` says which container it holds, before the hint.
void add_data_store(CLI::App& app, std::string& alias, std::string_view help) {
  add_text(app, "DATA_STORE", alias, "DATA_STORE", std::string(help) + std::string(kStoreListHint))
      ->required();
}

// The mandatory form, for upload, download, copy and move, whose container is a plain string. List
// and delete call storage::add_container directly because their container may be left out.
void add_container(CLI::App& app, std::string& container, std::string help) {
  storage::add_container(app, "CONTAINER", container, "CONTAINER", std::move(help))->required();
}

void add_list_args(CLI::App& app, DataList& r) {
  add_data_store(app, r.data_store, "Data store of the container");
  storage::add_container(app, "CONTAINER", r.container, "CONTAINER", "Name of container to list");
  add_text(app, "-p,--prefix", r.prefix, "PREFIX", "Only list objects beginning with <prefix>");
  utils::add_list_output(app, r.output, {.help = kListFieldsHelp, .single_text = true});
  storage::add_disable_wizard(app, r.disable_wizard);
}

void add_delete_args(CLI::App& app, DataDelete& r) {
  add_data_store(app, r.data_store, "Data store of the container");
  storage::add_container(app, "CONTAINER", r.container, "CONTAINER", "Name of container to list");
  // Positionals fill in order: objects are never given without a container.
  storage::add_texts(app, "OBJECTS", r.objects, "OBJECTS", "Name of object to delete");
  CLI::Option* prefix =
      add_text(app, "-p,--prefix", r.prefix, "PREFIX", "Only delete items beginning with <prefix>");
  CLI::Option* all = add_flag_once(app, "-a,--all", r.all, "Delete all items in selected data container");
  // CLI11 records an exclusion on both options, so this one call rejects `-p logs -a` and `-a -p
  // logs` alike.
  prefix->excludes(all);
  add_flag_once(app, "-y,--yes", r.yes, std::string(kYesHelp));
  storage::add_workers(app, r.workers, "Number of workers to use for deleting items");
  add_flag_once(app, "--json", r.json, "Output json progress");
  storage::add_disable_wizard(app, r.disable_wizard);
}

// Serves copy and move alike. -o picks one object and -p a group of them, and each has its own
// renaming option: -n for the object, -d for the prefix. Only the two positionals are required
// here.
void add_copy_args(CLI::App& app, DataCopy& r) {
  add_data_store(app, r.data_store, "Data store of the container");
  add_container(app, r.copy.container, "Name of container");
  CLI::Option* object = add_text(app, "-o,--object", r.copy.name, "OBJECT", "Name of the object");
  CLI::Option* prefix = add_text(app, "-p,--prefix", r.copy.prefix, "PREFIX", "Prefix of the objects");
  // Takes part in none of the exclusions below, so it can be combined with either -o or -p.
  storage::add_container(app, "-c,--container-dest", r.copy.destination_container, "CONTAINER_DEST",
                         "Destination container of the object (if not specified original container is kept)");
  CLI::Option* name =
      add_text(app, "-n,--name-dest", r.copy.destination_name, "NAME_DEST",
               "Destination name of the object (if not specified original object name is kept)");
  CLI::Option* prefix_dest =
      add_text(app, "-d,--prefix-dest", r.copy.destination_prefix, "PREFIX_DEST",
               "Destination prefix of the objects (if not specified original prefix is kept)");
  // Three pairs are refused: -o with -p, -n with -p, and -d with -o. So `-o a.bin -n b.bin` and
  // `-p raw/ -d done/` parse, while `-o a.bin -d done/` does not.
  object->excludes(prefix);
  name->excludes(prefix);
  prefix_dest->excludes(object);
  add_flag_once(app, "-y,--yes", r.copy.yes, std::string(kYesHelp));
  storage::add_workers(app, r.copy.workers, "Number of workers to use to process items");
  storage::add_disable_wizard(app, r.disable_wizard);
}

}  // namespace

// CLI11 lists subcommands in the order they are added, so the calls follow the alternatives of
// DataShim::command. A new command needs an alternative there as well as a call here.
void add_data_commands(CLI::App& family, DataShim& shim) {
  add_variant_command<DataList>(family, "list", "List containers or objects in a remote Object Storage", shim,
                                add_list_args)
      ->alias("ls");
  add_variant_command<DataUpload>(
      family, "upload", "Upload data from a local file or folder to a remote Object Storage", shim,
      [](CLI::App& app, DataUpload& r) {
        add_data_store(app, r.data_store, "Data store of the container to upload to");
        add_container(app, r.container, "Name of container to upload to");
        storage::add_upload_options(app, r.upload,
                                    {.add_prefix = "Add prefix to uploaded items",
                                     .remove_prefix = "Remove prefix from uploaded items",
                                     .workers = "Number of workers to use for uploading objects"});
        storage::add_disable_wizard(app, r.disable_wizard);
      });
  add_variant_command<DataDownload>(
      family, "download", "Download data from a remote Object Storage to a local file or folder", shim,
      [](CLI::App& app, DataDownload& r) {
        add_data_store(app, r.data_store, "Data store of the container to download from");
        add_container(app, r.container, "Name of container to download from");
        storage::add_common_download(app, r.download);
        storage::add_disable_wizard(app, r.disable_wizard);
      });
  add_variant_command<DataDelete>(
      family, "delete", "Delete container or objects from a remote Object Storage", shim, add_delete_args);
  add_variant_command<DataRegionList>(
      family, "region", "List available regions for Object Storage data", shim,
      [](CLI::App& app, DataRegionList& r) { utils::add_list_output(app, r.output, utils::kNoFields); });
  add_variant_command<DataCopy>(family, "copy", "Copy an object in a remote Object Storage", shim,
                                [](CLI::App& app, DataCopy& r) { add_copy_args(app, r); });
  // DataMove derives from DataCopy, so its record binds to the DataCopy& of add_copy_args. The
  // fields are the same; only the record's type tells a move from a copy.
  add_variant_command<DataMove>(family, "move", "Move an object in a remote Object Storage", shim,
                                [](CLI::App& app, DataMove& r) { add_copy_args(app, r); });
  // The record is itself a shim, so the choice is held at two levels: for `data store list`,
  // shim.command holds a DataStoreShim whose own command holds a DataStoreList.
  add_variant_command<data_store::DataStoreShim>(family, "store", "Manage data stores", shim,
                                                 data_store::add_data_store_commands);
}

}  // namespace zembu::opts::data
