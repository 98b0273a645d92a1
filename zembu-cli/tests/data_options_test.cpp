// The deprecated `zembu data` command line as the program parses it: each command line into the
// whole record, or the parser's exact refusal. (`data store` is datastore_options_test.cpp's.)
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu/opts/opts.hpp>

#include "command_cases.hpp"

namespace zembu::opts::data {
namespace {

using utils::OutputList;

// Wraps one subcommand's record in the `DataShim` the parser is expected to yield. The `auto`
// parameter lets one helper serve each record type in the table, so `DataShim::command` must be
// constructible from any record passed here. A field that a row's designated initializer leaves
// out keeps the record's own default, which makes a short row such as `ls KTA` also state what the
// absent options come to: no container, no prefix, the wizard not disabled. Changing a default in
// a record therefore changes what these rows expect, without any edit to them.
DataShim shim(auto record) {
  return DataShim{.command = std::move(record)};
}

// A row pairs the arguments after `data` with either a record or the refusal text. Short flags
// depend on the subcommand: `-o` is the output format for `list` and `region` but the object for
// `copy` and `move`. Worker counts are tested around two bounds: 4294967296 is 2^32 and fails as a
// number, 4294967295 still fits 32 bits and meets the limit instead, 1024 passes, 1025 does not,
// and 0 is kept as given. An exclusion message has its own order, not the typed one: `-n a -p b`
// yields "--prefix excludes --name-dest". `copy` with neither object nor prefix still parses.
TEST(DataOptions, Subcommands) {
  testing::expect_commands<DataShim>(
      "data",
      {
          {{"ls", "KTA"}, shim(DataList{.data_store = "KTA"})},
          // The fields are not checked here: the table decides.
          {{"list", "KTA", "cont1", "-p", "a/", "-o", "yaml", "-f", "name,size", "--disable-wizard"},
           shim(DataList{.data_store = "KTA",
                         .container = "cont1",
                         .prefix = "a/",
                         .output = {.output = OutputList::Yaml, .fields = {"name", "size"}},
                         .disable_wizard = true})},
          {{"upload", "KTA", "my-container", "f1", "f2", "-a", "run1/", "-r", "data/", "-j", "-w", "3",
            "--tar", "b.tar", "--disable-wizard"},
           shim(DataUpload{.data_store = "KTA",
                           .container = "my-container",
                           .upload = {.paths = {"f1", "f2"},
                                      .add_prefix = "run1/",
                                      .remove_prefix = "data/",
                                      .json = true,
                                      .workers = 3u,
                                      .tar = "b.tar"},
                           .disable_wizard = true})},
          {{"download", "KTA", "cont1"}, shim(DataDownload{.data_store = "KTA", .container = "cont1"})},
          {{"download", "KTA", "cont1", "o1", "--untar", "-p", "backups", "--disable-wizard"},
           shim(DataDownload{.data_store = "KTA",
                             .container = "cont1",
                             .download = {.objects = {"o1"}, .prefix = "backups", .untar = true},
                             .disable_wizard = true})},
          {{"delete", "KTA"}, shim(DataDelete{.data_store = "KTA"})},
          {{"delete", "KTA", "cont1", "o1", "o2", "-y", "-w", "1024", "--json"},
           shim(DataDelete{.data_store = "KTA",
                           .container = "cont1",
                           .objects = {"o1", "o2"},
                           .yes = true,
                           .workers = 1024u,
                           .json = true})},
          {{"delete", "KTA", "cont1", "--all"},
           shim(DataDelete{.data_store = "KTA", .container = "cont1", .all = true})},
          {{"region", "-o", "json"}, shim(DataRegionList{.output = {OutputList::Json}})},
          {{"copy", "KTA", "cont1", "-o", "a.txt", "-n", "b.txt", "-c", "cont2"},
           shim(DataCopy{.data_store = "KTA",
                         .copy = {.container = "cont1",
                                  .name = "a.txt",
                                  .destination_container = "cont2",
                                  .destination_name = "b.txt"}})},
          {{"move", "KTA", "cont1", "-p", "logs/", "-d", "old/", "-y", "-w", "0", "--disable-wizard"},
           shim(DataMove{{.data_store = "KTA",
                          .copy = {.container = "cont1",
                                   .prefix = "logs/",
                                   .destination_prefix = "old/",
                                   .workers = 0u,
                                   .yes = true},
                          .disable_wizard = true}})},
          {{"copy", "KTA", "cont1"}, shim(DataCopy{.data_store = "KTA", .copy = {.container = "cont1"}})},

          {{"list", "KTA", "-o", "JSON"},
           "--output: 'JSON' isn't a valid value, possible values: {json,yaml,table}"},
          {{"list"}, "DATA_STORE is required"},
          {{"list", "KTA", "ab"}, "CONTAINER: Invalid container format"},
          {{"download", "KTA"}, "CONTAINER is required"},
          {{"download", "KTA", "cont1", "o1", "--untar", "--delete", "--dry-run"},
           "--delete excludes --untar"},
          {{"download", "KTA", "cont1", "o1", "--untar", "--trash", "bin/"}, "--trash excludes --untar"},
          {{"upload", "KTA", "cont1"}, "PATHS is required"},
          {{"upload", "KTA", "ab", "f"}, "CONTAINER: Invalid container format"},
          {{"delete", "KTA", "cont1", "-p", "a", "--all"}, "--prefix excludes --all"},
          {{"delete", "KTA", "cont1", "-w", "4294967296"},
           "--workers: number too large to fit in target type"},
          {{"upload", "KTA", "cont1", "f", "-w", "4294967295"},
           "--workers: 4294967295 is more than the 1024 workers a command may run"},
          {{"download", "KTA", "cont1", "-w", "1025"},
           "--workers: 1025 is more than the 1024 workers a command may run"},
          {{"copy", "KTA", "cont1", "-p", "a/", "-w", "2000"},
           "--workers: 2000 is more than the 1024 workers a command may run"},
          {{"copy", "KTA", "cont1", "-o", "a", "-p", "b"}, "--object excludes --prefix"},
          {{"copy", "KTA", "cont1", "-n", "a", "-p", "b"}, "--prefix excludes --name-dest"},
          {{"move", "KTA", "cont1", "-o", "a", "-d", "b"}, "--object excludes --prefix-dest"},
          {{"copy", "KTA", "cont1", "-c", "x"}, "--container-dest: Invalid container format"},
          {{"region", "-o", "description"},
           "--output: 'description' isn't a valid value, possible values: {json,yaml,table}"},
      });
}

}  // namespace
}  // namespace zembu::opts::data
