// One line of transfer progress, under the name of the REST models: the display record of data
// synchronisations.
#pragma once

#include <zembu_grpc/datasync_describe.hpp>

namespace zembu_common::model::progress {

using ProgressDescribe = zembu_grpc::ProgressDescribe;

}  // namespace zembu_common::model::progress
