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
