/*
 * Runs the program, curl, aws, swift and git as separate processes, and tells the fake platform
 * what to answer about a store. Addresses and credentials come from one JSON fixture that is read
 * once, and one Swift token, asked on first use, then serves the whole process. Set-up prepares
 * the test's home and a bucket name; stores are then built as plain values, scripted into the
 * platform, and exercised through a shell command line started in a working folder. Container
 * names are recorded as they are handed out, which is how tear-down knows what to delete.
 */
#include "store_cli.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "git_peer.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace git_peer = zembu_common::testing::git_peer;

// Joined with a bare method name to give the full gRPC path, both when answers are scripted and
// when received requests are counted.
constexpr std::string_view kService = "/ai.v1.DataStoreService/";
const std::string kAws = "/usr/bin/aws";
const std::string kGit = "/usr/bin/git";

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The object store's addresses and credentials, as the swift_data fixture recorded them.
const json& object_store() {
  // The lambda runs on the first call and its result is kept, so ZEMBU_SWIFT_DATA has to be set
  // before anything asks for a value.
  static const json service = [] {
    const char* folder = std::getenv("ZEMBU_SWIFT_DATA");
    const json fixture =
        json::parse(text_of(fs::path(folder ? folder : "") / "fixture.json"), nullptr, false);
    return fixture.is_object() ? fixture.value("service", json()) : json();
  }();
  return service;
}
std::string object_store(const char* key) {
  return object_store().value(key, std::string());
}

/// The environment of the store's own clients: no proxy, the S3 credentials.
std::map<std::string, std::string> client_env(const Home& home) {
  auto env = home.env();
  env["AWS_ACCESS_KEY_ID"] = object_store("s3_access_key");
  env["AWS_SECRET_ACCESS_KEY"] = object_store("s3_secret_key");
  env["AWS_DEFAULT_REGION"] = object_store("s3_region");
  // Empty files in place of the ones aws would look for in the home, so that a stray profile
  // cannot compete with the variables set above.
  env["AWS_CONFIG_FILE"] = "/dev/null";
  env["AWS_SHARED_CREDENTIALS_FILE"] = "/dev/null";
  return env;
}

/// A token of the Swift user, asked once.
std::string swift_token() {
  static const std::string token = [] {
    // The response headers go to standard output and the body is dropped, because the token
    // arrives in a header. With -f an HTTP error makes curl fail instead of passing for an answer.
    const Output answer =
        run_program({"/usr/bin/curl", "-sf", "-o", "/dev/null", "-D", "-", "--noproxy", "*", "-H",
                     "X-Auth-User: " + object_store("swift_user"), "-H",
                     "X-Auth-Key: " + object_store("swift_key"), object_store("swift_auth_url")},
                    {{"PATH", "/usr/bin:/bin"}});
    std::istringstream lines(answer.out);
    for (std::string line; std::getline(lines, line);) {
      // getline removes the newline but leaves the carriage return of an HTTP line, which would
      // otherwise become part of the token.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Header names may come in any case, so the match is made on a lowered copy. The token is
      // cut from the untouched line, after the 14 characters of "x-auth-token: ".
      std::string lower = line;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower.starts_with("x-auth-token: ")) return line.substr(14);
    }
    ADD_FAILURE() << "no Swift token: " << answer.err;
    // The empty token is kept like a good one: the request is not repeated, and the failure is
    // recorded against the test that asked first.
    return std::string();
  }();
  return token;
}

/// curl with `options` on `path` under the Swift storage URL, as the Swift user.
Output swift_api(std::vector<std::string> options, const std::string& path) {
  std::vector<std::string> argv = {
      "/usr/bin/curl", "-sS", "--noproxy", "*", "-H", "X-Auth-Token: " + swift_token()};
  argv.insert(argv.end(), options.begin(), options.end());
  // A query applies to the account itself, anything else is a path below it: "?format=json" is
  // appended directly, "box/a.txt" after a slash.
  argv.push_back(object_store("swift_storage_url") + (path.starts_with('?') ? "" : "/") + path);
  return run_program(argv, {{"PATH", "/usr/bin:/bin"}});
}

std::string random_suffix() {
  // Seeded once per process from the system, so that parallel test processes sharing one store get
  // different names. Lower-case letters and digits are accepted in S3 bucket names as well as in
  // Swift.
  static std::mt19937 random(std::random_device{}());
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  for (int i = 0; i < 10; ++i) out += kDigits[random() % 36];
  return out;
}

}  // namespace

void StoreCliTest::SetUp() {
  PlatformTest::SetUp();
  ASSERT_FALSE(object_store("s3_endpoint_url").empty())
      << "no object store: $ZEMBU_SWIFT_DATA/fixture.json is missing (run through ctest)";
  // Only a name at this point: a test that needs the container has to create it.
  bucket_ = fresh_bucket();
  fs::create_directories(work());
  // Tests of the object store alone run without the git peers.
  if (!git_peer::settings().empty()) {
    const std::string ca = git_peer::setting("GIT_PEER_CA");
    // The peers' TLS certificate and SSH host key are trusted the way a user would trust them.
    home_.set_env("SSL_CERT_FILE", ca);
    // git takes its CA file from this variable, while programs using OpenSSL's defaults read
    // SSL_CERT_FILE, hence both.
    home_.set_env("GIT_SSL_CAINFO", ca);
    // Keeps the machine's own system-wide git configuration from changing what the tests see.
    home_.set_env("GIT_CONFIG_NOSYSTEM", "1");
    fs::create_directories(home_.path() / ".ssh");
    fs::copy_file(git_peer::setting("GIT_PEER_SSH_KNOWN_HOSTS"), home_.path() / ".ssh" / "known_hosts");
  }
}

void StoreCliTest::TearDown() {
  // Deleting a container of thousands of objects prints nothing for a long while on a busy machine.
  constexpr std::chrono::minutes kCleanUpSilence{5};
  // The segments of large objects live in containers named after theirs ("_segments", "+segments").
  for (const std::string& name : buckets_) {
    // Listing by prefix finds the container along with its segment containers, as "cli-x" also
    // finds "cli-x_segments". Names from fresh_bucket have equal length, so one cannot be the
    // prefix of another. A name that was never created gives an empty list, and an unreadable
    // answer is skipped.
    const json found = json::parse(swift_api({"-f"}, "?format=json&prefix=" + name).out, nullptr, false);
    if (!found.is_array()) continue;
    for (const json& container : found)
      run_program(
          {"/usr/bin/swift", "-q", "-A", object_store("swift_auth_url"), "-U", object_store("swift_user"),
           "-K", object_store("swift_key"), "delete", container.value("name", "")},
          client_env(home_), {}, kCleanUpSilence);
  }
  // Comes last because the deletions above still take their environment from home_.
  PlatformTest::TearDown();
}

Store StoreCliTest::s3(std::string alias) {
  const std::string endpoint = object_store("s3_endpoint_url");
  return {.alias = std::move(alias),
          .type = "s3",
          .endpoint = endpoint,
          .credentials = {{"s3_url", endpoint},
                          {"access_key", object_store("s3_access_key")},
                          {"secret_key", object_store("s3_secret_key")},
                          {"region", object_store("s3_region")}}};
}

// The token handed out is the same one the test's own Swift requests use.
Store StoreCliTest::swift(std::string alias) {
  const std::string url = object_store("swift_storage_url");
  return {.alias = std::move(alias),
          .type = "swift",
          .endpoint = url,
          .credentials = {{"url", url}, {"token", swift_token()}}};
}

Store StoreCliTest::git_store(std::string_view transport, std::string alias) const {
  const fs::path repos = git_peer::setting("GIT_PEER_REPOS");
  const std::string name = "cli-" + random_suffix();
  const fs::path repository = repos / (name + ".git");
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. A
  // failed clone is recorded and the store is still returned.
  EXPECT_EQ(git({"clone", "-q", "--bare", (repos / "seed.git").string(), repository.string()}).code, 0);
  // The setting by which git's HTTP backend accepts pushes to this repository; a bare clone does
  // not carry it over from the seed.
  EXPECT_EQ(git({"--git-dir", repository.string(), "config", "http.receivepack", "true"}).code, 0);
  const std::string setting = transport == "file"    ? "GIT_PEER_FILE_URL"
                              : transport == "http"  ? "GIT_PEER_HTTP_URL"
                              : transport == "https" ? "GIT_PEER_HTTPS_URL"
                                                     : "GIT_PEER_SSH_URL";
  const std::string url = git_peer::url_of(setting, name);
  // A "file" store keeps just this URL; the other transports add their login or key below.
  json credentials = {{"git_url", url}};
  if (transport == "http" || transport == "https") {
    credentials["username"] = git_peer::setting("GIT_PEER_HTTP_USER");
    credentials["password"] = git_peer::setting("GIT_PEER_HTTP_PASS");
  } else if (transport == "ssh") {
    credentials["private_key"] = read_file(git_peer::setting("GIT_PEER_SSH_KEY"));
  }
  return {.alias = std::move(alias),
          .type = "git",
          .endpoint = url,
          .credentials = std::move(credentials),
          .repository = repository};
}

// The answer is tied to both the method and the alias, so several stores can be described side by
// side in one test.
void StoreCliTest::describe(const Store& store) {
  script(
      {{"kind", "grpc"},
       {"match", {{"method", std::string(kService) + "DataStoreGet"}, {"request", {{"alias", store.alias}}}}},
       {"answer",
        {{"message",
          {{"alias", store.alias},
           {"type", store.type},
           {"endpoint", store.endpoint},
           {"owner", "customer"}}}}},
       {"times", 0}});
}

void StoreCliTest::hand_out(const Store& store) {
  script({{"kind", "grpc"},
          {"match",
           {{"method", std::string(kService) + "DataStoreGetAuth"}, {"request", {{"alias", store.alias}}}}},
          {"answer", {{"message", {{"auth_info", store.credentials}}}}},
          {"times", 0}});
}

int StoreCliTest::count(std::string_view method) {
  const std::string path = std::string(kService) + std::string(method);
  int n = 0;
  // The whole path is compared, so counting "DataStoreGet" leaves out "DataStoreGetAuth". Each
  // comparison adds 0 or 1.
  for (const json& r : requests("grpc")) n += r.value("method", "") == path;
  return n;
}

bool StoreCliTest::drop_file_privileges() {
  // Without root there is nothing to drop: file permissions already bind the program, and
  // launcher_ stays as it was.
  if (::geteuid() != 0) return true;
  // These two capabilities let root pass over file permissions. Taken out of the bounding set,
  // they are not regained when root executes the next program.
  const std::vector<std::string> unprivileged = {"/usr/bin/setpriv",
                                                 "--bounding-set=-dac_override,-dac_read_search"};
  std::vector<std::string> probe = unprivileged;
  probe.push_back("/bin/true");
  // Tried on a harmless program first, so that launcher_ is set only where setpriv works and a
  // test can skip itself on false.
  if (run_program(probe, home_.env()).code != 0) return false;
  launcher_ = unprivileged;
  return true;
}

std::vector<std::string> StoreCliTest::zembu_command(const fs::path& folder,
                                                     const std::vector<std::string>& args) const {
  // ulimit -v counts in KiB, so 1073741824 bytes become 1048576. The limit is set inside the shell
  // and inherited by the program; if it cannot be set, && stops the program from running uncapped.
  const std::string limit =
      address_space_limit_ ? "ulimit -v " + std::to_string(*address_space_limit_ / 1024) + " && " : "";
  std::vector<std::string> argv = launcher_;
  // After -c and its script, sh takes the next word as $0, here the folder, and the rest as "$@",
  // here the binary and its arguments. Passing them this way needs no quoting for spaces. exec
  // puts the program in the shell's place, so a signal to that process reaches the program itself.
  argv.insert(argv.end(), {"/bin/sh", "-c", limit + R"(cd "$0" && exec "$@")", folder.string(), ZEMBU_BINARY,
                           "--token", "tok"});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Output StoreCliTest::zembu_in(const fs::path& folder, const std::vector<std::string>& args) const {
  return run_program(zembu_command(folder, args), home_.env(), {}, patience_);
}

std::string StoreCliTest::git_peer_setting(const std::string& name) {
  return git_peer::setting(name);
}

std::string StoreCliTest::fresh_bucket() {
  // Recorded before anything is created, so the container is removed even if the test stops
  // halfway.
  buckets_.push_back("cli-" + random_suffix());
  return buckets_.back();
}

Output StoreCliTest::aws(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {kAws, "--endpoint-url", object_store("s3_endpoint_url")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, client_env(home_));
}

std::vector<std::string> StoreCliTest::objects(const std::string& container) const {
  const Output listed = swift_api({"-f"}, container + "?format=json");
  // A failed listing fails the test here and then returns an empty list.
  EXPECT_EQ(listed.code, 0) << "listing " << container << ": " << listed.err;
  std::vector<std::string> names;
  const json answer = json::parse(listed.out, nullptr, false);
  if (answer.is_array())
    for (const json& entry : answer) names.push_back(entry.value("name", ""));
  // Sorted so that tests can compare the whole list with an expected one.
  std::ranges::sort(names);
  return names;
}

std::string StoreCliTest::object(const std::string& container, const std::string& name) const {
  const Output got = swift_api({"-f"}, container + "/" + name);
  return got.code == 0 ? got.out : "<missing>";
}

void StoreCliTest::put(const std::string& container, const std::string& name, std::string_view text) const {
  // Creating a container that already exists is harmless in Swift, so this runs each time. Its
  // result is not looked at: without a container, the upload below fails and is reported.
  swift_api({"-f", "-X", "PUT"}, container);
  // curl -T sends a file, so the text passes through one, under a random name that keeps
  // successive uploads apart.
  const fs::path local = home_.temp() / ("put-" + random_suffix());
  write_file(local, text);
  const Output sent = swift_api({"-f", "-T", local.string()}, container + "/" + name);
  EXPECT_EQ(sent.code, 0) << sent.err;
  fs::remove(local);
}

Output StoreCliTest::git(const std::vector<std::string>& args) const {
  return home_.run(kGit, args);
}

Tree files_below(const fs::path& folder) {
  Tree tree;
  if (!fs::exists(folder)) return tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      // Stops the iterator from descending into the folder; continue alone would skip just the
      // entry itself. A plain file named .git, as in a worktree, is left out too.
      it.disable_recursion_pending();
      continue;
    }
    // symlink_status looks at the link itself, where status would follow it and report a linked
    // file as regular.
    if (it->symlink_status().type() == fs::file_type::regular)
      tree[it->path().lexically_relative(folder).string()] = read_file(it->path());
  }
  return tree;
}

void DataCliTest::SetUp() {
  StoreCliTest::SetUp();
  store_ = GetParam() == "s3" ? s3() : swift();
  // Only the credentials are scripted. A test whose command also looks the store up by alias has
  // to call describe as well.
  hand_out(store_);
}

Output DataCliTest::transfer(const std::string& verb, const std::string& container,
                             const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"data", verb, store_.alias, container};
  argv.insert(argv.end(), args.begin(), args.end());
  return zembu_in(work(), argv);
}

pid_t spawn_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::filesystem::path& output) {
  // posix_spawn wants writable, null-terminated arrays of char pointers, so the strings are
  // copied. Both vectors must be complete before any pointer is taken, because growing one moves
  // its strings and would leave the pointers dangling.
  std::vector<std::string> args = argv, pairs;
  for (const auto& [name, value] : env) pairs.push_back(name + "=" + value);
  std::vector<char*> argp, envp;
  for (std::string& arg : args) argp.push_back(arg.data());
  for (std::string& pair : pairs) envp.push_back(pair.data());
  argp.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order added: output 1 is opened first, then 2 is made a copy of it, so
  // both share one file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  // A signal ignored by the parent stays ignored across exec, which would leave the child deaf to
  // these three. Blocked signals are inherited too, hence the empty mask below.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags the two sets stored above have no effect.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns an error number instead of setting errno. The child is not waited for
  // here, so reaping it falls to the caller.
  return spawned == 0 ? pid : -1;
}

}  // namespace zembu::e2e
