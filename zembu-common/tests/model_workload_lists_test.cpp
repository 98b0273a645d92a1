// What the job and app command lines accept: the job states and the column keys of both tables;
// and the GPUs a job used.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <zembu_common/model/app.hpp>
#include <zembu_common/model/job.hpp>
#include <zembu_grpc/ai/v1/app.hpp>

namespace zembu_common::model {
namespace {

using Keys = std::vector<std::string>;
namespace v1 = zembu_grpc::ai::v1;

TEST(WorkloadLists, JobStates) {
  EXPECT_EQ(Keys(job::JOB_STATES.begin(), job::JOB_STATES.end()),
            (Keys{"QUEUED", "PENDING", "INITIALIZING", "FINALIZING", "RUNNING", "TIMEOUT", "FAILED", "ERROR",
                  "DONE", "INTERRUPTED", "INTERRUPTING", "SYNC_FAILED"}));
}

// The keys are the tables' own, and the views read the owned texts, which live as long as the process.
TEST(WorkloadLists, HeadersAreTheTablesKeys) {
  const auto check = [](const Keys& owned, std::span<const std::string_view> views, const Keys& headers,
                        const Keys& some) {
    EXPECT_EQ(owned, headers);
    ASSERT_EQ(views.size(), owned.size());
    for (std::size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i].data(), owned[i].data());
    for (const auto& key : some) EXPECT_NE(std::find(owned.begin(), owned.end(), key), owned.end()) << key;
  };
  check(job::JOB_HEADERS_VEC(), job::JOB_HEADERS(), descriptor::headers<v1::Job>(),
        {"id", "spec.name", "status.state", "status.history", "age"});
  check(app::APP_HEADERS_VEC(), app::APP_HEADERS(), descriptor::headers<v1::App>(),
        {"id", "status.state", "spec.image", "scaling_strategy"});
  EXPECT_EQ(job::JOB_HEADERS().data(), job::JOB_HEADERS().data());  // built once
}

v1::JobStateHistory state(Keys gpus) {
  v1::JobStateHistory out;
  out.node_gpu_ids = std::move(gpus);
  return out;
}

TEST(WorkloadLists, GpusAJobUsedEachOnce) {
  v1::Job job;
  EXPECT_TRUE(utils::get_used_gpu(job).empty());  // no status
  job.status.emplace();
  EXPECT_TRUE(utils::get_used_gpu(job).empty());
  job.status->history = {state({"g2", "g1"}), state({}), state({"g2", "g3", "g3"})};
  Keys used = utils::get_used_gpu(job);
  std::sort(used.begin(), used.end());  // in no particular order
  EXPECT_EQ(used, (Keys{"g1", "g2", "g3"}));
}

}  // namespace
}  // namespace zembu_common::model
