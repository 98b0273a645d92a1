// The secret canary of the registry, framework and image messages (secret_canary_messages_test.cpp
// walks the base ones).
#include <gtest/gtest.h>

#include "secret_canary.hpp"

namespace zembu_common {
namespace {

TEST(SecretCanary, NoRegistryFrameworkOrImageMessageShowsASecretInItsDebugText) {
  testing::canary::check_part<testing::canary::RegistryMessages>({"RegistryUpdate", "TokenStatus"});
}

}  // namespace
}  // namespace zembu_common
