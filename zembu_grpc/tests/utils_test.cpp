#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zembu_grpc/ai/v1/utils.hpp>

#include "home_testing.hpp"

namespace zembu_grpc::ai::v1::utils {
namespace {

using zembu_grpc::testing::TempHome;

TEST(ExpandLeadingTilde, OnlyALeadingTildeOfItsOwnIsExpanded) {
  struct Case {
    std::string in;
    std::optional<std::filesystem::path> home;
    std::string out;
  };
  const std::optional<std::filesystem::path> home = "/home/ada";
  const Case cases[] = {
      {"~", home, "/home/ada"},
      {"~/.ssh/id_ed25519", home, "/home/ada/.ssh/id_ed25519"},
      {"~\\keys\\id", home, "/home/ada\\keys\\id"},
      {"~/", home, "/home/ada/"},
      {"~ada/.ssh/id", home, "~ada/.ssh/id"},  // another user's home is not looked up
      {"~~", home, "~~"},
      {"keys/~/id", home, "keys/~/id"},
      {" ~/id", home, " ~/id"},
      {"", home, ""},
      {"~/id", std::nullopt, "~/id"},
      {"~", std::nullopt, "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_leading_tilde(c.in, c.home), c.out) << c.in;
}

TEST(FileContentOrString, ReadsTheNamedFileOrKeepsTheText) {
  TempHome home;
  const std::string dir = home.path().string();
  const std::string key = home.write("id_key", "-----BEGIN KEY-----\nabc\n-----END KEY-----\n");
  const std::string empty = home.write("empty", "");
  const std::string utf8 = home.write("utf8", "clé 🔑");
  const std::string binary = home.write("binary", "\xff\xfe key");

  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {key, "-----BEGIN KEY-----\nabc\n-----END KEY-----\n"},
      {"~/id_key", "-----BEGIN KEY-----\nabc\n-----END KEY-----\n"},
      {empty, ""},  // an empty file is read, not mistaken for a missing one
      {utf8, "clé 🔑"},
      {binary, binary},                 // not UTF-8: the path itself
      {"~", dir},                       // the home directory cannot be read as a file
      {dir, dir},                       // nor can any directory
      {"~/missing", dir + "/missing"},  // expanded even when nothing is found
      {"/nonexistent/zembu/key", "/nonexistent/zembu/key"},
      {"ssh-ed25519 AAAAC3Nza user@host", "ssh-ed25519 AAAAC3Nza user@host"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_content_or_string(c.in), c.out) << c.in;
}

TEST(FileContentOrString, SpecialFilesAreNotReadAsKeys) {
  TempHome home;
  const std::string fifo = (home.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Neither waits for a writer nor reads without end.
  EXPECT_EQ(file_content_or_string(fifo), fifo);
  EXPECT_EQ(file_content_or_string("/dev/zero"), "/dev/zero");
}

TEST(FileContentOrString, UnreadableFileGivesItsPath) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempHome home;
  const std::string locked = home.write("locked", "secret");
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(file_content_or_string(locked), locked);
}

}  // namespace
}  // namespace zembu_grpc::ai::v1::utils
