// Asks the prompts named on the command line, in order, and appends one line per prompt to the
// file named first: "<prompt>: <answer or error text> tty=<ok|changed>", where tty tells whether
// the terminal's mode after the prompt is the one it had before. Ends with "done".
//
//   prompt_driver RESULTS select input password confirm
//
// A prompt named "killed:<prompt>" is asked by a child process, whose id is written first as
// "pid <id>"; its answer is how the child ended, once something else has stopped it.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <zembu/utils/ui/printer.hpp>

using zembu::utils::ui::printer::Printer;

namespace {

template <class T>
std::string shown(const T& result) {
  if (!result) return result.error().text();
  if constexpr (std::is_same_v<typename T::value_type, bool>)
    return *result ? "yes" : "no";
  else if constexpr (std::is_same_v<typename T::value_type, std::string>)
    return *result;
  else
    return std::to_string(*result);
}

std::string ask(const std::string& prompt) {
  if (prompt == "select") {
    const std::vector<std::string> labels{"first", "second\x1b[31m", "third"};
    return shown(Printer::ask_select("Choose", labels));
  }
  if (prompt == "input") return shown(Printer::ask_input("Name"));
  if (prompt == "password") return shown(Printer::ask_password("Password"));
  if (prompt == "confirm") return shown(Printer::confirm("Delete?"));
  return "unknown prompt";
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

/// Asks `prompt` in a child process and tells how that process ended.
std::string ask_in_child(const std::string& prompt, std::ofstream& results) {
  pid_t child = fork();
  if (child == 0) {
    ask(prompt);
    _exit(0);
  }
  results << "pid " << child << std::endl;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "exited";
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ofstream results(argv[1]);
  int tty = open("/dev/tty", O_RDONLY | O_CLOEXEC);
  termios before{};
  tcgetattr(tty, &before);
  for (int i = 2; i < argc; ++i) {
    std::string prompt = argv[i];
    std::string answer =
        prompt.starts_with("killed:") ? ask_in_child(prompt.substr(7), results) : ask(prompt);
    termios after{};
    tcgetattr(tty, &after);
    results << argv[i] << ": " << answer << " tty=" << (same_mode(before, after) ? "ok" : "changed")
            << std::endl;
  }
  results << "done" << std::endl;
  return 0;
}
