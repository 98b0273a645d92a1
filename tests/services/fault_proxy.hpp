// Starting and stopping tests/services/fault_proxy.py, the relay the services tests put in front of a
// store or a git peer to script its answers. The including test defines ZEMBU_FAULT_PROXY, the script's
// path (tests/services/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zembu::services {

/// Starts the relay in front of `upstream` (HOST:PORT), its port told through a file in `folder`, and
/// sets `pid` and `url` (http://127.0.0.1:PORT) once it listens; a failed assertion when it does not.
inline void start_fault_proxy(const std::string& upstream, const std::filesystem::path& folder, pid_t& pid,
                              std::string& url) {
  const std::filesystem::path port_file = folder / "proxy.port";
  std::vector<std::string> argv = {"/usr/bin/python3", ZEMBU_FAULT_PROXY, "--upstream",
                                   upstream,           "--port-file",     port_file.string()};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  ASSERT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
  for (int i = 0; i < 200 && !std::filesystem::exists(port_file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(port_file));
  std::ifstream in(port_file);
  const std::string port{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  url = "http://127.0.0.1:" + std::to_string(std::stoi(port));
}

/// Stops a relay that start_fault_proxy started, if it did.
inline void stop_fault_proxy(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = 0;
}

}  // namespace zembu::services
