// The options of `zembu bucket`: the containers of an object-storage data store (list, create,
// delete) and, under `bucket object`, the objects of one container named by a bucket reference
// "container@alias" (list, upload, download, delete, copy, move).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu/opts/transfer.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/opts/volume.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::bucket {

/// What a bulk deletion removes, at least one given: the named items when there are any, else
/// those beginning with the prefix, else all of them (`all` only says so).
struct DeletionTarget {
  std::vector<std::string> deleted_items;
  std::optional<std::string> prefix;
  bool all = false;
  bool operator==(const DeletionTarget&) const = default;
};

/// The keys `bucket list --fields` accepts.
inline constexpr std::array<std::string_view, 2> kContainerFields = {"date", "name"};
/// The keys `bucket object list --fields` accepts: the columns of a listed object.
inline constexpr std::array<std::string_view, 5> kObjectFields = {"date", "bytes", "name", "description",
                                                                  "etag"};

/// `bucket list DATA_STORE [-p PREFIX] [-o OUTPUT] [-f FIELDS]` (also `ls`).
struct BucketList {
  std::string data_store;
  std::optional<std::string> prefix;
  utils::ListOutput output;
  bool operator==(const BucketList&) const = default;
};

/// `bucket create DATA_STORE CONTAINER` (also `new`).
struct BucketCreate {
  std::string data_store;
  std::string container;
  bool operator==(const BucketCreate&) const = default;
};

/// `bucket delete DATA_STORE <DELETED_ITEMS|--prefix|--all> [-y] [-w WORKERS]` (also `remove`, `rm`,
/// `del`).
struct BucketDelete {
  std::string data_store;
  DeletionTarget target;
  bool yes = false;
  std::optional<std::uint32_t> workers;
  bool operator==(const BucketDelete&) const = default;
};

/// `bucket object list BUCKET [-p PREFIX] [-o OUTPUT] [-f FIELDS]` (also `ls`).
struct ObjectList {
  volume::Bucket bucket;
  std::optional<std::string> prefix;
  utils::ListOutput output;
  bool operator==(const ObjectList&) const = default;
};

/// `bucket object delete BUCKET <DELETED_ITEMS|--prefix|--all> [-y] [-w WORKERS] [--json]`.
struct ObjectDelete {
  volume::Bucket bucket;
  DeletionTarget target;
  bool yes = false;
  std::optional<std::uint32_t> workers;
  bool json = false;
  bool operator==(const ObjectDelete&) const = default;
};

/// `bucket object copy BUCKET SOURCE <DESTINATION|--container CONTAINER> [-p] [-y] [-w WORKERS]` (also
/// `cp`): the bucket's container is the copy's source container.
struct ObjectCopy {
  std::string alias;  // the bucket's data store
  ObjectCopyArgs copy;
  bool operator==(const ObjectCopy&) const = default;
};

/// `bucket object move ...` (also `mv`): the arguments of a copy.
struct ObjectMove : ObjectCopy {
  bool operator==(const ObjectMove&) const = default;
};

/// The chosen `zembu bucket` command, `bucket object` ones included, in the order of the help.
struct BucketShim {
  std::variant<std::monostate, BucketList, BucketCreate, BucketDelete, ObjectList, ObjectUpload,
               ObjectDownload, ObjectDelete, ObjectCopy, ObjectMove>
      command;
  bool operator==(const BucketShim&) const = default;
};

/// Declares list, create, delete and object (with its six commands) under `bucket`.
void add_bucket_commands(CLI::App& family, BucketShim& shim);

}  // namespace zembu::opts::bucket
