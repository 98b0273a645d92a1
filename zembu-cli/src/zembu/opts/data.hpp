// The options of the deprecated `zembu data` family: containers and objects of a data store named
// by its alias (list, upload, download, delete, copy, move), the data regions, and the whole
// data-store family again under `data store`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include <zembu/opts/data_store.hpp>
#include <zembu/opts/transfer.hpp>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::data {

/// `data list DATA_STORE [CONTAINER] [-p PREFIX] [-o OUTPUT] [-f FIELDS] [--disable-wizard]` (also
/// `ls`): the containers of the store, or the objects of CONTAINER.
struct DataList {
  std::string data_store;
  std::optional<std::string> container;
  std::optional<std::string> prefix;
  utils::ListOutput output;  // --fields given once, split at commas, any key
  bool disable_wizard = false;
  bool operator==(const DataList&) const = default;
};

/// `data delete DATA_STORE [CONTAINER [OBJECTS...]] [-p PREFIX | -a] [-y] [-w WORKERS] [--json]
/// [--disable-wizard]`.
struct DataDelete {
  std::string data_store;
  std::optional<std::string> container;
  std::vector<std::string> objects;
  std::optional<std::string> prefix;
  bool all = false;
  bool yes = false;
  std::optional<std::uint32_t> workers;
  bool json = false;
  bool disable_wizard = false;
  bool operator==(const DataDelete&) const = default;
};

/// `data region [-o OUTPUT]`.
struct DataRegionList {
  utils::ListOutput output;
  bool operator==(const DataRegionList&) const = default;
};

/// `data copy DATA_STORE CONTAINER [-o OBJECT | -p PREFIX] [-c CONTAINER_DEST] [-n NAME_DEST]
/// [-d PREFIX_DEST] [-y] [-w WORKERS] [--disable-wizard]`.
struct DataCopy {
  std::string data_store;
  DataCopyArgs copy;
  bool disable_wizard = false;
  bool operator==(const DataCopy&) const = default;
};

/// `data move ...`: the arguments of a copy.
struct DataMove : DataCopy {
  bool operator==(const DataMove&) const = default;
};

/// The chosen `zembu data` command, in the order of the help listing.
struct DataShim {
  std::variant<std::monostate, DataList, DataUpload, DataDownload, DataDelete, DataRegionList, DataCopy,
               DataMove, data_store::DataStoreShim>
      command;
  bool operator==(const DataShim&) const = default;
};

/// Declares list, upload, download, delete, region, copy, move and store under `data`.
void add_data_commands(CLI::App& family, DataShim& shim);

}  // namespace zembu::opts::data
