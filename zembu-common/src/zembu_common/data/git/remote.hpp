// What every remote operation of the git back end (clone, fetch, push) hands libgit2: the answers
// to its credential requests, the SSH host-key check, and the counting of transferred bytes.
//
// libgit2 runs its callbacks on the thread of the operation, which must never wait on the reader
// of the progress channel. The callbacks only store the latest byte count in an atomic; a reporter
// thread of the operation's own reads it and sends the growth since its last send, and is joined
// when the operation ends, after a last send with the final count. The reader must keep reading
// while the operation runs (the channel is bounded), or the end of the operation waits for it.
#pragma once

#include <git2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/data/git/handles.hpp>
#include <zembu_common/utils/task.hpp>

namespace zembu_common::data::git {

/// A count of bytes moved since the previous item, or the error that ended the transfer.
using ProgressItem = std::expected<std::uint64_t, error::Error>;
using ProgressSender = utils::task::Sender<ProgressItem>;

/// Sends the growth of one operation's byte count, at most once per `period`, from a thread of
/// its own. Without a sender it starts no thread and sends nothing.
class ProgressReporter {
 public:
  explicit ProgressReporter(std::optional<ProgressSender> sender,
                            std::chrono::milliseconds period = std::chrono::milliseconds(100));
  /// Sends what the last report added, then joins the thread.
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  /// The operation's byte count so far; never waits. A count that does not grow sends nothing.
  void report(std::uint64_t bytes) noexcept { latest_.store(bytes, std::memory_order_relaxed); }

 private:
  void run(ProgressSender sender, std::chrono::milliseconds period);

  std::atomic<std::uint64_t> latest_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  utils::task::JoinHandle<void> thread_;
};

/// The callbacks of one remote operation and what they keep between calls. Lives as long as the
/// operation; the callbacks point at it.
class RemoteSession {
 public:
  /// How often the credentials callback answers before it gives up: libgit2 asks again after
  /// every refusal, without end.
  static constexpr int kMaxCredentialAnswers = 3;

  RemoteSession(const ai::dez::GitDataCredentials& credentials, std::optional<ProgressSender> progress);
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  /// libgit2's callbacks bound to this session. For a store reached over HTTPS, the certificate
  /// authorities' file is judged first (utils::platform::ca_bundle_path), refused when it is: the
  /// program's HTTP client verifies the server with it (smart_http.hpp). For a store reached over
  /// SSH, the known-hosts files (known_hosts::default_files()) are read first, as they are now, and
  /// SSH host keys checked against what they held when the program's SSH transport asks
  /// (ssh_transport.hpp): a file that would be waited on or read without end (a FIFO, a device, a
  /// file of /proc, a huge sparse file) fails here, naming it, before anything connects.
  GitResult<git_remote_callbacks> callbacks();
  /// The failure of an operation that returned `code`: the reason a callback refused when one did
  /// (libgit2's own text is then about the callback), else libgit2's; secrets masked either way.
  GitFailure failure(int code) const;
  /// Nothing when `code` says success, else failure(code).
  GitResult<void> check(int code) const;
  /// The references a push sent that the remote refused, each "name: reason".
  const std::vector<std::string>& refused() const { return refused_; }
  /// The references the operation moved from a commit (not those it made), each with that commit.
  const std::vector<std::pair<std::string, git_oid>>& moved_from() const { return moved_from_; }

 private:
  static int credentials(git_credential** out, const char* url, const char* user_from_url,
                         unsigned int allowed, void* payload);
  static int certificate(git_cert* cert, int valid, const char* host, void* payload);
  static int transfer(const git_indexer_progress* stats, void* payload);
  static int push_transfer(unsigned int current, unsigned int total, std::size_t bytes, void* payload);
  static int sideband(const char* text, int length, void* payload);
  static int update_tips(const char* name, const git_oid* old_id, const git_oid* new_id, void* payload);
  static int push_status(const char* name, const char* status, void* payload);

  const ai::dez::GitDataCredentials& credentials_;
  std::vector<std::string> known_hosts_;
  int credential_answers_ = 0;
  std::optional<GitFailure> refusal_;
  std::vector<std::string> refused_;
  std::vector<std::pair<std::string, git_oid>> moved_from_;
  ProgressReporter reporter_;
};

/// The address the working copy's remote holds: the store's URL without its user information over
/// HTTP(S), without the password of it over any other transport (an SSH login keeps its user name).
/// No file of a working copy holds a secret: the credentials callback answers with what was taken
/// out.
std::string remote_url(std::string_view git_url);

/// `text` with the store's password and the URL's password masked.
std::string mask_secrets(const ai::dez::GitDataCredentials& credentials, std::string_view text);
/// The data error of `failure`, secrets masked.
error::Error to_error(const ai::dez::GitDataCredentials& credentials, const GitFailure& failure);

}  // namespace zembu_common::data::git
