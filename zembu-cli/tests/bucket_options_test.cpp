// The `zembu bucket` command line as the program parses it: each command line into the whole record,
// or the parser's exact refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"

namespace zembu::opts::bucket {
namespace {

using utils::OutputList;
using volume::Bucket;

// Pins down how words typed after `bucket` turn into records, for containers and for the objects
// inside them. Each table row pairs a list of words with one outcome: a `BucketShim` built by
// `shim`, or a string holding the refusal text. The tests hand a whole table to `expect_commands`,
// which does the parsing and comparing, so they hold data and no steps of their own. The rows
// share nothing but the constant `kData`, and no row builds on the result of another.
BucketShim shim(auto record) {
  // The `auto` parameter makes this a template, so one helper wraps every record type used in the
  // tables, as long as `command` can be initialised from it. The record is taken by value and
  // moved on, which suits the temporaries the rows build. Members a row leaves out of its
  // designated initialisers keep their defaults, so such a row also checks those defaults.
  return BucketShim{.command = std::move(record)};
}

// The record form of the reference `data@store1`: the part before the `@` is the container, the
// part after it the alias. List, upload, download and delete rows compare against this constant.
// Copy and move records keep the alias and the container in separate members and spell both values
// out, so a changed reference has to be changed in those rows too.
const Bucket kData{.container = "data", .alias = "store1"};

// Synonyms must give the same record type: `new` and `create`, or `rm`, `del`, `remove` and
// `delete`. The worker rows walk the edges of the range: 0 and 1024 are kept as given, while 1025
// is over the limit. 4294967295 still converts to a number and is refused by that same limit, but
// 4294967296 already fails the conversion, and -1 fails as a digit, so each has a different
// message. A deletion needs at least one of items, `--prefix` and `--all`.
TEST(BucketOptions, ContainerCommands) {
  // The record type is spelled out because a braced table gives the compiler nothing to deduce it
  // from. In the `-f date,name -f name` row the first value is split at its comma and the second
  // is appended, which gives three entries with `name` twice. Values are matched by exact case:
  // `json` is accepted and `JSON` is not.
  testing::expect_commands<BucketShim>(
      "bucket",
      {
          {{"ls", "KTA"}, shim(BucketList{.data_store = "KTA"})},
          // Keys accumulate in the order given; JSON keeps them for the handler to drop.
          {{"list", "KTA", "-p", "a-", "-o", "json", "-f", "date,name", "-f", "name"},
           shim(BucketList{.data_store = "KTA",
                           .prefix = "a-",
                           .output = {.output = OutputList::Json, .fields = {"date", "name", "name"}}})},
          {{"new", "KTA", "cont1"}, shim(BucketCreate{.data_store = "KTA", .container = "cont1"})},
          {{"create", "KTA", "cont1"}, shim(BucketCreate{.data_store = "KTA", .container = "cont1"})},
          {{"rm", "KTA", "cont1", "cont2"},
           shim(BucketDelete{.data_store = "KTA", .target = {.deleted_items = {"cont1", "cont2"}}})},
          {{"del", "KTA", "--all", "-y", "-w", "0"},
           shim(BucketDelete{.data_store = "KTA", .target = {.all = true}, .yes = true, .workers = 0u})},
          // The three members may come together: the deletion decides which counts.
          {{"remove", "KTA", "cont1", "-p", "x", "-a", "-w", "1024"},
           shim(BucketDelete{.data_store = "KTA",
                             .target = {.deleted_items = {"cont1"}, .prefix = "x", .all = true},
                             .workers = 1024u})},
          {{"delete", "KTA", "--prefix", "x"},
           shim(BucketDelete{.data_store = "KTA", .target = {.prefix = "x"}})},

          {{"list", "KTA", "-f", "size"},
           "--fields: 'size' isn't a valid value, possible values: {date,name}"},
          {{"list", "KTA", "-o", "JSON"},
           "--output: 'JSON' isn't a valid value, possible values: {json,yaml,table}"},
          {{"list", "K"}, "DATA_STORE: Invalid data store alias format"},
          {{"create", "KTA", "a b"}, "CONTAINER: Invalid container format"},
          {{"delete", "KTA"}, "<DELETED_ITEMS|--prefix <PREFIX>|--all> is required"},
          {{"delete", "KTA", "--all", "-w", "4294967296"},
           "--workers: number too large to fit in target type"},
          // Each worker is a thread: a count no store could use is refused before anything runs.
          {{"delete", "KTA", "--all", "-w", "1025"},
           "--workers: 1025 is more than the 1024 workers a command may run"},
          {{"delete", "KTA", "--all", "-w", "4294967295"},
           "--workers: 4294967295 is more than the 1024 workers a command may run"},
          {{"delete", "KTA", "--all", "-w", "-1"}, "--workers: invalid digit found in string"},
          {{"delete", "KTA", "--all", "-j"}, "The following argument was not expected: -j"},
      });
}

// The same short option can differ between subcommands. `-p` takes a value in `download` (`p/`)
// but is a plain flag in `mv`, where `logs/` is the source. `-j` is accepted by `upload` and
// `download` and refused by `delete`, which knows `--json`. A copy needs a second name or `-c`:
// `a.txt -c archive` leaves the destination unset and fills `destination_container`, while `a.txt`
// alone is refused. The two `--untar` conflicts are typed in opposite orders, yet both messages
// name `--untar` last.
TEST(BucketOptions, ObjectCommands) {
  // The move row has a second pair of braces because `alias` and `copy` belong to an object nested
  // in `ObjectMove`; they are not direct members that its own initialiser could name. The sortable
  // or selectable keys differ from those of containers: `bytes` and `etag` are valid here, and
  // `size` is refused in both tables.
  testing::expect_commands<BucketShim>(
      "bucket",
      {
          {{"object", "ls", "data@store1"}, shim(ObjectList{.bucket = kData})},
          {{"object", "list", "data@store1", "-f", "name,bytes", "-f", "etag", "-o", "table"},
           shim(ObjectList{.bucket = kData,
                           .output = {.output = OutputList::Table, .fields = {"name", "bytes", "etag"}}})},
          {{"object", "push", "data@store1", "a.txt", "dir1", "dir2", "-a", "in/"},
           shim(ObjectUpload{.bucket = kData,
                             .upload = {.paths = {"a.txt", "dir1", "dir2"}, .add_prefix = "in/"}})},
          {{"object", "upload", "data@store1", "dir1", "-j", "-w", "4", "--delete", "--trash", "trash/old/",
            "--dry-run", "--no-overwrite", "-r", "dir1/", "--tar", "backup.tar"},
           shim(ObjectUpload{.bucket = kData,
                             .upload = {.paths = {"dir1"},
                                        .remove_prefix = "dir1/",
                                        .no_overwrite = true,
                                        .json = true,
                                        .workers = 4u,
                                        .delete_ = true,
                                        .trash = "trash/old/",
                                        .dry_run = true,
                                        .tar = "backup.tar"}})},
          {{"object", "pull", "data@store1"}, shim(ObjectDownload{.bucket = kData})},
          {{"object", "download", "data@store1",    "a",        "b",  "-p", "p/", "-o",       "out/",
            "-r",     "x/",       "--no-overwrite", "--create", "-j", "-w", "3",  "--delete", "--trash",
            "t",      "--dry-run"},
           shim(ObjectDownload{.bucket = kData,
                               .download = {.objects = {"a", "b"},
                                            .prefix = "p/",
                                            .output = "out/",
                                            .remove_prefix = "x/",
                                            .no_overwrite = true,
                                            .create = true,
                                            .json = true,
                                            .workers = 3u,
                                            .delete_ = true,
                                            .trash = "t",
                                            .dry_run = true}})},
          {{"object", "download", "data@store1", "a", "-o", "out/", "--no-overwrite", "--untar"},
           shim(ObjectDownload{
               .bucket = kData,
               .download = {.objects = {"a"}, .output = "out/", .no_overwrite = true, .untar = true}})},
          // An archive is unpacked over what is there: it has nothing to delete.
          {{"object", "download", "data@store1", "a", "--untar", "--delete"}, "--delete excludes --untar"},
          {{"object", "download", "data@store1", "a", "--trash", "t", "--untar"}, "--trash excludes --untar"},
          {{"object", "delete", "data@store1", "--prefix", "logs/", "--json"},
           shim(ObjectDelete{.bucket = kData, .target = {.prefix = "logs/"}, .json = true})},
          {{"object", "rm", "data@store1", "o1", "o2", "-y", "-w", "2"},
           shim(ObjectDelete{
               .bucket = kData, .target = {.deleted_items = {"o1", "o2"}}, .yes = true, .workers = 2u})},
          {{"object", "copy", "data@store1", "a.txt", "b.txt"},
           shim(ObjectCopy{.alias = "store1",
                           .copy = {.container = "data", .source = "a.txt", .destination = "b.txt"}})},
          {{"object", "cp", "data@store1", "a.txt", "-c", "archive"},
           shim(ObjectCopy{
               .alias = "store1",
               .copy = {.container = "data", .source = "a.txt", .destination_container = "archive"}})},
          // Flags given before the reference are kept.
          {{"object", "mv", "-p", "-y", "-w", "4", "data@store1", "logs/", "old-logs/", "-c", "archive"},
           shim(ObjectMove{{.alias = "store1",
                            .copy = {.container = "data",
                                     .source = "logs/",
                                     .destination = "old-logs/",
                                     .destination_container = "archive",
                                     .prefix = true,
                                     .workers = 4u,
                                     .yes = true}}})},

          {{"object", "list", "data"},
           "BUCKET: Invalid bucket reference, must be formatted like container@alias"},
          {{"object", "list", "data@store1", "-f", "size"},
           "--fields: 'size' isn't a valid value, possible values: {date,bytes,name,description,etag}"},
          {{"object", "list", "data@store1", "-o", "JSON"},
           "--output: 'JSON' isn't a valid value, possible values: {json,yaml,table}"},
          {{"object", "upload", "data@store1"}, "PATHS is required"},
          {{"object", "upload", "data@store1", "dir1", "--tar"}, "--tar: 1 required TAR missing"},
          {{"object", "delete", "data@store1", "--all", "-j"}, "The following argument was not expected: -j"},
          {{"object", "delete", "data@store1"}, "<DELETED_ITEMS|--prefix <PREFIX>|--all> is required"},
          {{"object", "copy", "data@store1", "a.txt"}, "<DESTINATION|--container <CONTAINER>> is required"},
          {{"object", "copy", "data", "a.txt", "b.txt"},
           "BUCKET: Invalid bucket reference, must be formatted like container@alias"},
          {{"object", "copy", "data@store1", "a.txt", "-c", "bad name!"},
           "--container: Invalid container format"},
          {{"object", "copy", "data@store1", "a", "b", "c"}, "The following argument was not expected: c"},
          {{"object", "frobnicate"}, "The following argument was not expected: frobnicate"},
      });
}

}  // namespace
}  // namespace zembu::opts::bucket
