// The job messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/job.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every job message with a wire form.
using JobWireMessages =
    TypeList<ai::v1::JobState, ai::v1::JobSpec, ai::v1::JobStateHistory, ai::v1::JobStatus, ai::v1::Job,
             ai::v1::JobList, ai::v1::JobSpecUpdate, ai::v1::JobNewRequest, ai::v1::JobGetRequest,
             ai::v1::JobGetAllRequest, ai::v1::JobKillRequest, ai::v1::JobDeleteRequest,
             ai::v1::JobEditLabelRequest, ai::v1::JobEditRequest>;
/// The job messages that arrive at the top level, one per gRPC answer.
using JobAnswerMessages = TypeList<ai::v1::Job, ai::v1::JobList>;

}  // namespace zembu_grpc::testing
