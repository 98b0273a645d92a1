// `data list` and `bucket list`, `bucket object list`: what a data store holds, printed while the
// listing arrives. Tables come 100 rows at a time, each with its heading, so a listing of any
// length prints in bounded memory; JSON and YAML print the whole listing once it is complete. A
// listing that fails part way keeps the tables already printed and fails with "Data API error: …";
// JSON and YAML then print nothing.
#pragma once

#include <optional>
#include <string>
#include <zembu/dispatch.hpp>
#include <zembu/utils/ui/output.hpp>
#include <zembu_common/data/api.hpp>

namespace zembu::transfer {

/// The containers of a store (S3 buckets, Swift containers or git branches).
struct ContainerList {
  /// Only the containers whose names begin with it, passed to the store as it is.
  std::optional<std::string> prefix;
  /// A table (with its column keys, none for the default columns), JSON or YAML.
  utils::ui::printer::Output output = utils::ui::printer::Output::table();
  bool operator==(const ContainerList&) const = default;
};

/// The objects of one container.
struct ObjectList {
  std::string container;
  /// Only the objects whose names begin with it, passed to the store as it is.
  std::optional<std::string> prefix;
  utils::ui::printer::Output output = utils::ui::printer::Output::table();
  bool operator==(const ObjectList&) const = default;
};

dispatch::Result list_containers(const zembu_common::data::api::DynamicDataApi& api,
                                 const ContainerList& input);
dispatch::Result list_objects(const zembu_common::data::api::DynamicDataApi& api, const ObjectList& input);

}  // namespace zembu::transfer
