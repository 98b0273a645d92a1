// What a copy or move inside one data store is asked to do, as the command line gives it: the
// records the `data` and `bucket object` options fill and the copy task is built from. Plain values,
// so that the option declarations need nothing else of the copy task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zembu::command::data {

/// `data copy` and `data move`.
struct DataCopy {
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
  bool operator==(const DataCopy&) const = default;
};

/// `bucket object copy` and `bucket object move`.
struct ObjectCopy {
  std::string container;
  std::string source;
  std::optional<std::string> destination;
  std::optional<std::string> destination_container;
  /// The source and destination are prefixes rather than names.
  bool prefix = false;
  std::optional<std::uint32_t> workers;
  bool yes = false;
  bool operator==(const ObjectCopy&) const = default;
};

}  // namespace zembu::command::data
