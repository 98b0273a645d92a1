// Starting and stopping tests/services/fault_proxy.py, the relay the services tests put in front of a
// store or a git peer to script its answers. The including test defines ZEMBU_FAULT_PROXY, the script's
// path (tests/services/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <exception>
#include <filesystem>
#include <string>

#include "server_process.hpp"

namespace zembu::services {

/// Starts the relay in front of `upstream` (HOST:PORT), its port told through a file in `folder`, and
/// sets `pid` and `url` (http://127.0.0.1:PORT) once it listens, however long a loaded machine takes
/// to start it; a failed assertion when it does not.
inline void start_fault_proxy(const std::string& upstream, const std::filesystem::path& folder, pid_t& pid,
                              std::string& url) {
  const std::filesystem::path port_file = folder / "proxy.port";
  try {
    auto proxy = zembu::testing::ServerProcess::with_port_file(
        {"/usr/bin/python3", ZEMBU_FAULT_PROXY, "--upstream", upstream, "--port-file", port_file.string()},
        port_file);
    url = "http://127.0.0.1:" + std::to_string(proxy.port());
    pid = proxy.release();
  } catch (const std::exception& failed) {
    FAIL() << failed.what();
  }
}

/// Stops a relay that start_fault_proxy started, if it did.
inline void stop_fault_proxy(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = 0;
}

}  // namespace zembu::services
