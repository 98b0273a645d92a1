/*
 * Starts the browser as a child process and later asks, without blocking, how it ended. open()
 * spawns it, check() is meant to be polled while the login waits, and the destructor makes one
 * last attempt to collect the exit. pid_ and ended_ together say whether there is still a child to
 * wait for.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>
#include <zembu/command/auth/browser.hpp>

extern char** environ;

namespace zembu::command::auth {
namespace {

using utils::error::Error;

}  // namespace

std::expected<Browser, Error> Browser::open(const std::string& url) {
  const char* named = std::getenv("BROWSER");
  const std::string program = named && *named ? named : "xdg-open";
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return std::unexpected(Error(Error::UserInput{}));
  // These opens happen in the child, so this process keeps its own streams.
  for (const int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::unexpected(Error(Error::UserInput{}));
  return Browser(pid);
}

// The source is left with no child, so its destructor does not wait for one that has moved.
Browser::Browser(Browser&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), ended_(std::exchange(other.ended_, true)) {}

Browser::~Browser() {
  if (pid_ > 0 && !ended_) ::waitpid(pid_, nullptr, WNOHANG);
}

std::expected<void, Error> Browser::check() {
  if (ended_) return {};
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return {};
  // Once collected, the process id may be reused by the system, so it is not waited for again.
  ended_ = true;
  // Death by a signal counts as failure too: WIFEXITED is then false.
  if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(Error(Error::UserInput{}));
  return {};
}

}  // namespace zembu::command::auth
