// The hidden files downloads write before they put a file in place: see the header included.
#pragma once

#include <zembu_common/data/partial_file.hpp>

namespace zembu::transfer {
namespace partial_file = zembu_common::data::partial_file;
}  // namespace zembu::transfer
