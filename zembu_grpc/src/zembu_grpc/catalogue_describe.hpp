// Display pieces of the catalogue records (images, versions, frameworks, partners, QPU flavors)
// that the shared helpers do not cover.
#pragma once

#include <cstdint>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::display {

/// The mirroring state's protocol name in its colour (foreground only, bright palette entries):
/// blue for UNKNOWN and PENDING, green for RUNNING and DONE, red for FAILED and ERROR, grey for
/// DELETING and DELETED. A number without a name shows the number, in blue.
DescribedStyledContent color_status_from_image_mirror_state(std::int32_t state);

}  // namespace zembu_grpc::display

/// Messages shown only as table rows, for a view file that includes view.hpp: the family rule's
/// columns, and the trait's one-value description (the cell of the empty key).
#define ZEMBU_ROW_VIEW_(T)                                        \
  constexpr auto describe_view(const T*) {                        \
    return ::zembu_grpc::view::family<T>().without_description(); \
  }
#define ZEMBU_ROW_VIEWS(...) ZEMBU_PP_FOR_EACH(ZEMBU_ROW_VIEW_, __VA_ARGS__)
