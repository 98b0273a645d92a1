// A canary in every secret: a value planted in each field that a field table marks secret, and in
// each field held as a Secret, of every record of this library, must never come out of a debug text
// or its JSON. The lists the codecs are compiled from are the lists walked here, so a new record is
// checked as soon as it exists.
#include "secret_canary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <all_messages.hpp>
#include <string>
#include <vector>
#include <zembu_common/record_lists.hpp>

namespace zembu_common {
namespace {

using testing::canary::check_all;

#define ZEMBU_COMMON_TESTING_LIST(LIST) ZEMBU_TESTING_TOPIC(LIST),
/// Every record of this library's lists.
using AllRecords = zembu_grpc::testing::Concat<ZEMBU_COMMON_RECORD_LISTS(ZEMBU_COMMON_TESTING_LIST)
                                                   zembu_grpc::testing::TypeList<>>::type;

TEST(SecretCanary, NoRecordShowsASecretInItsDebugTextOrJson) {
  const std::vector<std::string> with_secrets = check_all<AllRecords>();
  for (const char* name : {"ConfigOAuth2", "S3DataCredentials", "GitSshDataCredentials"})
    EXPECT_NE(std::ranges::find(with_secrets, name), with_secrets.end()) << name;
}

}  // namespace
}  // namespace zembu_common
