/*
 * Runs programs as child processes with captured output, and looks for traces of a secret in what
 * they leave. Each run through a home goes to one function, which spawns the child with three
 * pipes, pumps them until both outputs close, then reaps it. The home owns a temporary directory
 * tree and supplies the child's whole environment. The search turns a secret into the spellings it
 * may appear in and tries them on both outputs and on every regular file under the home's two
 * folders.
 */
#include "process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zembu_testing/spellings.hpp>

namespace zembu::e2e {
namespace {

namespace spellings = ::zembu::testing::spellings;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

/// Reads both pipes to their end, writing `input` into the child's standard input meanwhile. False
/// when both stayed silent for `silence`.
bool pump(int out_fd, int err_fd, int in_fd, std::string_view input, std::chrono::seconds silence,
          Output& result) {
  // The first two slots share their index with `sinks`; the third is the child's standard input.
  // The function owns all three descriptors and closes each of them before it returns.
  std::array<pollfd, 3> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0},
                               pollfd{in_fd, POLLOUT, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  // With nothing to send, closing at once gives the child end of file instead of a wait. A
  // descriptor of -1 makes poll skip the slot.
  if (input.empty()) {
    close(in_fd);
    fds[2].fd = -1;
  }
  const int limit = static_cast<int>(std::chrono::milliseconds(silence).count());
  bool alive = true;
  // Only the outputs decide the end: input still unsent when both have closed is dropped.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // The limit starts anew with every call, so it bounds a silence and not the whole run: at 30 s
    // (30000 ms), a program printing every 10 s may go on for minutes.
    const int ready = poll(fds.data(), fds.size(), limit);
    if (ready < 0 && errno == EINTR) continue;
    // Zero is the timeout; a negative result other than an interruption ends the run the same way.
    if (ready <= 0) {
      alive = false;
      break;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too: what is left in the pipe comes first, and the
      // end shows as a read of 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(fds[2].fd, input.data(), input.size());
      // A short write keeps the rest for the next round. A failed one, as when the child has
      // closed its input, discards the rest so that the pipe gets closed below.
      input.remove_prefix(n > 0 ? static_cast<std::size_t>(n) : input.size());
      if (input.empty()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  return alive;
}

}  // namespace

Output run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   std::string_view input, std::chrono::seconds silence) {
  // A program that exits before reading its input must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  int out[2], err[2], in[2];
  // Close-on-exec keeps the original descriptors out of the child, while the copies dup2 makes as
  // 0, 1 and 2 stay open. A child that inherited the write end of its own input would never see it
  // end.
  check(pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0 && pipe2(in, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // A group of its own, so that a hung program is killed with whatever it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) reach
  // all of it.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // All strings are in place before pointers to them are taken, since a growing vector may move
  // them. `args` likewise borrows from `argv`, so both must outlive the spawn.
  std::vector<std::string> pairs;
  for (const auto& [name, value] : env) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& p : pairs) envp.push_back(p.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent has to drop its copies of the child's ends: while it held a write end of an output,
  // reading that output would never reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Output result;
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot run " + argv[0]);
  }
  const bool alive = pump(out[0], err[0], in[1], input, silence, result);
  // A hung program is not left behind to hold the test's ports and folders.
  if (!alive) kill(-pid, SIGKILL);
  int status = 0;
  // The child is reaped before the hang is reported, so that throwing leaves no zombie.
  waitpid(pid, &status, 0);
  check(alive, "the program hung");
  // A program ended by a signal has no exit status and gives -1.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Home::Home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zembu-e2e-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in `pattern`, so the path is taken from it only
  // afterwards.
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  root_ = pattern;
  home_ = root_ / "home";
  tmp_ = root_ / "tmp";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(tmp_);
}

Home::~Home() {
  // The overload with an error code is used because an exception must not leave a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path Home::config_file(std::string_view name) const {
  return home_ / ".config" / "zembu" / name;
}

std::map<std::string, std::string> Home::env() const {
  const char* path = std::getenv("PATH");
  std::map<std::string, std::string> env = {{"PATH", path ? path : "/usr/bin:/bin"},
                                            {"HOME", home_.string()},
                                            {"TMPDIR", tmp_.string()},
                                            {"LANG", "C.UTF-8"}};
  // Added variables go in last and so replace the defaults, HOME and PATH included.
  for (const auto& [name, value] : extra_env_) env[name] = value;
  return env;
}

Output Home::zembu(const std::vector<std::string>& args, std::string_view input) const {
  std::vector<std::string> argv = {ZEMBU_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env(), input);
}

Output Home::zembu_capped(const std::vector<std::string>& args, const std::string& input,
                          std::chrono::seconds patience) const {
  // Here `input` becomes $0 and the program the first of "$@". The limit is in KiB: 2097152 × 1024
  // bytes is 2 GiB. If it cannot be set, && keeps the program from running uncapped; exec puts the
  // program in the shell's place, so the exit status is its own.
  std::vector<std::string> argv = {"/bin/sh", "-c", R"(ulimit -v 2097152 && exec "$@" < "$0")", input,
                                   ZEMBU_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    return run_program(argv, env(), {}, patience);
  } catch (const std::runtime_error& hung) {
    ADD_FAILURE() << hung.what();
    // Distinct from the -1 of a program ended by a signal.
    return {.code = -2};
  }
}

Output Home::run(const std::string& program, const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, env());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string base64(std::string_view bytes) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each round packs up to three bytes into 24 bits, zero-filled, and emits n + 1 digits, then
  // padding. "Ma" gives 0x4D6100, whose six-bit parts 19, 22 and 4 make "TWE", and the fourth
  // place becomes "=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> forms_of(std::string_view secret) {
  std::vector<std::pair<std::string, std::string>> forms = {{"text", std::string(secret)}};
  const std::string encoded = spellings::spelled_text(secret, {{spellings::Writer::Percent}});
  if (encoded != secret) forms.emplace_back("URL-encoded", encoded);
  // Where the secret starts in its group of three decides its base64: each start, from the first
  // whole group on.
  for (std::size_t skip = 0; skip < 3 && skip < secret.size(); ++skip) {
    // Only whole groups are kept, because digits at the edges would also depend on the
    // neighbouring bytes. A secret of 7 bytes gives 6 bytes at skips 0 and 1, but 3 at skip 2,
    // which is too short to count.
    const std::string_view whole = secret.substr(skip, (secret.size() - skip) / 3 * 3);
    if (whole.size() >= 6) forms.emplace_back("base64", base64(whole));
  }
  std::string values;
  // The cast keeps bytes above 127 positive: 0xC3 is listed as 195, not -61.
  for (const char c : secret)
    values += (values.empty() ? "" : ", ") + std::to_string(static_cast<unsigned char>(c));
  forms.emplace_back("byte values", values);
  return forms;
}

// The secret must not be empty, as an empty form is found in any text. "base64" can be named more
// than once, since each of its starts is a form of its own.
std::vector<std::string> forms_shown(std::string_view text, std::string_view secret) {
  std::vector<std::string> shown;
  for (const auto& [name, form] : forms_of(secret))
    if (text.find(form) != std::string::npos) shown.push_back(name);
  return shown;
}

std::vector<std::string> places_holding(const Output& run, const Home& home, const Finder& shown) {
  std::vector<std::string> where;
  // A place is named with what is found there, and an output with what it holds.
  const auto search = [&](const std::string& place, const std::string& text, bool quoted) {
    for (const std::string& form : shown(text))
      where.push_back(place + " (" + form + ")" + (quoted ? ": " + text : ""));
  };
  // Outputs are quoted in the result; for a file only the path and the form are given, which keeps
  // whole logs out of failure messages.
  search("stdout", run.out, true);
  search("stderr", run.err, true);
  for (const auto& root : {home.path(), home.temp()})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file()) search(entry.path().string(), read_file(entry.path()), false);
  return where;
}

}  // namespace zembu::e2e
