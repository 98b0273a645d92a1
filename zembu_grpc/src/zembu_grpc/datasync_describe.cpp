/*
 * Turns data store and synchronisation numbers into display texts, and a progress message into a
 * record of three texts. ProgressDescribe::from does its formatting up front through human_bytes
 * and progress_bar, so the view at the end only lists finished columns.
 */
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/datasync_describe.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc {

namespace display {
namespace {

namespace v1 = ai::v1;

constexpr std::uint64_t kCells = 20;

/// The cells of `processed` items against `divisor`: floor(processed × kCells / divisor), at most
/// kCells, computed in 128 bits so that no count can overflow it.
std::uint64_t filled_cells(std::uint64_t processed, std::uint64_t divisor) {
  // Returning early caps the bar at full and also keeps the quotient small enough for the
  // narrowing cast below.
  if (processed >= divisor) return kCells;
  // The product with 20 passes 64 bits once processed exceeds about 9.2e17, hence the wider type.
  // Division truncates: 7 of 9 gives 140 / 9, so 15 cells.
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint64_t>(Wide{processed} * kCells / divisor);
}

}  // namespace

DescribedStyledContent data_store_type(std::int32_t type) {
  return plain_name<v1::data_store_type::DataStoreType>(type);
}

DescribedStyledContent data_store_owner(std::int32_t owner) {
  return plain_name<v1::data_store_owner::DataStoreOwner>(owner);
}

DescribedStyledContent data_sync_state(std::int32_t state) {
  return plain_name<v1::data_sync_state::DataSyncState>(state);
}

DescribedStyledContent data_sync_direction(std::int32_t direction) {
  using enum v1::data_sync_direction::DataSyncDirection;
  switch (static_cast<v1::data_sync_direction::DataSyncDirection>(direction)) {
    case pull:
      return plain("Object Storage to Job");
    case push:
      return plain("Job to Object Storage");
    default:
      return plain_name<v1::data_sync_direction::DataSyncDirection>(direction);
  }
}

std::string progress_bar(std::uint64_t processed, std::uint64_t total) {
  // A total of 0 is divided as 1, so 0/0 draws an empty bar and 5/0 a full one, while the digits
  // still show the real total. For 1/4 there are 5 filled cells, the head, then 15 spaces.
  const std::uint64_t filled = filled_cells(processed, total == 0 ? 1 : total);
  std::string bar = "[";
  bar.append(filled, '=');
  bar += '>';
  bar.append(kCells - filled, ' ');
  bar += "] ";
  bar += std::to_string(processed);
  bar += '/';
  bar += std::to_string(total);
  return bar;
}

}  // namespace display

ProgressDescribe ProgressDescribe::from(const ai::v1::DataSyncProgress& progress) {
  return {.info = progress.info,
          .total = display::human_bytes(progress.transferred_bytes),
          .transfer = display::progress_bar(progress.processed, progress.total)};
}

// The pointer is unnamed and only its type matters, to select this overload. The return type is
// deduced, so the body must be seen before a call.
constexpr auto describe_view(const ProgressDescribe*) {
  using namespace descriptor::view;
  return descriptor::record<ProgressDescribe>(column<&ProgressDescribe::info>("info"),
                                              column<&ProgressDescribe::total>("total"),
                                              column<&ProgressDescribe::transfer>("transfer"));
}

}  // namespace zembu_grpc

ZEMBU_DEFINE_VIEW(zembu_grpc::ProgressDescribe)
