// What the benchmarks need of the system: child programs run without a shell (the reference tools
// they are set against), and this process's resident memory with its peak.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

/// Where a child's standard output goes.
enum class ChildOutput {
  Capture,  // read from a pipe and returned
  Drain,    // read from a pipe and dropped, as a consumer downstream would
  DevNull,  // /dev/null itself, which some tools notice and skip their writing for
};

/// Runs `args` (the program's path first) with this program's environment; its standard output
/// (empty unless captured) when it exits with 0, or what went wrong.
inline std::expected<std::string, std::string> run_child(const std::vector<std::string>& args,
                                                         ChildOutput output = ChildOutput::Capture) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == ChildOutput::DevNull) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    if (pipe2(out, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return std::unexpected(std::strerror(errno));
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out[1] >= 0) close(out[1]);
  if (spawned != 0) {
    if (out[0] >= 0) close(out[0]);
    return std::unexpected(args[0] + ": " + std::strerror(spawned));
  }
  std::string printed;
  if (out[0] >= 0) {
    std::vector<char> buffer(output == ChildOutput::Capture ? 4096 : 1 << 20);
    for (;;) {
      const ssize_t n = read(out[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (output == ChildOutput::Capture) printed.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(out[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(args[0] + " failed (status " + std::to_string(status) + ")");
  return printed;
}

/// The standard output of `args`, or what went wrong.
inline std::expected<std::string, std::string> run_capture(const std::vector<std::string>& args) {
  return run_child(args, ChildOutput::Capture);
}

/// VmRSS and VmHWM of this process, in bytes.
struct Resident {
  std::int64_t rss = 0;
  std::int64_t hwm = 0;
};
inline Resident resident() {
  Resident r;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    std::int64_t* to = line.starts_with("VmRSS:") ? &r.rss : line.starts_with("VmHWM:") ? &r.hwm : nullptr;
    if (to) *to = std::strtoll(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return r;
}

/// Resets VmHWM to the present resident size; false where the kernel does not allow it.
inline bool reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace bench
