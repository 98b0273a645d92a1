// The views of every message of job.hpp, compiled once.
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(JobState, JobSpec, JobStateHistory, JobStatus, Job, JobList, JobImage, JobSpecUpdate,
                   JobNewRequest, JobGetRequest, JobGetAllRequest, JobDeleteRequest, JobEditLabelRequest,
                   JobEditRequest, JobStartRequest, JobCliCommandRequest, JobExecRequest, JobLogRequest,
                   JobDataSyncRequest, JobKillRequest)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_JOB_MESSAGES(ZEMBU_DEFINE_VIEW)
