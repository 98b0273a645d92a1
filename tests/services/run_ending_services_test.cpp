// What a run makes outside the user's files, met through the built program: the store's SSH key
// file, the hidden folder of a first clone, a dry run's private repository and a multipart upload
// open in the S3 store. Ctrl-C, SIGTERM and SIGHUP release each before the program ends as the
// signal would, a store that never answers holding it a few seconds at most; what a killed run
// (SIGKILL) left, the next run that uses the same place removes, while what a live run holds stays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "silent_server.hpp"
#include "store_proxy.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zembu::testing::SilentServer;

constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;

class RunEnding : public BehindAProxy {
 protected:
  /// A git store over SSH whose server takes the connection and never answers.
  void silent_ssh_store() {
    key_ = read_file(git_peer_setting("GIT_PEER_SSH_KEY"));
    url_ = "ssh://git@127.0.0.1:" + std::to_string(server_.port()) + "/srv/silent.git";
    hand_out({.alias = "gitstore",
              .type = "git",
              .endpoint = url_,
              .credentials = {{"git_url", url_}, {"private_key", key_}}});
  }

  /// The program run from work() with `args` and left running; its outputs go to `output`.
  pid_t start(const std::vector<std::string>& args, const fs::path& output) const {
    const pid_t pid = spawn_program(zembu_command(work(), args), home_.env(), output);
    EXPECT_GT(pid, 0);
    return pid;
  }

  /// Waits until `ready` holds (a minute at most: the program may start slowly on a busy machine).
  static bool await(const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + 60s;
    while (!ready()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  /// Sends `signal` to the run `pid` and checks that it ended by that signal (within half a minute:
  /// releasing in the store is bounded by a few seconds).
  static void end(pid_t pid, int signal) {
    ::kill(pid, signal);
    int status = 0;
    pid_t ended = 0;
    const auto deadline = Clock::now() + 30s;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    if (ended == 0) {
      ADD_FAILURE() << "still running half a minute after " << strsignal(signal);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << ": " << status;
  }

  /// Whether the process `pid` ignores `signal`.
  static bool ignores(pid_t pid, int signal) {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigIgn:\t");
    if (at == std::string::npos) return false;
    const std::uint64_t mask = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    return (mask >> (signal - 1) & 1) != 0;
  }

  /// The names in `folder` that begin with `stem`.
  static std::set<std::string> named(const fs::path& folder, const std::string& stem) {
    std::set<std::string> names;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(folder, none))
      if (const std::string name = entry.path().filename().string(); name.starts_with(stem))
        names.insert(name);
    return names;
  }

  /// The program's private temporary folder.
  fs::path private_temp() const { return home_.temp() / ("zembu-" + std::to_string(::geteuid())); }
  /// The names of the regular files in the private temporary folder: the key files (the logs are
  /// in folders of their own).
  std::set<std::string> key_files() const {
    std::set<std::string> names;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(private_temp(), none))
      if (entry.is_regular_file(none)) names.insert(entry.path().filename().string());
    return names;
  }

  /// The regular files below the test's home and temporary folder that hold the store's key.
  std::vector<std::string> holding_the_key() const {
    std::vector<std::string> found;
    for (const fs::path& top : {home_.path(), home_.temp()}) {
      std::error_code none;
      for (auto it = fs::recursive_directory_iterator(top, none); it != fs::recursive_directory_iterator();
           it.increment(none))
        if (it->is_regular_file(none) && it->file_size(none) < (1u << 20) &&
            read_file(it->path()).find(key_) != std::string::npos)
          found.push_back(it->path().string());
    }
    return found;
  }

  SilentServer server_;
  std::string url_;
  std::string key_;
};

TEST_F(RunEnding, AnEndingSignalRemovesTheKeyFileAndTheCloneFolderOfARunWaitingOnItsServer) {
  silent_ssh_store();
  struct Case {
    std::string name;
    std::vector<std::string> launcher;
    /// Sent before the signal that ends the run.
    std::optional<int> first;
    int ends_by;
  };
  const Case cases[] = {
      {"Ctrl-C", {}, std::nullopt, SIGINT},
      {"SIGTERM", {}, std::nullopt, SIGTERM},
      {"SIGHUP", {}, std::nullopt, SIGHUP},
      // A hang-up the user made the program ignore ends nothing, the signal after it does.
      {"SIGHUP under nohup, then Ctrl-C", {"/usr/bin/nohup"}, SIGHUP, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher_ = c.launcher;
    const int connected = server_.accepted();
    const pid_t pid = start({"data", "download", "gitstore", "main", "-o", "copy/"}, work() / "run.txt");
    ASSERT_GT(pid, 0);
    // Waiting on the server, with its key written and its clone folder made.
    EXPECT_TRUE(await([&] { return server_.accepted() > connected; }));
    EXPECT_THAT(holding_the_key(), Not(IsEmpty()));
    EXPECT_EQ(named(work(), ".copy.clone-").size(), 1u);
    if (c.first) {
      // Ignored still, now that the program watches the ending signals.
      EXPECT_TRUE(ignores(pid, *c.first));
      ::kill(pid, *c.first);
    }
    end(pid, c.ends_by);
    EXPECT_THAT(holding_the_key(), IsEmpty());
    EXPECT_THAT(named(work(), ".copy.clone-"), IsEmpty());
    EXPECT_THAT(key_files(), IsEmpty()) << read_file(work() / "run.txt");
  }
  launcher_.clear();
}

TEST_F(RunEnding, WhatAKilledRunLeftTheNextRunRemovesAndWhatALiveRunHoldsStays) {
  silent_ssh_store();
  // A working copy whose remote is now the silent server: its dry run fetches aside from there.
  const Store real = git_store("file", "real");
  const fs::path copy = work() / "copy";
  ASSERT_EQ(git({"clone", "-q", real.repository.string(), copy.string()}).code, 0);
  ASSERT_EQ(git({"-C", copy.string(), "remote", "set-url", "origin", url_}).code, 0);
  const std::vector<std::string> clone = {"data", "download", "gitstore", "main", "-o", "fresh/"};
  const std::vector<std::string> dry_run = {"data", "download", "gitstore", "main",
                                            "-o",   "copy/",    "--dry-run"};

  // Two runs killed while they wait: one in its first clone, one in its dry run.
  pid_t pid = start(clone, work() / "killed-clone.txt");
  ASSERT_TRUE(await([&] { return named(work(), ".fresh.clone-").size() == 1 && key_files().size() == 1; }));
  const std::set<std::string> killed_clone = named(work(), ".fresh.clone-");
  end(pid, SIGKILL);
  pid = start(dry_run, work() / "killed-dry-run.txt");
  ASSERT_TRUE(await([&] { return named(private_temp(), "dry-run-").size() == 1; }));
  const std::set<std::string> killed_dry_run = named(private_temp(), "dry-run-");
  // Its key file written, it removed the one the killed clone left.
  const std::set<std::string> killed_key = key_files();
  EXPECT_EQ(killed_key.size(), 1u);
  end(pid, SIGKILL);
  EXPECT_EQ(named(work(), ".fresh.clone-"), killed_clone);

  // The next first clone into the same place removes the killed one's folder and key file, the
  // next dry run the killed one's repository; a third run cloning into the same place while the
  // first lives leaves the first one's folder and key file.
  const pid_t first = start(clone, work() / "first.txt");
  ASSERT_TRUE(await([&] {
    const auto now = named(work(), ".fresh.clone-");
    return now.size() == 1 && now != killed_clone;
  }));
  const std::set<std::string> live_clone = named(work(), ".fresh.clone-");
  const std::set<std::string> live_key = key_files();
  EXPECT_EQ(live_key.size(), 1u);
  EXPECT_NE(live_key, killed_key);
  const pid_t dry = start(dry_run, work() / "dry.txt");
  ASSERT_TRUE(await([&] {
    const auto now = named(private_temp(), "dry-run-");
    return now.size() == 1 && now != killed_dry_run;
  }));
  const pid_t third = start(clone, work() / "third.txt");
  ASSERT_TRUE(await([&] { return named(work(), ".fresh.clone-").size() == 2; }));
  EXPECT_THAT(named(work(), ".fresh.clone-"), ::testing::IsSupersetOf(live_clone));
  EXPECT_THAT(key_files(), ::testing::IsSupersetOf(live_key));
  EXPECT_EQ(key_files().size(), 3u);

  for (const pid_t run : {first, dry, third}) end(run, SIGINT);
  EXPECT_THAT(named(work(), ".fresh.clone-"), IsEmpty());
  EXPECT_THAT(named(private_temp(), "dry-run-"), IsEmpty());
  EXPECT_THAT(key_files(), IsEmpty());
  EXPECT_FALSE(fs::exists(work() / "fresh"));
}

TEST_F(RunEnding, AnEndingSignalAbortsTheMultipartUploadOpenInTheStoreWithinItsBound) {
  front(s3());
  const std::string bucket = fresh_bucket();
  const Output made = zembu_in(work(), {"bucket", "create", "s3store", bucket});
  ASSERT_EQ(made.code, 0) << made.err;
  // Above the size of a multipart upload, without taking the disk.
  write_file(work() / "up" / "big.bin", "");
  fs::resize_file(work() / "up" / "big.bin", kGiB + kGiB / 10);
  /// The ids of the uploads of big.bin open in the store.
  const auto open_uploads = [&] {
    const Output listed = aws({"s3api", "list-multipart-uploads", "--bucket", bucket});
    EXPECT_EQ(listed.code, 0) << listed.err;
    std::vector<std::string> ids;
    const json uploads = json::parse(listed.out.empty() ? "{}" : listed.out).value("Uploads", json::array());
    for (const json& upload : uploads)
      if (upload.value("Key", "") == "big.bin") ids.push_back(upload.value("UploadId", ""));
    return ids;
  };
  struct Case {
    int signal;
    /// Whether the store never answers the abort: the run still ends, after its bound.
    bool silent_abort;
  };
  for (const Case c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.silent_abort ? ", the abort unanswered" : ""));
    // The first part is taken whole and never answered: the upload stays open while the run waits.
    json rules = json::array({{{"method", "PUT"}, {"query", "partNumber="}, {"action", "silence"}}});
    if (c.silent_abort)
      rules.push_back({{"method", "DELETE"}, {"query", "uploadId="}, {"action", "silence"}});
    faults(rules);
    const fs::path output = work() / "run.txt";
    const pid_t pid = start({"data", "upload", "s3store", bucket, "up/", "--remove-prefix", "up/"}, output);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(await([&] {
      for (const auto& [method, target] : requests(path_of(bucket, "big.bin")))
        if (method == "PUT" && target.find("partNumber=") != std::string::npos) return true;
      return false;
    }));
    EXPECT_EQ(open_uploads().size(), 1u);
    end(pid, c.signal);
    const std::vector<std::string> left = open_uploads();
    EXPECT_EQ(left.size(), c.silent_abort ? 1u : 0u) << read_file(output);
    for (const std::string& id : left)
      aws({"s3api", "abort-multipart-upload", "--bucket", bucket, "--key", "big.bin", "--upload-id", id});
  }
  EXPECT_THAT(objects(bucket), IsEmpty());
}

}  // namespace
}  // namespace zembu::e2e
