// Display of data stores and data synchronisations: the texts their enumeration numbers show as,
// and the record through which one volume's synchronisation progress is described.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/display.hpp>

namespace zembu_grpc::ai::v1 {
struct DataSyncProgress;
}  // namespace zembu_grpc::ai::v1

namespace zembu_grpc {

namespace display {

// Each text is plain to the eye (SGR 0 ... SGR 0). A number the client has no text for (a value a
// newer platform added) shows the number itself.

/// The store type's wire name: "UNKNOWN", "git", "swift", "s3".
DescribedStyledContent data_store_type(std::int32_t type);
/// The store owner's wire name: "UNKNOWN", "norvalis", "customer".
DescribedStyledContent data_store_owner(std::int32_t owner);
/// The synchronisation state's name: "UNKNOWN", "QUEUED", "RUNNING", ... "INTERRUPTED".
DescribedStyledContent data_sync_state(std::int32_t state);
/// Which way the data goes: "Object Storage to Job" (pull), "Job to Object Storage" (push),
/// "UNKNOWN".
DescribedStyledContent data_sync_direction(std::int32_t direction);

/// A bar of `processed` items against `total`: "[", twenty cells of "=" or " " with a ">" head
/// after the filled ones, "] ", then "processed/total". The bar keeps its 21 characters when
/// processed passes total or total is 0 (then full as soon as anything is processed).
std::string progress_bar(std::uint64_t processed, std::uint64_t total);

}  // namespace display

/// How one volume's progress within a synchronisation is described.
struct ProgressDescribe {
  std::optional<std::string> info;
  std::string total;     // the bytes transferred so far, as human_bytes() writes them
  std::string transfer;  // the bar of the items processed against the items to process

  /// The record of `progress`; its info text is always kept, empty or not.
  static ProgressDescribe from(const ai::v1::DataSyncProgress& progress);
  bool operator==(const ProgressDescribe&) const = default;
};

}  // namespace zembu_grpc

ZEMBU_DECLARE_VIEW(zembu_grpc::ProgressDescribe)
