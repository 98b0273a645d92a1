// The secret canary of the administration messages (secret_canary_messages_test.cpp walks the base
// ones).
#include <gtest/gtest.h>

#include "secret_canary.hpp"

namespace zembu_common {
namespace {

TEST(SecretCanary, NoAdministrationMessageShowsASecretInItsDebugText) {
  testing::canary::check_part<testing::canary::AdminMessages>({});
}

}  // namespace
}  // namespace zembu_common
