// Every operation of the git back end over every transport of the git peers (file, HTTP and HTTPS
// with basic auth, SSH with a key file and with the agent), each checked with the git command line
// in the repository itself; and the data-store conformance suite on each transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/data/git/git_data_api.hpp>

#include "data_testing/conformance.hpp"
#include "git_peer.hpp"

namespace zembu_common::testing::git_peer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

std::vector<std::string> containers(const GitDataApi& api, std::optional<std::string> prefix) {
  std::vector<std::string> names;
  auto stream = api.list_all_containers(std::move(prefix));
  while (auto item = stream.recv()) {
    if (!*item) return {"error: " + item->error().text()};
    names.push_back((*item)->name());
  }
  return names;
}

std::uint64_t total(data::download_response::CountStream stream) {
  std::uint64_t sum = 0;
  while (auto item = stream.recv()) {
    EXPECT_TRUE(*item) << item->error().debug();
    if (*item) sum += **item;
  }
  return sum;
}

class GitTransportTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    // A repository of each test's own: ctest runs the tests of this file side by side, and one
    // test's push would change the references another is fetching.
    name_ = std::string(kind()) + "-" + GetParam().name;
    repo_ = fresh_repository(name_);
    work_ = Environment::root / ("work-" + name_);
    fs::remove_all(work_);
  }
  virtual std::string_view kind() const { return "ops"; }
  GitDataApi api(const fs::path& directory) const {
    return GitDataApi::new_(GetParam().credentials(name_)).with_working_directory(directory);
  }

  std::string name_;
  fs::path repo_, work_;
};

TEST_P(GitTransportTest, EveryOperationReachesTheRepository) {
  const GitDataApi store = api(work_);
  const data::api::UploadRequest request = data::api::UploadRequest::StartMultipart{};

  // Listing clones the repository.
  EXPECT_THAT(containers(store, std::nullopt), ElementsAre("origin/main"));
  EXPECT_TRUE(fs::exists(work_ / "README.md"));

  // A new container is a new branch on the remote, where HEAD then is.
  ASSERT_TRUE(store.create_container("data")) << "create";
  EXPECT_EQ(git_in(repo_, {"rev-parse", "data"}), git_in(repo_, {"rev-parse", "main"}));
  EXPECT_THAT(containers(store, ""), ElementsAre("data", "main"));
  EXPECT_THAT(containers(store, "d"), ElementsAre("data"));

  // An upload commits and pushes the working tree.
  fs::create_directories(work_ / "sub" / "deeper");
  std::ofstream(work_ / "sub" / "deeper" / "a.txt") << "uploaded";
  std::ofstream(work_ / "README.md") << "changed";
  auto uploaded = store.upload("data", "ignored", request);
  ASSERT_TRUE(uploaded) << uploaded.error().debug();
  EXPECT_EQ(uploaded->container, "data");
  EXPECT_EQ(uploaded->object, work_.string());
  EXPECT_GT(uploaded->size, 0u);
  const auto checked = clone_with_git(repo_, "data", Environment::root / ("check-" + name_));
  EXPECT_EQ(git_in(checked, {"log", "-1", "--format=%an|%ae"}), "zembu-cli|zembu-cli@localhost");
  EXPECT_THAT(git_in(checked, {"log", "-1", "--format=%s"}),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+\\+00:00 - zembu-data-upload"));
  std::ifstream in(checked / "sub" / "deeper" / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "uploaded");
  EXPECT_EQ(git_in(repo_, {"log", "-1", "--format=%s", "main"}), "seed commit");

  // A download into a new working copy brings the branch's files.
  const fs::path fresh = Environment::root / ("fresh-" + name_);
  fs::remove_all(fresh);
  auto downloaded = api(fresh).download("data", "ignored");
  ASSERT_TRUE(downloaded) << downloaded.error().debug();
  ASSERT_TRUE(downloaded->nb_bytes_stream);
  EXPECT_GT(total(std::move(*downloaded->nb_bytes_stream)), 0u);
  std::ifstream got(fresh / "sub" / "deeper" / "a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), "uploaded");

  // Deleting the container deletes the branch on the remote; HEAD moves to main.
  ASSERT_TRUE(store.delete_container("data"));
  EXPECT_EQ(git_in(repo_, {"branch", "--format=%(refname:short)"}), "main");
  EXPECT_THAT(containers(store, std::nullopt), ElementsAre("origin/main"));
  EXPECT_EQ(store.delete_container("data").error().text(), "Container not found");
}

INSTANTIATE_TEST_SUITE_P(Peers, GitTransportTest, ::testing::ValuesIn(transports()),
                         [](const auto& info) { return info.param.name; });

// A push's pack goes out as the git library writes it, piece by piece, never held whole: one of
// many MiB arrives whole, over HTTP and HTTPS alike.
class GitLargePush : public GitTransportTest {
 protected:
  std::string_view kind() const override { return "big"; }
};

TEST_P(GitLargePush, APackOfManyMiBArrivesWhole) {
  const GitDataApi store = api(work_);
  ASSERT_TRUE(store.create_container("big"));
  // Random bytes, which no compression makes smaller.
  std::string bytes(24 * 1024 * 1024, '\0');
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state);
  }
  std::ofstream(work_ / "big.bin", std::ios::binary) << bytes;
  auto uploaded = store.upload("big", "ignored", data::api::UploadRequest::StartMultipart{});
  ASSERT_TRUE(uploaded) << uploaded.error().debug();
  const auto checked = clone_with_git(repo_, "big", Environment::root / ("check-big-" + name_));
  std::ifstream in(checked / "big.bin", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
}

INSTANTIATE_TEST_SUITE_P(Http, GitLargePush, ::testing::ValuesIn([] {
                           std::vector<Transport> http;
                           for (const Transport& t : transports())
                             if (t.name.starts_with("http")) http.push_back(t);
                           return http;
                         }()),
                         [](const auto& info) { return info.param.name; });

/// The conformance suite over every transport, each target in a repository and working copy of
/// its own.
std::vector<data::testing::DataApiTarget> conformance_targets() {
  std::vector<data::testing::DataApiTarget> targets;
  for (const Transport& transport : transports())
    targets.push_back(
        {"git_" + transport.name, [transport] {
           static int made = 0;
           // Of this process: tests run in processes of their own, side by side.
           const std::string name = "conformance-" + transport.name + "-" + std::to_string(::getpid());
           if (!fs::exists(fs::path(setting("GIT_PEER_REPOS")) / (name + ".git"))) fresh_repository(name);
           return data::api::DynamicDataApi(
               GitDataApi::new_(transport.credentials(name))
                   .with_working_directory(Environment::root / (name + "-" + std::to_string(made++))));
         }});
  return targets;
}

}  // namespace
}  // namespace zembu_common::testing::git_peer

namespace zembu_common::data::testing {
INSTANTIATE_TEST_SUITE_P(GitPeers, DataApiConformance,
                         ::testing::ValuesIn(zembu_common::testing::git_peer::conformance_targets()),
                         DataApiTargetName);
}  // namespace zembu_common::data::testing
