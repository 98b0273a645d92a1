#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <zembu/transfer/partial_file.hpp>

namespace zembu::transfer::partial_file {
namespace {

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

// A handler may only write to a descriptor: the signal goes through this pipe to a thread that
// removes the files with ordinary calls.
int signal_pipe[2] = {-1, -1};
std::array<struct sigaction, kEndingSignals.size()> previous_actions{};

std::mutex registry_mutex;
std::map<std::uint64_t, std::string> registry;
std::uint64_t next_id = 1;

extern "C" void on_ending_signal(int signal) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

/// Waits for an ending signal, removes every registered file and ends the process as the signal
/// would have. The registry stays locked from then on: no new partial file is made.
[[noreturn]] void remove_on_signal() {
  unsigned char byte = 0;
  while (::read(signal_pipe[0], &byte, 1) != 1)
    if (errno != EINTR) std::_Exit(1);  // cannot happen: the pipe's write end is never closed
  const int signal = byte;
  registry_mutex.lock();
  for (const auto& [id, path] : registry) ::unlink(path.c_str());
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    if (kEndingSignals[i] == signal) ::sigaction(signal, &previous_actions[i], nullptr);
  ::raise(signal);
  // The previous action was a handler that returned: end as an interrupted program does.
  std::_Exit(128 + signal);
}

/// Installs the handlers and starts the thread that removes the files, once.
void watch_ending_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;  // then files are only removed as usual
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_actions[i]);
      // A signal the user made the program ignore (nohup) does not end it now either.
      if (previous_actions[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &action, nullptr);
    }
    std::thread(remove_on_signal).detach();
  });
}

}  // namespace

bool is_partial_file_name(std::string_view file_name) {
  const std::size_t at = file_name.rfind(kMarker);
  if (!file_name.starts_with('.') || at == std::string_view::npos || at == 0) return false;
  const std::string_view chosen = file_name.substr(at + kMarker.size());
  if (chosen.size() != 6) return false;
  for (const char c : chosen)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

Registration::~Registration() {
  if (id_ == 0) return;
  const std::lock_guard lock(registry_mutex);
  registry.erase(id_);
}

int Registration::create(std::string& path_template) {
  watch_ending_signals();
  const std::lock_guard lock(registry_mutex);
  const int fd = ::mkstemp(path_template.data());
  if (fd < 0) return fd;
  id_ = next_id++;
  registry.emplace(id_, path_template);
  return fd;
}

}  // namespace zembu::transfer::partial_file
