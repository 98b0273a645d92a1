// `zembu partner-admin image` and `image version`: each handler makes its one operation, then
// prints the record, the page, or its success line (versions named by their tag). Nothing is asked,
// deletions included.
#pragma once

#include <zembu/dispatch.hpp>
#include <zembu/opts/image.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::command::image {

using Client = zembu_common::ai::dez::DezClient;

/// Runs the handler of the image or image-version subcommand `shim` holds.
dispatch::Result run(const opts::image::ImageShim& shim, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::image
