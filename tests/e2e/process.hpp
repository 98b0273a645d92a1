// Running the built program the way a user does, in a home folder of its own: a fresh HOME and
// temporary folder per test, the program's standard output and error captured apart.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembu::e2e {

/// What a finished program left.
struct Output {
  int code = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

/// The number of lines of `text` that are exactly `line`, trailing blanks aside (a table's padding).
inline int count_lines(const std::string& text, std::string_view line) {
  int n = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view got(text.data() + start, end - start);
    while (!got.empty() && got.back() == ' ') got.remove_suffix(1);
    if (got == line) ++n;
    start = end + 1;
  }
  return n;
}

/// How long a program may stay silent on both outputs before it counts as hung.
inline constexpr std::chrono::seconds kSilenceLimit{30};

/// Runs `argv` (argv[0] a path, no shell) with exactly the environment `env`, feeding `input` on its
/// standard input. A program silent for longer than `silence` is killed, and "the program hung"
/// thrown.
Output run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   std::string_view input = {}, std::chrono::seconds silence = kSilenceLimit);

/// A fresh home folder and temporary folder, removed at the end.
class Home {
 public:
  Home();
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::filesystem::path& path() const { return home_; }
  /// The temporary folder the program is given (TMPDIR).
  const std::filesystem::path& temp() const { return tmp_; }
  /// `<home>/.config/zembu/<name>`.
  std::filesystem::path config_file(std::string_view name) const;
  /// The environment the program runs with: PATH, HOME, TMPDIR, LANG and what set_env added.
  std::map<std::string, std::string> env() const;
  /// Adds `name` to the environment of every later run (replacing an earlier value).
  void set_env(std::string name, std::string value) { extra_env_[std::move(name)] = std::move(value); }
  /// Runs the program with `args`.
  Output zembu(const std::vector<std::string>& args, std::string_view input = {}) const;
  /// Runs the program with `args` in little memory, its address space capped at 2 GiB as `ulimit -v`
  /// caps it, and its standard input read from the file `input`. A run silent for `patience` is
  /// killed, a failure of the test, and shows as exit code -2.
  Output zembu_capped(const std::vector<std::string>& args, const std::string& input,
                      std::chrono::seconds patience) const;
  /// Runs `program` (a path) with `args` in the same environment.
  Output run(const std::string& program, const std::vector<std::string>& args) const;

 private:
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path tmp_;
  std::map<std::string, std::string> extra_env_;
};

/// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
/// Writes `text` to `path`, creating its folder.
void write_file(const std::filesystem::path& path, std::string_view text);

/// `bytes` in base64, padded.
std::string base64(std::string_view bytes);

/// The forms a text may carry `secret` in, each with its name: as it is, percent-encoded (when that
/// differs), in base64 (at each of the three places it can start in a group of three bytes, when at
/// least six of its bytes stand in whole groups) and as a list of its byte values ("67, 97, 110").
std::vector<std::pair<std::string, std::string>> forms_of(std::string_view secret);

/// The names of what of a secret a text shows; empty when it shows nothing.
using Finder = std::function<std::vector<std::string>(std::string_view text)>;

/// The names of the forms_of(secret) that `text` shows as written.
std::vector<std::string> forms_shown(std::string_view text, std::string_view secret);

/// Every place where `shown` finds something after `run`: its standard output and error, and every
/// file of `home` and of its temporary folder (the session log among them). Empty when it finds
/// nothing.
std::vector<std::string> places_holding(const Output& run, const Home& home, const Finder& shown);

}  // namespace zembu::e2e
