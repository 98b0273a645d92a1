/*
 * Checks that home_dir() takes HOME when it is set and non-empty, and otherwise the current user's
 * directory from the password database.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <zembu_grpc/platform.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_grpc::platform {
namespace {

using zembu::testing::ScopedEnv;

TEST(HomeDir, HomeVariableFirstThenPasswordDatabase) {
  const passwd* entry = ::getpwuid(::getuid());
  std::optional<std::filesystem::path> from_database;
  // Without a usable entry the expected value stays nullopt, so the fallback cases also hold for a
  // user unknown to the database.
  if (entry && entry->pw_dir && *entry->pw_dir) from_database = entry->pw_dir;

  struct Case {
    std::optional<std::string> home;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      {"/srv/home/ada", "/srv/home/ada"},
      {"", from_database},  // empty counts as unset
      {std::nullopt, from_database},
  };
  for (const auto& c : cases) {
    ScopedEnv env("HOME", c.home);
    EXPECT_EQ(home_dir(), c.expected) << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace zembu_grpc::platform
