// `data copy`, `data move`, `bucket object copy`, `bucket object move`: objects copied by the store
// itself, from one container to the same or another, without passing through this machine. A move
// deletes each source (with its segments) once its copy is made. One named object is copied
// directly; a set (by prefix, or the whole container) is confirmed like a deletion and processed by
// a pool of workers, each failed item reported and counted without stopping the others.
//
// Nothing is ever copied onto itself: a named object whose copy would have its own name in its own
// container is refused, and so is a set in one container whose new names could fall under the
// prefix being listed (the listing would meet the copies, and a move could delete an object that
// was just written over).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <zembu/opts/transfer.hpp>
#include <zembu/transfer/bulk.hpp>
#include <zembu/transfer/store.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer {

struct CopyTask {
  std::string source_container;
  std::string destination_container;
  std::optional<std::string> source_name;
  std::optional<std::string> source_prefix;
  /// The new name of the one object; its own name when absent.
  std::optional<std::string> destination_name;
  /// Replaces the source prefix in the names of the copies (is put in front of them without one).
  std::optional<std::string> destination_prefix;
  /// The size of the worker pool; 8 when absent.
  std::optional<std::uint32_t> workers;
  /// Copy a set without asking.
  bool yes = false;
  /// Delete each source once copied.
  bool move = false;
  bool operator==(const CopyTask&) const = default;

  /// The task of `data copy`: the destination container, name and prefix default to the source's.
  static CopyTask from(const opts::data::DataCopyArgs& input);
  /// The task of `bucket object copy`: the source and destination as names, or as prefixes.
  static CopyTask from(const opts::bucket::ObjectCopyArgs& input);

  /// Finds the source (the one object, or the source container), creates the destination
  /// container, then copies (or moves). One named object fails the command
  /// with its first failure; a set fails with "N objects were not processed" when some failed.
  dispatch::Result run(const zembu_common::data::api::DynamicDataApi& api,
                       const Ask& ask = ask_no_or_yes) const;
};

/// Opens `alias` without a working directory and copies, or moves when `task.move`.
dispatch::Result copy_objects(const DataCommand& command, dispatch::Env& env, std::string_view alias,
                              bool disable_wizard, CopyTask task);

}  // namespace zembu::transfer
