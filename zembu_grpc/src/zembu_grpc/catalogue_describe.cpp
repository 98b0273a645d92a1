/*
 * Gives an image mirroring state its shown text and foreground colour from one table indexed by
 * the state's number. Numbers that the table or the protocol names do not cover fall back to their
 * digits.
 */
#include <array>
#include <cstddef>
#include <string>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/catalogue_describe.hpp>

namespace zembu_grpc::display {

DescribedStyledContent color_status_from_image_mirror_state(std::int32_t state) {
  namespace colour = descriptor::colour;
  using ai::v1::image_mirror_state::ImageMirrorState;
  // Indexed by the state's number. DELETED is grey like DELETING, unlike the other state colours.
  static constexpr std::array<descriptor::Colour, 8> kColours = {colour::blue,  colour::blue, colour::green,
                                                                 colour::green, colour::red,  colour::red,
                                                                 colour::grey,  colour::grey};
  std::string_view name = as_str_name(static_cast<ImageMirrorState>(state));
  // Both range tests guard the array index below: -1 cast to std::size_t would become a huge
  // index, and a state numbered 8 could have a name yet no colour.
  if (name.empty() || state < 0 || state >= static_cast<std::int32_t>(kColours.size()))
    return {std::to_string(state), {.foreground = colour::blue}};
  return {std::string(name), {.foreground = kColours[static_cast<std::size_t>(state)]}};
}

}  // namespace zembu_grpc::display
