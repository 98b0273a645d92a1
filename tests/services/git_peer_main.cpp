// The main of every test binary of the git peers: each runs in the environment of git_peer.hpp.
#include <gtest/gtest.h>

#include "git_peer.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new zembu_common::testing::git_peer::Environment);
  return RUN_ALL_TESTS();
}
