/*
 * Decides whether a job has ended, counting any state not listed, even an unrecognised number, as
 * unfinished.
 */
#include <zembu_grpc/ai/v1/job.hpp>

namespace zembu_grpc::ai::v1 {

bool JobStatus::is_terminal() const {
  using enum job_state::JobState;
  switch (known_state()) {
    case FAILED:
    case ERROR:
    case DONE:
    case INTERRUPTED:
      return true;
    default:
      return false;
  }
}

}  // namespace zembu_grpc::ai::v1
