// The git wizard of data-store opening at a real terminal: the platform gives no credentials, the
// driver opens the store inside a detached tmux session, the test answers the questions and reads
// what the store would have been opened with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform.hpp"
#include "tmux.hpp"

namespace {

using namespace std::chrono_literals;
using zembu::testing::tmux::kPatience;
using zembu::testing::tmux::Session;

constexpr std::string_view kAuth = "/ai.v1.DataStoreService/DataStoreGetAuth";
constexpr const char* kRetries = " retries=5 delay=1000ms factor=1";

class DataWizard : public zembu::e2e::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    refuse_grpc(kAuth, "PERMISSION_DENIED");
  }

  /// The driver opening `alias` in a pane, with the environment of the test's home.
  std::vector<std::string> driver(const std::string& alias) const {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "TERM=screen"};
    for (const auto& [name, value] : home_.env()) argv.push_back(name + "=" + value);
    argv.insert(argv.end(), {DATA_WIZARD_DRIVER, results_.string(), alias});
    return argv;
  }
  /// The driver's line, once written.
  std::string result() const {
    for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;) {
      std::ifstream in(results_);
      std::string line;
      if (std::getline(in, line) && !in.eof()) return line;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the driver never wrote its result";
    return {};
  }
  /// Waits for the warning, then for the question whether the store is a git one.
  static void warned_then_asked(Session& s) {
    const auto screen = s.wait_for("Is your datastore a Git one? [y/n]");
    EXPECT_NE(screen.find("Warning : your credentials for datastore git/a could not be retrieved in config.\n"
                          "Is your datastore a Git one? [y/n]"),
              std::string::npos)
        << screen;
  }

  std::filesystem::path results_ = home_.temp() / "results";
};

TEST_F(DataWizard, GitOverHttpIsAskedInFull) {
  Session s(driver("git/a"));
  warned_then_asked(s);
  s.keys({"x", "Enter", "y"});  // only y or n answers
  s.wait_for("Git Datastore URL:");
  s.keys({"Enter"});  // an empty URL is not taken
  s.type("https://git.example/r.git");
  s.keys({"Enter"});
  s.wait_for("Git Username:");
  s.type("ann");
  s.keys({"Enter"});
  s.wait_for("Git Password:");
  s.type("s3cret-pw");
  s.keys({"Enter"});
  EXPECT_EQ(result(), std::string("git https://git.example/r.git user=ann password=s3cret-pw") + kRetries);
  EXPECT_EQ(s.wait_for_end().find("s3cret"), std::string::npos);
}

TEST_F(DataWizard, PrivateKeyAtTheOfferedDefaultLocation) {
  home_.set_env("DATA_STORE__GIT__URL", "git@git.example:r.git");
  zembu::e2e::write_file(home_.path() / ".ssh" / "id_ed25519", "KEY-TEXT");
  Session s(driver("git/a"));
  s.wait_for("specify a private key (n)?");
  s.keys({"n"});
  const auto screen = s.wait_for("Private ssh key location");
  const std::string offered = "[" + (home_.path() / ".ssh" / "id_ed25519").string() + "]:";
  std::string joined;  // the line may wrap
  for (char c : screen)
    if (c != '\n') joined += c;
  EXPECT_NE(joined.find(offered), std::string::npos) << screen;
  s.keys({"Enter"});
  EXPECT_EQ(result(), std::string("git git@git.example:r.git key=KEY-TEXT") + kRetries);
}

TEST_F(DataWizard, AgentOrRefusal) {
  {
    home_.set_env("DATA_STORE__GIT__URL", "ssh://git.example/r.git");
    Session s(driver("git/a"));
    s.wait_for("specify a private key (n)?");
    s.keys({"y"});
    EXPECT_EQ(result(), std::string("git ssh://git.example/r.git") + kRetries);
  }
  std::filesystem::remove(results_);
  refuse_grpc(kAuth, "PERMISSION_DENIED");
  home_.set_env("DATA_STORE__GIT__URL", "\xff");  // not UTF-8: as if unset
  Session s(driver("git/a"));
  warned_then_asked(s);
  s.keys({"n"});
  EXPECT_EQ(result(), "Non-git datastores are not handled");
}

}  // namespace
