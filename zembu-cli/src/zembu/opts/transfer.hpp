// The option records of the transfer commands, `data upload|download|copy|move` and `bucket object
// upload|download|copy|move`: plain values, filled by the command-line parser and turned by the
// transfer engine into a sync task or a copy task. Absent options leave an empty list, no value or
// false; the defaults (eight workers and so on) belong to the task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <zembu/opts/volume.hpp>

namespace zembu::opts::data {

/// What every upload takes, whichever way its container is named.
struct CommonDataUpload {
  /// Local files and directories, at least one.
  std::vector<std::string> paths;
  std::optional<std::string> add_prefix;
  std::optional<std::string> remove_prefix;
  bool no_overwrite = false;
  bool json = false;
  std::optional<std::uint32_t> workers;
  bool delete_ = false;
  /// "container/folder/": where objects without a local counterpart go instead of being deleted.
  std::optional<std::string> trash;
  bool dry_run = false;
  /// Archive mode: each path is uploaded as one tar archive under this name.
  std::optional<std::string> tar;
  bool operator==(const CommonDataUpload&) const = default;
};

/// `data upload`.
struct DataUpload {
  std::string data_store;
  std::string container;
  CommonDataUpload upload;
  bool disable_wizard = false;
  bool operator==(const DataUpload&) const = default;
};

/// What every download takes, whichever way its container is named.
struct CommonDataDownload {
  std::vector<std::string> objects;
  std::optional<std::string> prefix;
  std::optional<std::string> output;
  std::optional<std::string> remove_prefix;
  bool no_overwrite = false;
  bool create = false;
  bool json = false;
  std::optional<std::uint32_t> workers;
  bool delete_ = false;
  /// A local folder that receives the files without a remote counterpart instead of their deletion.
  std::optional<std::string> trash;
  bool dry_run = false;
  bool untar = false;
  bool operator==(const CommonDataDownload&) const = default;
};

/// `data download`.
struct DataDownload {
  std::string data_store;
  std::string container;
  CommonDataDownload download;
  bool disable_wizard = false;
  bool operator==(const DataDownload&) const = default;
};

/// What `data copy` and `data move` copy, within the one data store the command names.
struct DataCopyArgs {
  std::string container;
  /// One object to copy.
  std::optional<std::string> name;
  /// The objects whose names begin with it.
  std::optional<std::string> prefix;
  std::optional<std::string> destination_container;
  std::optional<std::string> destination_name;
  /// Replaces the prefix in the names of the copies.
  std::optional<std::string> destination_prefix;
  std::optional<std::uint32_t> workers;
  bool yes = false;
  bool operator==(const DataCopyArgs&) const = default;
};

}  // namespace zembu::opts::data

namespace zembu::opts::bucket {

/// `bucket object upload`.
struct ObjectUpload {
  volume::Bucket bucket;
  data::CommonDataUpload upload;
  bool operator==(const ObjectUpload&) const = default;
};

/// `bucket object download`.
struct ObjectDownload {
  volume::Bucket bucket;
  data::CommonDataDownload download;
  bool operator==(const ObjectDownload&) const = default;
};

/// What `bucket object copy` and `bucket object move` copy: the container is the bucket's.
struct ObjectCopyArgs {
  std::string container;
  std::string source;
  std::optional<std::string> destination;
  std::optional<std::string> destination_container;
  /// The source and destination are prefixes rather than names.
  bool prefix = false;
  std::optional<std::uint32_t> workers;
  bool yes = false;
  bool operator==(const ObjectCopyArgs&) const = default;
};

}  // namespace zembu::opts::bucket
