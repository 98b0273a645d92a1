// A canary in every secret: a value planted in each field that a field table marks secret of every
// message of the protocol must never come out of a debug text. The lists the codecs are compiled
// from are the lists walked here, so a new message is checked as soon as it exists (the other parts
// of the protocol: secret_canary_registry_test.cpp, secret_canary_workload_test.cpp and
// secret_canary_admin_test.cpp).
#include <gtest/gtest.h>

#include <all_messages.hpp>

#include "secret_canary.hpp"

namespace zembu_common {
namespace {

using testing::canary::AdminMessages;
using testing::canary::BaseMessages;
using testing::canary::check_part;
using testing::canary::RegistryMessages;
using testing::canary::WorkloadMessages;

static_assert(BaseMessages::size + RegistryMessages::size + WorkloadMessages::size + AdminMessages::size ==
                  zembu_grpc::testing::AllMessages::size,
              "a topic list of the protocol is walked by no part of the canary");

TEST(SecretCanary, NoMessageShowsASecretInItsDebugText) {
  // The walk reaches secrets of every shape: a text, an optional text, a map of texts (and in the
  // registry part).
  check_part<BaseMessages>({"HttpsBasicAuth", "AuthInfo"});
}

}  // namespace
}  // namespace zembu_common
