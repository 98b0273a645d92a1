// A canary in every secret: a value planted in each field that a field table marks secret of every
// message of the protocol must never come out of a debug text. The lists the codecs are compiled
// from are the lists walked here, so a new message is checked as soon as it exists (the workload
// and administration messages: secret_canary_workload_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <all_messages.hpp>
#include <string>
#include <vector>

#include "secret_canary.hpp"

namespace zembu_common {
namespace {

using testing::canary::BaseMessages;
using testing::canary::check_all;
using testing::canary::WorkloadMessages;

static_assert(BaseMessages::size + WorkloadMessages::size == zembu_grpc::testing::AllMessages::size,
              "a topic list of the protocol is walked by neither part of the canary");

TEST(SecretCanary, NoMessageShowsASecretInItsDebugText) {
  const std::vector<std::string> with_secrets = check_all<BaseMessages>();
  // The walk reaches secrets of every shape: a text, an optional text, a map of texts.
  for (const char* name : {"HttpsBasicAuth", "RegistryUpdate", "AuthInfo", "TokenStatus"})
    EXPECT_NE(std::ranges::find(with_secrets, name), with_secrets.end()) << name;
}

}  // namespace
}  // namespace zembu_common
