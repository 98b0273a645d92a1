// The git peers of scripts/test-services/git, as the services tests use them: their settings from
// the `env` file the fixture wrote, a fresh bare repository per test (seeded with one commit on
// main, served by every transport), store credentials per transport, and the git command line as
// the independent check of what reached a repository.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/git/git_data_api.hpp>

extern char** environ;

namespace zembu_common::testing::git_peer {

namespace fs = std::filesystem;
using ai::dez::GitDataCredentials;
using data::git::GitDataApi;

/// Runs `argv` (argv[0] found on PATH; no shell) with `input` on its standard input: its exit
/// status and standard output.
struct Run {
  int status = -1;
  std::string out;
};
inline Run run(std::vector<std::string> argv, const fs::path& scratch) {
  static std::atomic<int> counter{0};
  const fs::path out = scratch / (".run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  Run result;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  result.out = text.str();
  fs::remove(out);
  return result;
}

/// The file of the peers' settings: $ZEMBU_GIT_RUN/env, which the fixture writes whole once the
/// peers serve.
inline fs::path settings_file() {
  const char* run_dir = std::getenv("ZEMBU_GIT_RUN");
  return run_dir && *run_dir ? fs::path(run_dir) / "env" : fs::path();
}

/// The peers' settings, read once; none when the file is missing.
inline const std::map<std::string, std::string>& settings() {
  static const std::map<std::string, std::string> values = [] {
    std::map<std::string, std::string> out;
    std::ifstream in(settings_file());
    for (std::string line; std::getline(in, line);)
      if (const auto eq = line.find('='); eq != std::string::npos)
        out[line.substr(0, eq)] = line.substr(eq + 1);
    return out;
  }();
  return values;
}

/// The setting `name` ("GIT_PEER_SSH_KEY"); throws, saying why, when the peers left none, so that a
/// test run without them fails on that sentence rather than on what an empty address makes of it.
inline std::string setting(const std::string& name) {
  const auto found = settings().find(name);
  if (found != settings().end() && !found->second.empty()) return found->second;
  const fs::path file = settings_file();
  throw std::runtime_error(
      file.empty()         ? "no git peers: ZEMBU_GIT_RUN is not set (run the test through ctest, whose git "
                             "fixture starts them)"
      : settings().empty() ? "no git peers: " + file.string() +
                                 " is missing (run the test through ctest, whose git fixture "
                                 "starts them and writes it)"
                           : "the git peers' settings in " + file.string() + " hold no " + name);
}

/// The process's environment for every test: a fresh HOME whose ~/.ssh/known_hosts holds the SSH
/// peer's key, the peers' CA for libgit2 and the git command line, and an SSH agent holding the
/// client key (its socket in SSH_AUTH_SOCK), stopped at the end.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_NO_THROW(setting("GIT_PEER_SSH_KNOWN_HOSTS"));
    std::string pattern = (fs::temp_directory_path() / "zembu-git-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root / "home" / ".ssh");
    fs::copy_file(setting("GIT_PEER_SSH_KNOWN_HOSTS"), root / "home" / ".ssh" / "known_hosts");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("SSL_CERT_FILE", setting("GIT_PEER_CA").c_str(), 1);
    ::setenv("GIT_SSL_CAINFO", setting("GIT_PEER_CA").c_str(), 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const std::string socket = (root / "agent.sock").string();
    const Run agent = run({"ssh-agent", "-a", socket, "-s"}, root);
    ASSERT_EQ(agent.status, 0);
    const auto pid_at = agent.out.find("SSH_AGENT_PID=");
    ASSERT_NE(pid_at, std::string::npos) << agent.out;
    agent_pid = std::stoi(agent.out.substr(pid_at + 14));
    ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
    ASSERT_EQ(run({"ssh-add", "-q", setting("GIT_PEER_SSH_KEY")}, root).status, 0);
  }
  void TearDown() override {
    // The agent removes its socket as it ends. A removal of the folder meanwhile would stop at its
    // first error, the socket gone under it, leaving the folder behind: it waits for the socket to
    // go, and tries again if the agent was slower still.
    if (agent_pid > 0) {
      ::kill(agent_pid, SIGTERM);
      const fs::path socket = root / "agent.sock";
      std::error_code unknown;
      for (int i = 0; i < 500 && fs::exists(fs::symlink_status(socket, unknown)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::error_code failed;
    for (int attempt = 0; attempt < 50; ++attempt) {
      fs::remove_all(root, failed);
      if (!failed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(failed) << "the test folder " << root << " stays: " << failed.message();
  }

  static inline fs::path root;
  static inline int agent_pid = 0;
};

/// A new bare repository `name`.git beside the seed, a copy of it: its path.
inline fs::path fresh_repository(const std::string& name) {
  const fs::path repos = setting("GIT_PEER_REPOS");
  const fs::path repo = repos / (name + ".git");
  fs::remove_all(repo);
  EXPECT_EQ(
      run({"git", "clone", "-q", "--bare", (repos / "seed.git").string(), repo.string()}, Environment::root)
          .status,
      0);
  EXPECT_EQ(run({"git", "--git-dir", repo.string(), "config", "http.receivepack", "true"}, Environment::root)
                .status,
            0);
  return repo;
}

/// A transport and the kind of credentials a store of it has.
struct Transport {
  std::string name;
  /// The store's credentials for the repository `name`.git.
  std::function<GitDataCredentials(const std::string& repo)> credentials;
};

inline void PrintTo(const Transport& transport, std::ostream* out) {
  *out << transport.name;
}

/// The address of the repository `repo`.git through the peer whose seed address is `setting`.
inline std::string url_of(const std::string& setting_name, const std::string& repo) {
  std::string url = setting(setting_name);
  const auto seed = url.rfind("seed.git");
  if (seed == std::string::npos)
    throw std::runtime_error(setting_name + " names no seed.git in the git peers' settings: " + url);
  return url.replace(seed, 8, repo + ".git");
}

inline zembu_grpc::ai::v1::HttpsBasicAuth basic_auth(std::string password = setting("GIT_PEER_HTTP_PASS")) {
  return {std::move(password), setting("GIT_PEER_HTTP_USER")};
}

/// Every transport: file, HTTP and HTTPS with basic auth, SSH with a key file and with the agent.
inline std::vector<Transport> transports() {
  const auto make = [](std::string url, std::optional<zembu_grpc::ai::v1::HttpsBasicAuth> basic,
                       std::optional<zembu_grpc::ai::v1::SshKeyPair> pair) {
    auto made = GitDataCredentials::make(std::move(url), std::move(basic), std::move(pair));
    EXPECT_TRUE(made);
    return std::move(*made);
  };
  return {
      {"file",
       [=](const std::string& r) {
         return make(url_of("GIT_PEER_FILE_URL", r), std::nullopt, std::nullopt);
       }},
      {"http",
       [=](const std::string& r) {
         return make(url_of("GIT_PEER_HTTP_URL", r), basic_auth(), std::nullopt);
       }},
      {"https",
       [=](const std::string& r) {
         return make(url_of("GIT_PEER_HTTPS_URL", r), basic_auth(), std::nullopt);
       }},
      {"ssh_key",
       [=](const std::string& r) {
         std::ifstream key(setting("GIT_PEER_SSH_KEY"));
         std::stringstream text;
         text << key.rdbuf();
         return make(url_of("GIT_PEER_SSH_URL", r), std::nullopt,
                     zembu_grpc::ai::v1::SshKeyPair{text.str(), std::nullopt});
       }},
      {"ssh_agent",
       [=](const std::string& r) {
         return make(url_of("GIT_PEER_SSH_URL", r), std::nullopt,
                     zembu_grpc::ai::v1::SshKeyPair{std::nullopt, "pub"});
       }},
  };
}

/// What `git args...` prints in the repository or working copy `repo`, its last line feed dropped;
/// fails the test when git does.
inline std::string git_in(const fs::path& repo, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-C", repo.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  Run result = run(argv, Environment::root);
  EXPECT_EQ(result.status, 0) << "git " << args.front();
  while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result.out;
}

/// A fresh clone of `repo` at `branch` made by git into `where`.
inline fs::path clone_with_git(const fs::path& repo, const std::string& branch, const fs::path& where) {
  fs::remove_all(where);
  EXPECT_EQ(
      run({"git", "clone", "-q", "-b", branch, repo.string(), where.string()}, Environment::root).status, 0);
  return where;
}

/// Writes `text` into `path`, its folders made first.
inline void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

inline std::string read(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// `git args...` in `where` with an identity, in the test's environment: its exit status.
inline int git(const fs::path& where, std::vector<std::string> args) {
  args.insert(args.begin(),
              {"git", "-C", where.string(), "-c", "user.name=other", "-c", "user.email=o@example.invalid"});
  return run(args, Environment::root).status;
}

/// One fresh repository per test and transport (the parameter: "file", "http"), and a working copy
/// of its store.
class CopyTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    name_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    name_ = name_.substr(0, name_.find('/')) + "-" + GetParam();
    repo_ = fresh_repository(name_);
    work_ = Environment::root / ("work-" + name_);
    fs::remove_all(work_);
  }
  GitDataApi store() const {
    for (const Transport& t : transports())
      if (t.name == GetParam()) return GitDataApi::new_(t.credentials(name_)).with_working_directory(work_);
    ADD_FAILURE() << GetParam();
    return GitDataApi::new_(transports().front().credentials(name_));
  }
  /// Uploads `file` holding `text` through the working copy, made first when missing.
  void upload(const std::string& file, const std::string& text) const {
    if (!fs::exists(work_)) {
      ASSERT_TRUE(store().create_container("main"));
    }
    write(work_ / file, text);
    auto uploaded = store().upload("main", "", data::api::UploadRequest::StartMultipart{});
    ASSERT_TRUE(uploaded) << uploaded.error().debug();
  }
  /// Replaces main on the remote, with force, by a history of its own holding `file` only: its tip.
  std::string force_unrelated(const std::string& file, const std::string& text) const {
    const fs::path other = Environment::root / ("unrelated-" + name_);
    fs::remove_all(other);
    EXPECT_EQ(run({"git", "init", "-q", other.string()}, Environment::root).status, 0);
    write(other / file, text);
    EXPECT_EQ(git(other, {"add", "-A"}), 0);
    EXPECT_EQ(git(other, {"commit", "-qm", "another history"}), 0);
    EXPECT_EQ(git(other, {"push", "-qf", repo_.string(), "HEAD:main"}), 0);
    return remote_main();
  }
  std::string remote_main() const { return git_in(repo_, {"rev-parse", "main"}); }

  std::string name_;
  fs::path repo_, work_;
};

}  // namespace zembu_common::testing::git_peer
