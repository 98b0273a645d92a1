// A git server over HTTP that misbehaves, met by downloads of the built program: the git peer behind
// fault_proxy.py, which reads the request for the ref advertisement and never answers, sends the
// head of its answer a byte a second, sends a valid advertisement two bytes a second, or sends an
// advertisement that never ends (the program under a 2 GiB address space); and a silent one cut
// short by Ctrl-C. Each download ends within the stall time, or the floor's grace (shortened here),
// with a failure naming what was exceeded and the server, and leaves the working copy as it found
// it: a copy made before keeps its files, its commit and its references, and a download into a new
// folder makes none. A redirect of the first request moves the repository, and never takes the
// store's credentials to another host.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "store_proxy.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct Fault {
  std::string name;
  /// The proxy's answer to the request for the ref advertisement.
  nlohmann::json rule;
  /// The failure, naming what was exceeded; "{server}" stands for the repository's address.
  std::string said;
  /// How long the download may take at most: well past the limit that should end it, with room for
  /// a loaded machine, and well short of what ends it otherwise (the stall time, the trickle's end).
  std::chrono::seconds within;
  /// Ctrl-C after this long.
  std::optional<std::chrono::seconds> interrupt = std::nullopt;
  /// The floor's grace and the stall time shortened to this many milliseconds (ZEMBU_ANSWER_GRACE_MS),
  /// so that a trickle ends in moments; none where silence is met, which ends at the stall time.
  std::optional<int> grace_ms = 2000;
};

void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.name;
}

const std::string kOid(40, '1');

std::string pkt(std::string_view payload) {
  return fmt::format("{:04x}{}", payload.size() + 4, payload);
}

std::vector<Fault> faults() {
  const nlohmann::json advertisement = {{"Content-Type", "application/x-git-upload-pack-advertisement"}};
  return {
      {"silence",
       {{"action", "silence"}},
       "no answer came from the git server {server}: the server sent nothing for 60 s in answer to GET "
       "{server}/info/refs?service=git-upload-pack",
       90s,
       std::nullopt,
       std::nullopt},
      // A head's line counts once it is whole: the status line comes whole 17 s in.
      {"head_trickle",
       {{"action", "trickle_head"}, {"rate", 1}},
       "no answer came from the git server {server}: the headers of the answer of GET "
       "{server}/info/refs?service=git-upload-pack came slower than 1 KiB a second: 17 bytes in 20.",
       60s,
       std::nullopt,
       20000},
      // Answered by the proxy itself, so that the trickle starts with the request rather than
      // after the git peer has answered it.
      {"advertisement_trickle",
       {{"action", "trickle_body"},
        {"rate", 2},
        {"headers", advertisement},
        {"body", pkt("# service=git-upload-pack\n") + "0000" +
                     pkt(kOid + " HEAD" + std::string(1, '\0') + "multi_ack side-band-64k\n") +
                     pkt(kOid + " refs/heads/main\n") + "0000"}},
       "the ref advertisement of the git server {server} came slower than 1 KiB a second: ",
       60s},
      {"endless_advertisement",
       {{"action", "endless"},
        {"headers", advertisement},
        {"body", pkt("# service=git-upload-pack\n") + "0000" +
                     pkt(kOid + " HEAD" + std::string(1, '\0') + "multi_ack side-band-64k\n")},
        {"line", kOid + " refs/heads/b-{n}\n"},
        {"pkt", true}},
       "the ref advertisement of the git server {server} is larger than 64 MiB",
       100s},
      // Ended by Ctrl-C 3 s in, far sooner than the minute of the stall time.
      {"interrupted", {{"action", "silence"}}, "", 30s, 3s, std::nullopt},
  };
}

class GitFaults : public BehindAProxy, public ::testing::WithParamInterface<Fault> {
 protected:
  void SetUp() override {
    BehindAProxy::SetUp();
    address_space_limit_ = std::uint64_t{2} << 30;
    patience_ = 120s;
    if (const auto grace = GetParam().grace_ms)
      home_.set_env("ZEMBU_ANSWER_GRACE_MS", std::to_string(*grace));
  }

  /// What a working copy holds that a download could change: its files, its commit and status, and
  /// its references; "missing" for none.
  std::string state(const fs::path& copy) const {
    if (!fs::exists(copy)) return "missing";
    std::string text;
    for (const auto& [path, content] : files_below(copy)) text += path + ": " + content + "\n";
    const std::string where = copy.string();
    for (const auto& args : {std::vector<std::string>{"-C", where, "rev-parse", "HEAD"},
                             {"-C", where, "status", "--porcelain"},
                             {"-C", where, "for-each-ref"}})
      text += git(args).out;
    return text;
  }
  /// A commit on the store's main that the working copy does not have yet.
  void commit_elsewhere() const {
    const fs::path other = work() / "other";
    ASSERT_EQ(git({"clone", "-q", store_.repository.string(), other.string()}).code, 0);
    write_file(other / "later.txt", "later\n");
    ASSERT_EQ(git({"-C", other.string(), "add", "-A"}).code, 0);
    ASSERT_EQ(git({"-C", other.string(), "-c", "user.name=o", "-c", "user.email=o@example.invalid", "commit",
                   "-qm", "later"})
                  .code,
              0);
    ASSERT_EQ(git({"-C", other.string(), "push", "-q", "origin", "HEAD:main"}).code, 0);
  }
};

TEST_P(GitFaults, EndInTimeNamingTheServerAndLeaveTheWorkingCopyAsItWas) {
  const Fault& fault = GetParam();
  front(git_store("http"));
  const std::string repository = account_;  // "/git/<name>.git"
  const std::string server = proxy_url_ + repository;
  ASSERT_EQ(zembu_in(work(), {"data", "download", store_.alias, "main", "-o", "copy/"}).code, 0);
  const std::string before = state(work() / "copy");
  commit_elsewhere();

  nlohmann::json rule = fault.rule;
  rule["method"] = "GET";
  rule["path"] = repository + "/info/refs";
  faults(nlohmann::json::array({rule}));
  if (fault.interrupt)
    launcher_ = {"/usr/bin/timeout", "--preserve-status", "-s", "INT",
                 std::to_string(fault.interrupt->count())};
  for (const std::string folder : {"copy", "fresh"}) {
    SCOPED_TRACE(folder);
    const auto started = std::chrono::steady_clock::now();
    const Output down = zembu_in(work(), {"data", "download", store_.alias, "main", "-o", folder + "/"});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, fault.within) << down.err;
    if (fault.interrupt) {
      // Ended by the signal itself, at once.
      EXPECT_EQ(down.code, 128 + SIGINT) << down.err;
      EXPECT_GE(took, *fault.interrupt);
    } else {
      EXPECT_EQ(down.code, 1) << down.err;
      std::string said = fault.said;
      for (auto at = said.find("{server}"); at != std::string::npos; at = said.find("{server}"))
        said.replace(at, 8, server);
      EXPECT_THAT(down.err, HasSubstr(said));
      EXPECT_THAT(down.err, ::testing::Not(HasSubstr("terminate called")));
    }
  }
  launcher_.clear();
  EXPECT_EQ(state(work() / "copy"), before);
  EXPECT_EQ(state(work() / "fresh"), "missing");
  // Nor is anything of a clone left beside them, by a failure or by a signal.
  for (const auto& entry : fs::directory_iterator(work()))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".clone-")));

  // The server mended, the same copy is brought up to date.
  faults(nlohmann::json::array());
  const Output mended = zembu_in(work(), {"data", "download", store_.alias, "main", "-o", "copy/"});
  EXPECT_EQ(mended.code, 0) << mended.err;
  EXPECT_EQ(read_file(work() / "copy" / "later.txt"), "later\n");
}

INSTANTIATE_TEST_SUITE_P(Http, GitFaults, ::testing::ValuesIn(faults()),
                         [](const auto& info) { return info.param.name; });

class GitRedirect : public BehindAProxy {};

// The first request redirected to the git peer itself: the repository is there for the rest of the
// operation, and the store's credentials go there, on the same host; redirected to another host, the
// credentials it asks for are not sent, and the failure says so.
TEST_F(GitRedirect, MovesTheRepositoryAndTheCredentialsGoToTheFirstHostOnly) {
  const Store direct = git_store("http");
  front(direct);
  const std::string advertisement = "/info/refs?service=git-upload-pack";
  const auto redirect_to = [&](const std::string& base) {
    faults(nlohmann::json::array({{{"method", "GET"},
                                   {"path", account_ + "/info/refs"},
                                   {"action", "redirect"},
                                   {"status", 307},
                                   {"location", base + advertisement}}}));
  };
  redirect_to(direct.endpoint);
  const Output moved = zembu_in(work(), {"data", "download", store_.alias, "main", "-o", "copy/"});
  ASSERT_EQ(moved.code, 0) << moved.err;
  EXPECT_EQ(read_file(work() / "copy" / "README.md"), "seed\n");
  // Only the first request reached the proxy; the negotiation went where the redirect led.
  EXPECT_THAT(seen(account_ + "/info/refs"), ::testing::ElementsAre("GET"));
  EXPECT_THAT(seen(account_ + "/git-upload-pack"), ::testing::IsEmpty());

  std::string elsewhere = direct.endpoint;
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
  redirect_to(elsewhere);
  const Output refused = zembu_in(work(), {"data", "download", store_.alias, "main", "-o", "fresh/"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("the git server " + elsewhere + " asks for credentials at " + elsewhere +
                                     advertisement + ", and they are only sent to 127.0.0.1"));
  EXPECT_FALSE(fs::exists(work() / "fresh"));
}

}  // namespace
}  // namespace zembu::e2e
