// The secret canary of the workload messages: jobs, apps and notebooks
// (secret_canary_messages_test.cpp walks the base ones).
#include <gtest/gtest.h>

#include "secret_canary.hpp"

namespace zembu_common {
namespace {

TEST(SecretCanary, NoWorkloadMessageShowsASecretInItsDebugText) {
  testing::canary::check_part<testing::canary::WorkloadMessages>({});
}

}  // namespace
}  // namespace zembu_common
