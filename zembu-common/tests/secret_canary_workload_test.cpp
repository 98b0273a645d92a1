// The secret canary of the workload and administration messages (secret_canary_messages_test.cpp
// walks the others).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "secret_canary.hpp"

namespace zembu_common {
namespace {

TEST(SecretCanary, NoWorkloadOrAdministrationMessageShowsASecretInItsDebugText) {
  testing::canary::check_all<testing::canary::WorkloadMessages>();
}

}  // namespace
}  // namespace zembu_common
