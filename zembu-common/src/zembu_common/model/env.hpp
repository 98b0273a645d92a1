// An environment variable of a workload and the reshaping of environments and commands for
// display. They are the protocol's own record and the display helpers, under the names of the
// REST models.
#pragma once

#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/display.hpp>

namespace zembu_common::model::env {

using Env = zembu_grpc::ai::v1::Env;
using zembu_grpc::display::reformat_command;
using zembu_grpc::display::reformat_env;

}  // namespace zembu_common::model::env
