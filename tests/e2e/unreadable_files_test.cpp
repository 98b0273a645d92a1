// The user's files and standard input that no bound would stop: a file the program reads (the
// configuration, the context store, a private key) linked to a device that never ends, to a file of
// /proc that reports no size, or to a sparse file of 8 GiB, a FIFO in its place, and a secret read
// from a standard input that never ends. Each run has little memory (a 2 GiB address space) and must
// end at once with a plain failure naming what it could not read: no abort, no growth until the
// kernel steps in, no wait.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform.hpp"
#include "process.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

/// Longer than any run here takes, far shorter than a wait for a writer or a read without end.
constexpr std::chrono::seconds kPatience{20};

/// A shape of what can stand where a file is read, and the reason the program gives for it.
struct Shape {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::string reason;
};

/// The ends of FIFOs a test holds open while the program runs, closed when it goes.
struct HeldEnds {
  std::vector<int> fds;
  void hold(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // neither end waits for the other
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  void close_all() {
    for (const int fd : fds) ::close(fd);
    fds.clear();
  }
  ~HeldEnds() { close_all(); }
};

constexpr std::string_view kWouldWait = "it would wait for input";

/// `reason` for a file whose bound is `bound` ("4 MiB") when the shape reads without end; a FIFO's
/// writer that writes nothing is held in `writers`.
std::vector<Shape> shapes(const std::string& bound, HeldEnds& writers) {
  const auto fifo = [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
  return {
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "larger than " + bound},
      {"a link to /proc/self/pagemap",
       [](const fs::path& at) { fs::create_symlink("/proc/self/pagemap", at); }, "larger than " + bound},
      {"a sparse file of 8 GiB",
       [](const fs::path& at) {
         write_file(at, "");
         fs::resize_file(at, std::uintmax_t{8} << 30);
       },
       "larger than " + bound},
      {"a FIFO", fifo, std::string(kWouldWait)},
      {"a FIFO with a writer that writes nothing",
       [&, fifo](const fs::path& at) {
         fifo(at);
         writers.hold(at);
       },
       std::string(kWouldWait)},
  };
}

class UnreadableFiles : public PlatformTest {
 protected:
  /// `zembu args` with its address space capped at 2 GiB and its standard input read from `input`; a
  /// run silent for kPatience is killed, a failure of the test, and shows as exit code -2.
  Output capped(const std::vector<std::string>& args, const std::string& input = "/dev/null") const {
    return home_.zembu_capped(args, input, kPatience);
  }

  /// Checks that `run` ended with a plain failure naming `what` and giving `reason`, promptly.
  static void refused(const Output& run, const std::string& what, const std::string& reason,
                      std::chrono::steady_clock::duration took) {
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(what));
    EXPECT_THAT(run.err, HasSubstr(reason));
    EXPECT_THAT(run.err, Not(HasSubstr("terminate called")));
    EXPECT_LT(took, std::chrono::seconds(10));
  }

  /// Runs `job get` against the fake platform in the environment set: it goes through when `what` is
  /// empty, else it is refused saying `what` and `reason`.
  void expect_job_get(const std::string& what, const std::string& reason) {
    ASSERT_TRUE(fake_->reset());
    point_at(home_, *fake_);
    script_grpc("/ai.v1.JobService/JobGet", {{"id", "j1"}});
    const auto start = std::chrono::steady_clock::now();
    const Output run = capped({"--token", "tok", "job", "get", "j1"});
    const auto took = std::chrono::steady_clock::now() - start;
    if (what.empty()) {
      EXPECT_EQ(run.code, 0) << run.err;
      return;
    }
    refused(run, what, reason, took);
  }
};

TEST_F(UnreadableFiles, AFileOfTheUserThatNeverEndsOrWaitsIsAPlainFailureNamingIt) {
  const fs::path key = home_.path() / "id_key";
  struct File {
    const char* name;
    fs::path path;
    std::string bound;
    std::vector<std::string> args;  // a command that reads it
  };
  const File files[] = {
      {"the configuration", home_.config_file("config.json"), "4 MiB", {"--token", "tok", "config", "list"}},
      {"the context store", home_.config_file("context.json"), "8 MiB", {"--token", "tok", "config", "list"}},
      // The platform gives no credentials: the git wizard reads the key its variable names.
      {"the git wizard's private key", key, "1 MiB", {"--token", "tok", "data", "list", "git/a"}},
  };
  home_.set_env("DATA_STORE__GIT__URL", "ssh://git.invalid/r.git");
  home_.set_env("DATA_STORE__GIT__SSH__PRIVATE_KEY", key.string());
  HeldEnds writers;
  for (const File& file : files) {
    for (const Shape& shape : shapes(file.bound, writers)) {
      SCOPED_TRACE(std::string(file.name) + " as " + shape.name);
      ASSERT_TRUE(fake_->reset());
      point_at(home_, *fake_);
      refuse_grpc("/ai.v1.DataStoreService/DataStoreGetAuth", "PERMISSION_DENIED", 0);
      fs::remove(home_.config_file("context.json"));
      fs::remove(file.path);
      shape.make(file.path);
      const auto start = std::chrono::steady_clock::now();
      const Output run = capped(file.args);
      refused(run, file.path.string(), shape.reason, std::chrono::steady_clock::now() - start);
      writers.close_all();
      fs::remove(file.path);
    }
  }
}

TEST_F(UnreadableFiles, ASecretFromAStandardInputThatNeverEndsIsAPlainFailure) {
  const std::vector<std::string> commands[] = {
      {"--token", "tok", "datastore", "add", "s3", "s3a", "https://s3.example", "gra", "AK",
       "--secret-key-from-stdin"},
      {"--token", "tok", "datastore", "add", "git", "ssh", "gitk", "git@git.example:r.git",
       "--private-key-from-stdin"},
      {"login", "-u", "ann", "--password-from-stdin"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.back());
    const auto start = std::chrono::steady_clock::now();
    const Output run = capped(args, "/dev/zero");
    refused(run, "standard input", "larger than 1 MiB", std::chrono::steady_clock::now() - start);
  }
  // Nothing reached the platform.
  for (const char* kind : {"grpc", "rest", "token"}) EXPECT_EQ(requests(kind).size(), 0u) << kind;
}

// A file that ends at once is read as what it holds: the configuration linked to /dev/null (the
// usual way to keep none) is the empty file it reads as, not a refusal.
TEST_F(UnreadableFiles, AFileOfTheUserThatEndsAtOnceIsReadAsTheEmptyFileItIs) {
  const fs::path config = home_.config_file("config.json");
  const std::vector<std::string> args = {"--token", "tok", "config", "list"};
  fs::remove(config);
  write_file(config, "");
  const Output empty = capped(args);
  fs::remove(config);
  fs::create_symlink("/dev/null", config);
  const Output linked = capped(args);
  EXPECT_EQ(linked.code, 0) << linked.err;
  EXPECT_THAT(linked.err, HasSubstr("Warning: No config found!"));
  EXPECT_EQ(linked.code, empty.code);
  EXPECT_EQ(linked.out, empty.out);
  EXPECT_EQ(linked.err, empty.err);
}

/// The session log of `home`'s installation (a run has made its id).
fs::path session_log(const Home& home) {
  const std::string context = read_file(home.config_file("context.json"));
  const std::size_t at = context.find("\"uuid\"");
  const std::size_t begin = context.find('"', context.find(':', at)) + 1;
  const std::string uuid = context.substr(begin, context.find('"', begin) - begin);
  return home.temp() / ("zembu-" + std::to_string(::geteuid())) / uuid / "zembu.log";
}

// What stands in the session log's place when it is no file of the program's: a command runs on
// without its log, saying why, and `zembu debug` says why it has nothing to show; neither waits for a
// FIFO's other end nor reads the device a link names.
TEST_F(UnreadableFiles, ASessionLogThatIsNoFileNeitherStopsNorHangsACommand) {
  ASSERT_EQ(capped({"logout"}).code, 0);
  const fs::path log = session_log(home_);
  HeldEnds readers;
  const Shape cases[] = {
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "is not a regular file"},
      {"a FIFO with a reader",
       [&](const fs::path& at) {
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
         readers.hold(at);
       },
       "is not a regular file"},
      {"a link to /dev/zero", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "is a symbolic link"},
  };
  for (const Shape& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log);
    c.make(log);
    const auto start = std::chrono::steady_clock::now();
    const Output run = capped({"logout"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("You are now logged out."));
    EXPECT_THAT(run.err, HasSubstr("error opening \"" + log.string() + "\""));
    EXPECT_THAT(run.err, HasSubstr(c.reason));
    const Output debug = capped({"debug"});
    refused(debug, "The log file \"" + log.string() + "\" cannot be read: ", c.reason,
            std::chrono::steady_clock::now() - start);
    readers.close_all();
  }
}

// `zembu debug` never holds a line of the log whole: one longer than its bound is skipped, and the
// output says where and how long it was, in the whole log and in the session whose second it bears.
TEST_F(UnreadableFiles, ZembuDebugSkipsALineLongerThanItsBoundAndSaysWhere) {
  home_.set_env("NO_COLOR", "1");  // the log's lines as debug prints them in a pipe
  ASSERT_EQ(capped({"logout"}).code, 0);
  const fs::path log = session_log(home_);
  const std::string before = read_file(log);
  const std::string id = "1767323045000", second = "2026-01-02T03:04:05";
  const std::string line = second + ".000000Z DEBUG big " + std::string(100'000'000, 'x');
  {
    std::ofstream out(log, std::ios::app);
    out << line << "\n" << second << ".500000Z  INFO after\n";
  }
  const std::string note = "zembu debug: skipped a line of " + std::to_string(line.size()) +
                           " bytes at byte " + std::to_string(before.size()) +
                           " of the log, larger than 1 MiB\n";
  const Output all = capped({"debug"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_THAT(all.out, HasSubstr(before + note + second + ".500000Z  INFO after\n"));
  EXPECT_LT(all.out.size(), 1u << 20);
  const Output session = capped({"debug", id});
  EXPECT_EQ(session.out, note + second + ".500000Z  INFO after\n");
  const Output other = capped({"debug", "1767323046000"});
  EXPECT_THAT(other.out, Not(HasSubstr("skipped")));
}

// One decision for every road over TLS: an authorities' file (SSL_CERT_FILE) that is a FIFO is said
// to be one at once, by git over HTTPS (before anything connects) and by REST over HTTPS, instead of
// waiting for a writer.
TEST_F(UnreadableFiles, AnAuthoritiesFileThatIsAFifoIsRefusedPlainlyOnEveryRoad) {
  const fs::path fifo = home_.path() / "authorities.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Road {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> args;
  };
  const Road roads[] = {
      {"git over HTTPS",
       [&] {
         point_at(home_, *fake_);
         refuse_grpc("/ai.v1.DataStoreService/DataStoreGetAuth", "PERMISSION_DENIED", 0);
         home_.set_env("DATA_STORE__GIT__URL", "https://localhost:1/store.git");
         home_.set_env("DATA_STORE__GIT__HTTP__BASIC_AUTH_USERNAME", "someone");
         home_.set_env("DATA_STORE__GIT__HTTP__BASIC_AUTH_PASSWORD", "pass");
       },
       {"--token", "tok", "data", "list", "git/a"}},
      {"REST over HTTPS",
       [&] {
         point_at(home_, *fake_, false);
         std::string config = read_file(home_.config_file("config.json"));
         const std::string http = fake_->url(fake_platform::Side::http);
         for (std::size_t at; (at = config.find(http)) != std::string::npos;)
           config.replace(at, http.size(), fake_->url(fake_platform::Side::https));
         write_file(home_.config_file("config.json"), config);
       },
       {"--token", "tok", "datastore", "add", "s3", "s3a", "https://s3.example", "gra", "AK", "SK"}},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_TRUE(fake_->reset());
    home_.set_env("SSL_CERT_FILE", fifo.string());
    road.arrange();
    const auto start = std::chrono::steady_clock::now();
    const Output run = capped(road.args);
    refused(run, "the certificate authorities' file ", "(SSL_CERT_FILE) is a FIFO, not a regular file",
            std::chrono::steady_clock::now() - start);
    EXPECT_THAT(run.err, HasSubstr(fifo.string()));
  }
}

// OpenSSL reads its configuration file (OPENSSL_CONF) and the files it includes by itself, as the
// first request starts it: one that would wait or never end fails the command at once, naming it;
// /dev/null is the empty configuration it reads as.
TEST_F(UnreadableFiles, AnOpensslConfigurationThatNeverEndsOrWaitsFailsTheCommandNamingIt) {
  const fs::path fifo = home_.path() / "ssl.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sparse = home_.path() / "sparse.cnf";
  write_file(sparse, "");
  fs::resize_file(sparse, std::uintmax_t{8} << 30);
  const fs::path folder = home_.path() / "ssl.d";
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "late.cnf").c_str(), 0600), 0);
  const fs::path includes = home_.path() / "includes.cnf", includes_folder = home_.path() / "folder.cnf",
                 plain = home_.path() / "plain.cnf";
  write_file(includes, "# a comment\n.include = " + fifo.string() + " # the fifo\n[section]\nkey = value\n");
  write_file(includes_folder, "openssl_conf = init\n.include " + folder.string() + "\n[init]\n");
  write_file(plain, "[section]\nkey = value\n.include " + (home_.path() / "missing.cnf").string() + "\n");
  // A line ending in a backslash goes on on the next one, as OpenSSL joins them.
  const fs::path continued = home_.path() / "continued.cnf";
  const std::string named = fifo.string();
  write_file(continued, "# a comment\n.include " + named.substr(0, 5) + "\\\n" + named.substr(5) + "\n");
  struct Case {
    fs::path conf;
    fs::path named;  // the file the failure names; empty: the command gets as far as the platform
    std::string reason;
  };
  const std::string waits(kWouldWait);
  const Case cases[] = {
      {fifo, fifo, waits},      {sparse, sparse, "larger than 16 MiB"},
      {includes, fifo, waits},  {includes_folder, folder / "late.cnf", waits},
      {continued, fifo, waits}, {"/dev/null", "", ""},
      {plain, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf.string());
    home_.set_env("OPENSSL_CONF", c.conf.string());
    expect_job_get(
        c.named.empty() ? "" : "the OpenSSL configuration file \"" + c.named.string() + "\" cannot be read: ",
        c.reason);
  }
}

// The C library and libcurl open files by themselves at paths the environment names: the time zone
// file of TZ (under TZDIR when it is a name), the host aliases of HOSTALIASES, and the key log that
// SSLKEYLOGFILE names, opened to append to. A FIFO there fails the command at once, naming the file
// and its variable; /dev/null works, as does a time zone that is a rule and names no file.
TEST_F(UnreadableFiles, AFileTheEnvironmentNamesToALibraryThatWouldWaitFailsTheCommandNamingIt) {
  const fs::path fifo = home_.path() / "env.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zones = home_.path() / "zones";
  fs::create_directories(zones / "Far");
  ASSERT_EQ(::mkfifo((zones / "Far" / "Away").c_str(), 0600), 0);
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    fs::path named;      // the file the failure names; empty: the command goes through
    std::string what;    // how it names it
    std::string reason;  // why
  };
  const std::string waits(kWouldWait), zone = "time zone file that TZ names";
  const Case cases[] = {
      {{{"TZ", ":" + fifo.string()}}, fifo, zone, waits},
      {{{"TZ", "Far/Away"}, {"TZDIR", zones.string()}}, zones / "Far" / "Away", zone, waits},
      {{{"HOSTALIASES", fifo.string()}}, fifo, "host aliases file that HOSTALIASES names", waits},
      {{{"SSLKEYLOGFILE", fifo.string()}},
       fifo,
       "TLS key log file that SSLKEYLOGFILE names",
       "it would wait for a reader"},
      {{{"TZ", ":/dev/null"}, {"HOSTALIASES", "/dev/null"}, {"SSLKEYLOGFILE", "/dev/null"}}, "", "", ""},
      {{{"TZ", "EST5EDT,M3.2.0,M11.1.0"}, {"TZDIR", zones.string()}}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front().first + "=" + c.env.front().second);
    for (const char* name : {"TZ", "TZDIR", "HOSTALIASES", "SSLKEYLOGFILE"}) home_.set_env(name, "");
    for (const auto& [name, value] : c.env) home_.set_env(name, value);
    expect_job_get(c.named.empty() ? "" : "the " + c.what + " \"" + c.named.string() + "\" cannot ",
                   c.reason);
  }
}

}  // namespace
}  // namespace zembu::e2e
