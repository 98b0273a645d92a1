// What the git back end answers libgit2 for credentials, and how it reports transferred bytes.
#include <git2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include <zembu_common/data/git/remote.hpp>
#include <zembu_common/data/git/working_copy.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::data::git {
namespace {

using ai::dez::GitDataCredentials;
using zembu_grpc::ai::v1::HttpsBasicAuth;
using zembu_grpc::ai::v1::SshKeyPair;

// `recv` gives nothing only once the sender is gone, so call this after the reporter that owns the
// sender has ended; before that the loop would wait.
std::vector<ProgressItem> drain(utils::task::Receiver<ProgressItem>& receiver) {
  std::vector<ProgressItem> items;
  while (auto item = receiver.recv()) items.push_back(std::move(*item));
  return items;
}

TEST(ProgressReporter, SendsTheGrowthSinceItsLastSendAndTheFinalCountLast) {
  auto [sender, receiver] = utils::task::channel<ProgressItem>(128);
  {
    // A period that never passes within the test: the reports meanwhile are one send at the end.
    ProgressReporter reporter(std::move(sender), std::chrono::hours(1));
    // The reports are running totals, not steps: the one item to come is 400, not their sum of
    // 1000.
    for (std::uint64_t bytes : {100, 200, 300, 400}) reporter.report(bytes);
  }
  // The block above has ended the reporter, which sends what is left and lets go of the sender.
  auto items = drain(receiver);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].value(), 400u);
}

TEST(ProgressReporter, DeltasAddUpToTheLastCountAndNoGrowthSendsNothing) {
  auto [sender, receiver] = utils::task::channel<ProgressItem>(128);
  {
    ProgressReporter reporter(std::move(sender), std::chrono::milliseconds(1));
    // 101 reports with 200 µs between them take at least 20 ms, so the period of 1 ms passes many
    // times and the growth is split over several sends.
    for (std::uint64_t bytes = 0; bytes <= 5000; bytes += 50) {
      reporter.report(bytes);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  std::uint64_t sum = 0;
  for (const auto& item : drain(receiver)) {
    ASSERT_TRUE(item);
    // The first report is 0, and a period may pass without growth; neither may produce an item.
    EXPECT_GT(*item, 0u);
    sum += *item;
  }
  // The items are differences, so they add up to the last total however the timing happened to
  // split them.
  EXPECT_EQ(sum, 5000u);

  auto [quiet_sender, quiet_receiver] = utils::task::channel<ProgressItem>(128);
  { ProgressReporter reporter(std::move(quiet_sender)); }
  EXPECT_TRUE(drain(quiet_receiver).empty());
}

TEST(ProgressReporter, AReaderGoneEarlyNeitherBlocksNorFailsTheOperation) {
  // Ending the reporter joins its thread, which returns only if no send waits forever. The
  // operation runs on a thread of its own, so that a wait forever fails here with its reason; that
  // thread is left behind then.
  std::promise<void> ended;
  // Taken before the promise moves into the thread, since the moved-from promise could no longer
  // give it.
  auto done = ended.get_future();
  // `mutable` because setting the promise's value changes the captured copy. Detached because
  // joining a thread that waits forever would hang the test instead of failing it.
  std::thread([ended = std::move(ended)]() mutable {
    auto [sender, receiver] = utils::task::channel<ProgressItem>(1);
    { auto gone = std::move(receiver); }
    {
      ProgressReporter reporter(std::move(sender), std::chrono::milliseconds(1));
      // The reader is already gone here, so no send made for these reports can ever be received.
      for (std::uint64_t bytes = 1; bytes < 100; ++bytes) reporter.report(bytes);
    }
    // Reached only after the reporter's destructor has returned, which is what the wait below is
    // for.
    ended.set_value();
  }).detach();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the reporter's end still waits, a minute later, to send to a reader that is gone";
}

/// What the credentials callback answers: the credential's kind and user, or the return code.
struct Answer {
  // The defaults are what a refusal to answer looks like: with no credential only the code is set,
  // as in `{GIT_PASSTHROUGH, 0, ""}`.
  int code = 0;
  unsigned int type = 0;
  std::string user;
  bool operator==(const Answer&) const = default;
};

// Stands in for libgit2: it calls the session's callback with the session's own payload, then
// reads the credential's kind and user.
Answer ask(RemoteSession& session, const char* url, const char* user, unsigned int allowed) {
  const git_remote_callbacks callbacks = session.callbacks().value();
  git_credential* credential = nullptr;
  Answer answer{callbacks.credentials(&credential, url, user, allowed, callbacks.payload)};
  if (credential != nullptr) {
    answer.type = credential->credtype;
    // A credential may have no user name, and a std::string must not be made from null.
    answer.user = git_credential_get_username(credential) ? git_credential_get_username(credential) : "";
    // The callback hands its credential over to the caller, so it is freed here; the user has been
    // copied by then.
    git_credential_free(credential);
  }
  return answer;
}

TEST(RemoteSession, CredentialsFollowTheStoreAndTheUserOfTheAddress) {
  git_libgit2_init();
  // Both kinds are offered at once, and the key must be chosen; the bare user name is the answer
  // only where it alone is allowed.
  const unsigned int ssh = GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_USERNAME;
  const unsigned int plain = GIT_CREDENTIAL_USERPASS_PLAINTEXT;
  struct Case {
    std::string name;
    std::optional<HttpsBasicAuth> basic;
    std::optional<SshKeyPair> pair;
    const char* user_from_url;
    unsigned int allowed;
    Answer answer;
  };
  // The address's user comes first, then the stored one for basic auth, or "zembu-cli" for SSH. A
  // pair without a private key still answers with an SSH key credential, by way of the agent. With
  // both stores filled, the kinds allowed decide: plain text takes the basic auth.
  const std::vector<Case> cases = {
      {"key file, user in the address",
       std::nullopt,
       SshKeyPair{"KEY", "pub"},
       "git",
       ssh,
       {0, GIT_CREDENTIAL_SSH_KEY, "git"}},
      {"key file, no user",
       std::nullopt,
       SshKeyPair{"KEY", "pub"},
       nullptr,
       ssh,
       {0, GIT_CREDENTIAL_SSH_KEY, "zembu-cli"}},
      {"user name asked alone",
       std::nullopt,
       SshKeyPair{"KEY", "pub"},
       nullptr,
       GIT_CREDENTIAL_USERNAME,
       {0, GIT_CREDENTIAL_USERNAME, "zembu-cli"}},
      {"agent",
       std::nullopt,
       SshKeyPair{std::nullopt, "pub"},
       "git",
       ssh,
       {0, GIT_CREDENTIAL_SSH_KEY, "git"}},
      {"basic auth, stored user",
       HttpsBasicAuth{"pw", "stored"},
       std::nullopt,
       nullptr,
       plain,
       {0, GIT_CREDENTIAL_USERPASS_PLAINTEXT, "stored"}},
      {"basic auth, user in the address",
       HttpsBasicAuth{"pw", "stored"},
       std::nullopt,
       "url-user",
       plain,
       {0, GIT_CREDENTIAL_USERPASS_PLAINTEXT, "url-user"}},
      {"basic auth over a key file",
       HttpsBasicAuth{"pw", "stored"},
       SshKeyPair{"KEY", "pub"},
       nullptr,
       plain,
       {0, GIT_CREDENTIAL_USERPASS_PLAINTEXT, "stored"}},
      {"no secrets", std::nullopt, std::nullopt, nullptr, plain, {GIT_PASSTHROUGH, 0, ""}},
  };
  for (const Case& c : cases) {
    auto credentials = GitDataCredentials::make("ssh://h/r.git", c.basic, c.pair);
    ASSERT_TRUE(credentials) << c.name;
    // A new session for each case, because a session gives only a limited number of answers.
    RemoteSession session(*credentials, std::nullopt);
    EXPECT_EQ(ask(session, "ssh://h/r.git", c.user_from_url, c.allowed), c.answer) << c.name;
  }
}

TEST(RemoteUrl, AWorkingCopyRemoteHoldsNoSecretOfTheAddress) {
  // Over HTTP(S) all of the user information goes, even when the password holds a slash, and the
  // scheme is known in capitals but kept as written. The port stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://bob:SECRET@h/r.git", "https://h/r.git"},
      {"http://TOKEN@h:8080/r.git", "http://h:8080/r.git"},
      {"HTTPS://bob:pa/ss@h/r.git", "HTTPS://h/r.git"},
      {"https://h/r.git", "https://h/r.git"},
      // SSH logs in with the user name: only a password goes.
      {"ssh://git@h/r.git", "ssh://git@h/r.git"},
      {"ssh://git:pw@h:22/r.git", "ssh://git@h:22/r.git"},
      {"git@h:r.git", "git@h:r.git"},
      {"file:///srv/r.git", "file:///srv/r.git"},
  };
  for (const auto& [url, remote] : cases) EXPECT_EQ(remote_url(url), remote) << url;
}

/// The remote's address has lost its user information over HTTP(S): the callback answers with it.
TEST(RemoteSession, CredentialsOverHttpComeFromTheUserInformationTheAddressHad) {
  git_libgit2_init();
  const unsigned int plain = GIT_CREDENTIAL_USERPASS_PLAINTEXT;
  struct Case {
    std::string url;
    std::optional<HttpsBasicAuth> basic;
    Answer answer;
  };
  // User information in the address wins over the stored login, and a lone token serves as the
  // user name. Only the user is compared, since `Answer` holds no password.
  const std::vector<Case> cases = {
      {"https://alice:p%40ss@h/r.git", std::nullopt, {0, plain, "alice"}},
      {"https://TOKEN@h/r.git", std::nullopt, {0, plain, "TOKEN"}},
      {"https://TOKEN@h/r.git", HttpsBasicAuth{"pw", "stored"}, {0, plain, "TOKEN"}},
      {"https://h/r.git", HttpsBasicAuth{"pw", "stored"}, {0, plain, "stored"}},
      {"https://h/r.git", std::nullopt, {GIT_PASSTHROUGH, 0, ""}},
  };
  for (const Case& c : cases) {
    auto credentials = GitDataCredentials::make(c.url, c.basic, std::nullopt);
    ASSERT_TRUE(credentials) << c.url;
    RemoteSession session(*credentials, std::nullopt);
    // The callback sees the stripped address and no user, so "alice" or "TOKEN" can only have come
    // from the credentials made from the full address.
    EXPECT_EQ(ask(session, remote_url(c.url).c_str(), nullptr, plain), c.answer) << c.url;
  }
}

/// A copy an older build made kept the address with its secrets in the files that record it.
TEST(WorkingCopy, ScrubbingTakesTheUserInformationOutOfReflogsAndFetchHead) {
  git_libgit2_init();
  const zembu::testing::ScratchDir dir("zembu-scrub");
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_init(&raw, dir.path().c_str(), false), 0);
  const Repository repo(raw);
  const std::filesystem::path git = dir.path() / ".git";
  // A reflog line up to its address: old id, new id, who and when, then a tab and the message.
  // Everything before the address must come through unchanged.
  const std::string clone_line =
      "0000000000000000000000000000000000000000 1111111111111111111111111111111111111111 zembu-cli "
      "<zembu@localhost> 1700000000 +0000\tclone: from ";
  // An address without user information, which the scrubbing must leave alone both beside a line
  // that changes and in a file of its own.
  const std::string kept =
      "2222222222222222222222222222222222222222\t\tbranch 'main' of https://h/other.git\n";
  std::filesystem::create_directories(git / "logs/refs/heads");
  const auto write = [&](const std::string& name, const std::string& text, mode_t mode) {
    ASSERT_TRUE(utils::platform::save_file_atomically(git / name, text, mode));
  };
  write("logs/HEAD", clone_line + "http://tester:SECRET@h:80/r.git\n", 0644);
  // Given a tighter mode than the others, to show that rewriting the file does not open it to
  // other users.
  write("logs/refs/heads/main", clone_line + "https://TOKEN@h/r.git\n", 0600);
  write("FETCH_HEAD",
        "1111111111111111111111111111111111111111\t\tbranch 'main' of http://tester:SECRET@h:80/r\n" + kept,
        0644);
  write("logs/refs/heads/dev", kept, 0644);
  // Taken before the scrubbing, because equal text afterwards could not tell an untouched file
  // from one rewritten with the same bytes.
  const auto dev_before = std::filesystem::last_write_time(git / "logs/refs/heads/dev");

  ASSERT_TRUE(scrub_addresses(repo.get()));
  // Only the user information is gone; the port 80 stays.
  EXPECT_EQ(*utils::platform::read_file(git / "logs/HEAD", 4096), clone_line + "http://h:80/r.git\n");
  EXPECT_EQ(*utils::platform::read_file(git / "logs/refs/heads/main", 4096),
            clone_line + "https://h/r.git\n");
  EXPECT_EQ(*utils::platform::read_file(git / "FETCH_HEAD", 4096),
            "1111111111111111111111111111111111111111\t\tbranch 'main' of http://h:80/r\n" + kept);
  EXPECT_EQ(std::filesystem::status(git / "logs/refs/heads/main").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::last_write_time(git / "logs/refs/heads/dev"), dev_before);  // left unwritten
}

TEST(RemoteSession, GivesUpAfterThreeAnswersWithTheAddressMasked) {
  git_libgit2_init();
  auto credentials =
      GitDataCredentials::make("https://u:s3cret@h/r.git", HttpsBasicAuth{"s3cret", "u"}, std::nullopt);
  ASSERT_TRUE(credentials);
  RemoteSession session(*credentials, std::nullopt);
  // libgit2 asks again each time the server rejects a login, so without a limit a wrong password
  // would be offered over and over. The limit is counted per session, which is why one session
  // serves all the calls.
  for (int i = 0; i < RemoteSession::kMaxCredentialAnswers; ++i)
    EXPECT_EQ(ask(session, "https://u:s3cret@h/r.git", "u", GIT_CREDENTIAL_USERPASS_PLAINTEXT).code, 0);
  EXPECT_EQ(ask(session, "https://u:s3cret@h/r.git", "u", GIT_CREDENTIAL_USERPASS_PLAINTEXT).code, GIT_EAUTH);
  // The failure takes its message from the session, so it can name the address, with the user
  // information masked.
  const GitFailure failure = session.failure(GIT_EAUTH);
  EXPECT_EQ(failure.code, GIT_EAUTH);
  EXPECT_NE(failure.message.find("https://******@h/r.git"), std::string::npos) << failure.message;
  EXPECT_EQ(failure.message.find("s3cret"), std::string::npos) << failure.message;
  // Two kinds of masking at once: the user information by its place in the address, and the
  // password again where it stands alone in the text.
  EXPECT_EQ(
      to_error(*credentials, GitFailure::own("fatal: https://u:s3cret@h/r.git said s3cret")).text(),
      "Git error: Error {\n    code: -1,\n    class: 0,\n    message: \"fatal: https://******@h/r.git said "
      "******\",\n}");
}

}  // namespace
}  // namespace zembu_common::data::git
