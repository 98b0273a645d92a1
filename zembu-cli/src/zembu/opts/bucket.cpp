/*
 * Declares the command line of `zembu bucket` at two levels: containers in a data store, and under
 * `object` the items inside one container. Both levels fill the same shim, with a separate record
 * type for each subcommand. Helpers declare what several commands share, namely the store, the
 * deletion target and the arguments of copy and move. The option callbacks write into the records
 * by reference during parsing, so the records must not move before it ends. Rules that span
 * several options are handed to require_one_of, since no single option can be marked required.
 */
#include <CLI/App.hpp>
#include <string>
#include <string_view>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/bucket.hpp>
#include <zembu/opts/help.hpp>
#include <zembu/opts/storage_args.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::bucket {
namespace {

using storage::add_text;
using utils::add_flag_once;

// Shared by both `list` commands, though the column names they accept differ: kObjectFields for
// objects, kContainerFields for containers.
constexpr std::string_view kFieldsHelp = "Comma separated list of fields to display with \"table\" output";
constexpr std::string_view kWorkersHelp = "Number of workers to use";
constexpr std::string_view kYesHelp = "Do not ask for confirmation";

void add_data_store(CLI::App& app, std::string& alias) {
  storage::add_alias(app, "DATA_STORE", alias, std::string(storage::kObjectStoreHelp))->required();
}

/// DELETED_ITEMS, --prefix and --all, one of them at least; `usage` is the command's fixed usage line.
void add_deletion_target(CLI::App& app, DeletionTarget& r, std::string usage) {
  // Callers declare their store or bucket before calling this, because positionals are filled in
  // order: in `delete main a b`, main is the data store, and a and b are the items.
  const CLI::Option* items = storage::add_texts(app, "DELETED_ITEMS", r.deleted_items, "DELETED_ITEMS",
                                                "List of items to be deleted");
  const CLI::Option* prefix =
      add_text(app, "-p,--prefix", r.prefix, "PREFIX", "Items beginning with <PREFIX>");
  const CLI::Option* all = add_flag_once(app, "-a,--all", r.all, "All items");
  // None of the three is marked required, as each may be left out when another is given. Without
  // this check a bare `delete main` would parse as a deletion that names no target.
  storage::require_one_of(app, {items, prefix, all}, "<DELETED_ITEMS|--prefix <PREFIX>|--all>");
  // The usage line is plain text passed in by the caller, so it has to be edited by hand when the
  // positionals or the target options change.
  set_usage(app, std::move(usage));
}

/// The arguments of `copy` and `move`.
void add_copy_args(CLI::App& app, ObjectCopy& r) {
  // The reference names the store and the container copied from.
  app.add_option_function<std::string>(
         "BUCKET",
         [&r](const std::string& text) {
           // One word fills two fields, which add_arg can't do with its single target, so the
           // option is declared by hand. With `photos@main`, the container is photos and the alias
           // is main. The result is dereferenced without a test because the check below has
           // already run the same reader on the text, and the parser runs checks before callbacks.
           // Removing that check, or giving it another reader, would make the dereference
           // undefined for a malformed reference.
           auto bucket = *utils::read_arg<volume::Bucket>(text);
           r.alias = std::move(bucket.alias);
           r.copy.container = std::move(bucket.container);
         },
         "container@data_store")
      ->check(utils::detail::reader_check<volume::Bucket>("BUCKET", utils::DefaultReader<volume::Bucket>{}))
      ->type_name("")
      ->required();
  add_text(app, "SOURCE", r.copy.source, "SOURCE", "Source object")->required();
  // Left optional because --container can stand in for it; the rule that one of them is present is
  // set at the end of this function.
  const CLI::Option* name =
      add_text(app, "DESTINATION", r.copy.destination, "DESTINATION", "Destination object");
  const CLI::Option* container =
      storage::add_container(app, "-c,--container", r.copy.destination_container, "CONTAINER",
                             "Destination container in the same data store");
  // Here -p is a flag, unlike the -p of the list and delete commands, which takes a text. A word
  // after it is read as the next positional: in `copy photos@main 2023/ -p old/`, old/ becomes
  // DESTINATION.
  add_flag_once(app, "-p,--prefix", r.copy.prefix, "Handle element by matching prefix instead of name");
  add_flag_once(app, "-y,--yes", r.copy.yes, std::string(kYesHelp));
  storage::add_workers(app, r.copy.workers, std::string(kWorkersHelp));
  // Both options must already be declared, as the check works on their pointers.
  storage::require_one_of(app, {name, container}, "<DESTINATION|--container <CONTAINER>>");
}

/// `copy` or `move` (Record) with its alias and fixed usage line.
template <class Record>
void add_copy_command(CLI::App& object, std::string name, std::string alias, std::string help,
                      BucketShim& shim) {
  // `name` is copied, not moved like `help`, because the usage line below still needs it. Record
  // must be usable as an ObjectCopy, since add_copy_args declares the arguments of both commands.
  CLI::App* app = add_variant_command<Record>(object, name, std::move(help), shim,
                                              [](CLI::App& a, Record& r) { add_copy_args(a, r); });
  app->alias(std::move(alias));
  // For `copy` this gives "zembu bucket object copy [OPTIONS] <BUCKET> <SOURCE>
  // <DESTINATION|--container <CONTAINER>>".
  set_usage(*app, "zembu bucket object " + name +
                      " [OPTIONS] <BUCKET> <SOURCE> <DESTINATION|--container <CONTAINER>>");
}

void add_object_commands(CLI::App& object, BucketShim& shim) {
  add_variant_command<ObjectList>(
      object, "list", "List objects in a container", shim,
      [](CLI::App& app, ObjectList& r) {
        storage::add_bucket(app, r.bucket);
        add_text(app, "-p,--prefix", r.prefix, "PREFIX", "Only list objects beginning with <PREFIX>");
        utils::add_list_output(app, r.output, {.possible_values = kObjectFields, .help = kFieldsHelp});
      })
      ->alias("ls");
  add_variant_command<ObjectUpload>(object, "upload", "Upload local data to a container", shim,
                                    [](CLI::App& app, ObjectUpload& r) {
                                      storage::add_bucket(app, r.bucket);
                                      storage::add_upload_options(
                                          app, r.upload,
                                          {.add_prefix = "Add prefix to uploaded objects",
                                           .remove_prefix = "Remove prefix from uploaded objects",
                                           .workers = "Number of workers to use"});
                                    })
      ->alias("push");
  add_variant_command<ObjectDownload>(object, "download", "Download data from a container", shim,
                                      [](CLI::App& app, ObjectDownload& r) {
                                        storage::add_bucket(app, r.bucket);
                                        storage::add_common_download(app, r.download);
                                      })
      ->alias("pull");
  add_variant_command<ObjectDelete>(
      object, "delete", "Delete objects from a container", shim,
      [](CLI::App& app, ObjectDelete& r) {
        // BUCKET has to come before the list of items, or the first word would be taken as an item
        // to delete.
        storage::add_bucket(app, r.bucket);
        add_deletion_target(
            app, r.target,
            "zembu bucket object delete [OPTIONS] <BUCKET> <DELETED_ITEMS|--prefix <PREFIX>|--all>");
        add_flag_once(app, "-y,--yes", r.yes, std::string(kYesHelp));
        storage::add_workers(app, r.workers, std::string(kWorkersHelp));
        add_flag_once(app, "--json", r.json, "Output json progress");
      })
      ->alias("remove")
      ->alias("rm")
      ->alias("del");
  // Copy and move differ only in record type, name, alias and help, so the record type is what
  // tells a later step whether to move or to copy.
  add_copy_command<ObjectCopy>(object, "copy", "cp", "Copy an object within a data store", shim);
  add_copy_command<ObjectMove>(object, "move", "mv", "Move an object within a data store", shim);
}

}  // namespace

void add_bucket_commands(CLI::App& family, BucketShim& shim) {
  add_variant_command<BucketList>(
      family, "list", "List containers in a remote Object Storage", shim,
      [](CLI::App& app, BucketList& r) {
        add_data_store(app, r.data_store);
        add_text(app, "-p,--prefix", r.prefix, "PREFIX", "Only list containers beginning with <PREFIX>");
        utils::add_list_output(app, r.output, {.possible_values = kContainerFields, .help = kFieldsHelp});
      })
      ->alias("ls");
  add_variant_command<BucketCreate>(family, "create", "Create a container in a remote Object Storage", shim,
                                    [](CLI::App& app, BucketCreate& r) {
                                      add_data_store(app, r.data_store);
                                      storage::add_container(
                                          app, "CONTAINER", r.container, "CONTAINER",
                                          "Container name (see naming rules using : `zembu "
                                          "bucket --help`)")
                                          ->required();
                                    })
      ->alias("new");
  add_variant_command<BucketDelete>(
      family, "delete", "Delete containers from a remote Object Storage", shim,
      [](CLI::App& app, BucketDelete& r) {
        // Deletes whole containers, so the first positional is a data store alone, where `object
        // delete` takes a container in a store.
        add_data_store(app, r.data_store);
        add_deletion_target(
            app, r.target,
            "zembu bucket delete [OPTIONS] <DATA_STORE> <DELETED_ITEMS|--prefix <PREFIX>|--all>");
        add_flag_once(app, "-y,--yes", r.yes, std::string(kYesHelp));
        storage::add_workers(app, r.workers, std::string(kWorkersHelp));
      })
      ->alias("remove")
      ->alias("rm")
      ->alias("del");
  // `object` is a group with no record of its own. Its `list` and `delete` don't clash with those
  // above because they belong to a different parent command.
  add_object_commands(
      *family.add_subcommand("object", "Sub commands on remote Object Storage containers content"), shim);
}

}  // namespace zembu::opts::bucket
