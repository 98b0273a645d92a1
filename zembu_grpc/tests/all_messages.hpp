// Lists of message types for the tests that run over all of them.
#pragma once

#include "lists/app.hpp"
#include "lists/common.hpp"
#include "lists/datastore.hpp"
#include "lists/datasync.hpp"
#include "lists/framework.hpp"
#include "lists/image.hpp"
#include "lists/job.hpp"
#include "lists/notebook.hpp"
#include "lists/registry.hpp"
#include "lists/scaling.hpp"
#include "lists/volume.hpp"

namespace zembu_grpc::testing {

/// Every message with a wire form.
using WireMessages =
    Concat<CommonWireMessages, VolumeWireMessages, ScalingWireMessages, DatasyncWireMessages, JobWireMessages,
           AppWireMessages, NotebookWireMessages, DatastoreWireMessages, RegistryWireMessages,
           FrameworkWireMessages, ImageWireMessages>::type;

/// The messages that arrive at the top level, one per gRPC answer.
using AnswerMessages =
    Concat<CommonAnswerMessages, VolumeAnswerMessages, ScalingAnswerMessages, DatasyncAnswerMessages,
           JobAnswerMessages, AppAnswerMessages, NotebookAnswerMessages, DatastoreAnswerMessages,
           RegistryAnswerMessages, FrameworkAnswerMessages, ImageAnswerMessages>::type;

}  // namespace zembu_grpc::testing
