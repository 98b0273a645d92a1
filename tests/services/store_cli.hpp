// The storage commands of the built program run against the real stores, the fake platform playing
// the platform's side. StoreCliTest offers:
//   - the stores: s3() and swift() on the object store that ctest started, git_store(transport) on a
//     fresh repository of the git peers ("file", "http", "https" or "ssh");
//   - the platform's answers about a store: describe() (the lookup by alias that `bucket` makes
//     first), hand_out() (its temporary credentials), serve() (both), each any number of times;
//   - zembu(args) from PlatformTest, and zembu_in(folder, args) run from a working folder (through
//     launcher_ when a test sets one);
//   - fresh_bucket(): a new container name, removed with its objects when the test ends (bucket_
//     is one already chosen, not created);
//   - the store's own interfaces as the independent check: objects(), object(), put() through its
//     Swift API (S3 shares the account, so they see both sides), aws(args) on its S3 side, git(args)
//     in the test's environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.hpp"

namespace zembu::e2e {

/// A data store as the platform knows it.
struct Store {
  std::string alias;
  std::string type;                  // "s3", "swift" or "git", as the platform names it
  std::string endpoint;              // the S3 endpoint, the storage URL or the repository's URL
  nlohmann::json credentials;        // the named values the platform hands out for it
  std::filesystem::path repository;  // git: the bare repository behind the URL
};

/// Relative path → content.
using Tree = std::map<std::string, std::string>;

/// The regular files below `folder`, by path below it; none when there is no folder. Links are
/// left out (what they lead to is not the folder's), and so is every .git folder.
Tree files_below(const std::filesystem::path& folder);

/// Starts `argv` (argv[0] a path, no shell) with exactly the environment `env` and leaves it
/// running, its outputs appended to `output`, the ending signals at their default actions as a
/// shell starting a program leaves them. Its process id, or -1.
pid_t spawn_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::filesystem::path& output = "/dev/null");

class StoreCliTest : public PlatformTest {
 public:
  /// The S3 side of the object store.
  static Store s3(std::string alias = "s3store");
  /// The Swift side of the object store, with a token of its user.
  static Store swift(std::string alias = "swiftstore");

 protected:
  std::optional<std::uint64_t> address_space_limit_;
  /// How long zembu_in lets the program be silent before it counts as hung.
  std::chrono::seconds patience_ = kSilenceLimit;

  void SetUp() override;
  void TearDown() override;

  /// A fresh bare repository of the git peers (one commit on branch main) over `transport`: "file",
  /// "http" and "https" (basic auth) or "ssh" (the client key handed out as the private key).
  Store git_store(std::string_view transport, std::string alias = "gitstore") const;

  /// Looking `store` up by its alias answers its declaration.
  static void describe(const Store& store);
  /// Asking for `store`'s temporary credentials answers its credentials.
  static void hand_out(const Store& store);
  static void serve(const Store& store) {
    describe(store);
    hand_out(store);
  }
  /// How many gRPC requests of the data-store service's `method` (e.g. "DataStoreGetAuth") the
  /// platform received.
  static int count(std::string_view method);

  /// The program (`--token tok` first) run from `folder`, through launcher_, its address space
  /// capped (RLIMIT_AS) to address_space_limit_ bytes when set, silent for patience_ at most.
  Output zembu_in(const std::filesystem::path& folder, const std::vector<std::string>& args) const;
  /// The command line zembu_in runs, in its environment (home_.env()).
  std::vector<std::string> zembu_command(const std::filesystem::path& folder,
                                         const std::vector<std::string>& args) const;
  /// A setting of the git peers ($ZEMBU_GIT_RUN/env): "GIT_PEER_SSH_KEY".
  static std::string git_peer_setting(const std::string& name);

  /// A container name of this test, unique to it; removed with its objects when the test ends.
  std::string fresh_bucket();

  /// Debian's aws on the store's S3 side.
  Output aws(const std::vector<std::string>& args) const;
  // Through the Swift API, names sent as given (keep them URL-safe).
  /// The names of `container`'s objects, sorted.
  std::vector<std::string> objects(const std::string& container) const;
  /// The content of one object; "<missing>" when it cannot be read.
  std::string object(const std::string& container, const std::string& name) const;
  /// Uploads `text` as one object, creating the container when needed.
  void put(const std::string& container, const std::string& name, std::string_view text) const;
  /// The git command line in the test's environment (the peers' CA and known host keys).
  Output git(const std::vector<std::string>& args) const;

  /// Makes zembu_in run the program without root's power over every file (through setpriv) when
  /// the test runs as root; false when that power cannot be dropped here.
  bool drop_file_privileges();

  /// A folder for the test's local files, inside its home.
  std::filesystem::path work() const { return home_.path() / "work"; }

  std::string bucket_;
  /// A program and its arguments that zembu_in runs the program through (one that drops a
  /// privilege, say); none by default.
  std::vector<std::string> launcher_;

 private:
  std::vector<std::string> buckets_;
};

/// StoreCliTest on the side of the object store that the test's parameter names ("s3" or
/// "swift"), whose credentials the platform hands out.
class DataCliTest : public StoreCliTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override;

  /// `data <verb> <alias> <container> args…`, run from work().
  Output transfer(const std::string& verb, const std::string& container,
                  const std::vector<std::string>& args);

  Store store_;
};

}  // namespace zembu::e2e
