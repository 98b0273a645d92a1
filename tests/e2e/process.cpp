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
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace zembu::e2e {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

/// Reads both pipes to their end, writing `input` into the child's standard input meanwhile. False
/// when both stayed silent for `silence`.
bool pump(int out_fd, int err_fd, int in_fd, std::string_view input, std::chrono::seconds silence,
          Output& result) {
  std::array<pollfd, 3> fds = {pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0},
                               pollfd{in_fd, POLLOUT, 0}};
  std::array<std::string*, 2> sinks = {&result.out, &result.err};
  if (input.empty()) {
    close(in_fd);
    fds[2].fd = -1;
  }
  const int limit = static_cast<int>(std::chrono::milliseconds(silence).count());
  bool alive = true;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int ready = poll(fds.data(), fds.size(), limit);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      alive = false;
      break;
    }
    for (std::size_t i = 0; i < 2; ++i) {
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
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [name, value] : env) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& p : pairs) envp.push_back(p.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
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
  waitpid(pid, &status, 0);
  check(alive, "the program hung");
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Home::Home() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zembu-e2e-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  root_ = pattern;
  home_ = root_ / "home";
  tmp_ = root_ / "tmp";
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(tmp_);
}

Home::~Home() {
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
  std::vector<std::string> argv = {"/bin/sh", "-c", R"(ulimit -v 2097152 && exec "$@" < "$0")", input,
                                   ZEMBU_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  try {
    return run_program(argv, env(), {}, patience);
  } catch (const std::runtime_error& hung) {
    ADD_FAILURE() << hung.what();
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
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::vector<std::pair<std::string, std::string>> forms = {{"text", std::string(secret)}};
  std::string encoded;
  for (const char c : secret) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos) {
      encoded += c;
    } else {
      encoded += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  if (encoded != secret) forms.emplace_back("URL-encoded", encoded);
  // Where the secret starts in its group of three decides its base64: each start, from the first
  // whole group on.
  for (std::size_t skip = 0; skip < 3 && skip < secret.size(); ++skip) {
    const std::string_view whole = secret.substr(skip, (secret.size() - skip) / 3 * 3);
    if (whole.size() >= 6) forms.emplace_back("base64", base64(whole));
  }
  std::string values;
  for (const char c : secret)
    values += (values.empty() ? "" : ", ") + std::to_string(static_cast<unsigned char>(c));
  forms.emplace_back("byte values", values);
  return forms;
}

namespace {

int hex_digit(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

/// The number `digits` spells in `base` (10 or 16), if it is one.
std::optional<unsigned long> number_in(std::string_view digits, unsigned base) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  unsigned long value = 0;
  for (const char c : digits) {
    const int digit = base == 16 ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

void append_utf8(std::string& out, unsigned long point) {
  const auto byte = [&](unsigned long bits) { out += static_cast<char>(bits); };
  if (point < 0x80) {
    byte(point);
  } else if (point < 0x800) {
    byte(0xC0 | point >> 6), byte(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    byte(0xE0 | point >> 12), byte(0x80 | (point >> 6 & 0x3F)), byte(0x80 | (point & 0x3F));
  } else {
    byte(0xF0 | point >> 18), byte(0x80 | (point >> 12 & 0x3F)), byte(0x80 | (point >> 6 & 0x3F)),
        byte(0x80 | (point & 0x3F));
  }
}

std::string json_decoded(std::string_view text) {
  constexpr std::string_view kNamed = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t named =
        at + 1 < text.size() && text[at] == '\\' ? kNamed.find(text[at + 1]) : kNamed.npos;
    const auto high =
        text.substr(at).starts_with("\\u") ? number_in(text.substr(at + 2, 4), 16) : std::nullopt;
    const auto low =
        high && text.substr(at + 6).starts_with("\\u") ? number_in(text.substr(at + 8, 4), 16) : std::nullopt;
    if (named != kNamed.npos) {
      out += kMeant[named];
      at += 2;
    } else if (high && *high >= 0xD800 && *high <= 0xDBFF && low && *low >= 0xDC00 && *low <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00));
      at += 12;
    } else if (high && text.size() >= at + 6) {
      append_utf8(out, *high);
      at += 6;
    } else {
      out += text[at++];
    }
  }
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = text[at] == '%' ? number_in(text.substr(at + 1, 2), 16) : std::nullopt;
    if (byte && at + 3 <= text.size()) {
      out += static_cast<char>(*byte);
      at += 3;
    } else {
      out += text[at] == '+' ? ' ' : text[at];
      ++at;
    }
  }
  return out;
}

std::string xml_decoded(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 5> kNames = {
      {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}}};
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    const auto named =
        std::ranges::find_if(kNames, [&](const auto& name) { return rest.starts_with(name.first); });
    const std::size_t end = rest.find(';');
    const bool hex = rest.starts_with("&#x") || rest.starts_with("&#X");
    const auto point = rest.starts_with("&#") && end != rest.npos
                           ? number_in(rest.substr(hex ? 3 : 2, end - (hex ? 3 : 2)), hex ? 16 : 10)
                           : std::nullopt;
    if (named != kNames.end()) {
      out += named->second;
      at += named->first.size();
    } else if (point && *point <= 0x10FFFF) {
      append_utf8(out, *point);
      at += end + 1;
    } else {
      out += text[at++];
    }
  }
  return out;
}

/// The characters of `text` (UTF-8), each as its bytes and its code point.
std::vector<std::pair<std::string, char32_t>> characters(std::string_view text) {
  std::vector<std::pair<std::string, char32_t>> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = size == 1 ? lead : lead & (0x7F >> size);
    for (std::size_t i = 1; i < size && at + i < text.size(); ++i)
      point = point << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    out.emplace_back(std::string(text.substr(at, size)), point);
    at += size;
  }
  return out;
}

/// `text` percent-encoded with the digits of `hex`: every byte but letters, digits, "-._~" and those
/// of `kept`, a blank as "+" when `plus`.
std::string percent(std::string_view text, std::string_view hex, bool plus = false,
                    std::string_view kept = "") {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos ||
        kept.find(c) != std::string_view::npos)
      out += c;
    else
      out += plus && c == ' ' ? std::string("+") : std::string{'%', hex[byte >> 4], hex[byte & 0xF]};
  }
  return out;
}

/// `value` in upper-case hexadecimal digits, at least `width` of them.
std::string hex_of(unsigned long value, std::size_t width) {
  std::string digits;
  for (; value != 0 || digits.size() < width; value >>= 4)
    digits.insert(digits.begin(), "0123456789ABCDEF"[value & 0xF]);
  return digits;
}

/// `text` as a JSON string's content: quote, backslash and "/" escaped, characters past ASCII as \u.
std::string json_spelled(std::string_view text) {
  std::string out;
  for (const auto& [bytes, point] : characters(text))
    out += point == '"' || point == '\\' || point == '/' ? "\\" + bytes
           : point >= 0x80                               ? "\\u" + hex_of(point, 4)
                                                         : bytes;
  return out;
}

/// `text` in XML character references: by name where one is (else as it is), by decimal or by
/// hexadecimal number for every character but letters and digits.
std::string references(std::string_view text, std::string_view style) {
  std::string out;
  for (const auto& [bytes, point] : characters(text)) {
    const bool plain = point < 0x80 && std::isalnum(static_cast<int>(point));
    out += style == "named"     ? (point == '"'   ? "&quot;"
                                   : point == '&' ? "&amp;"
                                   : point == '<' ? "&lt;"
                                                  : bytes)
           : plain              ? bytes
           : style == "decimal" ? "&#" + std::to_string(point) + ";"
                                : "&#x" + hex_of(point, 1) + ";";
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> spellings_of(std::string_view secret) {
  constexpr std::string_view kLower = "0123456789abcdef", kUpper = "0123456789ABCDEF";
  return {{"percent, lower-case hex", percent(secret, kLower)},
          {"percent, upper-case hex", percent(secret, kUpper)},
          {"form, + for a blank", percent(secret, kLower, true)},
          {"percent over JSON", percent(json_spelled(secret), kUpper)},
          {"JSON over percent", json_spelled(percent(secret, kUpper, false, "/"))},
          {"named references", references(secret, "named")},
          {"decimal references", references(secret, "decimal")},
          {"hexadecimal references", references(secret, "hex")}};
}

std::vector<std::pair<std::string, std::string>> decoded_views(std::string_view text) {
  const std::string json = json_decoded(text);
  const std::string percent = percent_decoded(text);
  const std::string xml = xml_decoded(text);
  return {{"as written", std::string(text)},
          {"JSON", json},
          {"JSON twice", json_decoded(json)},
          {"percent over JSON", percent_decoded(json)},
          {"percent", percent},
          {"JSON over percent", json_decoded(percent)},
          {"references", xml},
          {"JSON over references", json_decoded(xml)}};
}

std::vector<std::string> pieces_of(std::string_view secret) {
  constexpr std::size_t kPiece = 6;
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at + kPiece <= secret.size(); ++at) pieces.emplace_back(secret.substr(at, kPiece));
  return pieces;
}

std::vector<std::string> forms_shown(std::string_view text, std::string_view secret, bool decoded) {
  const auto views =
      decoded ? decoded_views(text) : decltype(decoded_views(text)){{"as written", std::string(text)}};
  std::vector<std::string> shown;
  for (const std::string& piece : decoded ? pieces_of(secret) : std::vector<std::string>{std::string(secret)})
    for (const auto& [name, form] : forms_of(piece))
      for (const auto& [reading, view] : views)
        if (view.find(form) != std::string::npos)
          shown.push_back(name + ", " + reading + (decoded ? ", " + piece : ""));
  return shown;
}

std::vector<std::string> places_holding(const Output& run, const Home& home, std::string_view secret,
                                        bool decoded) {
  std::vector<std::string> where;
  // A place is named with the form found there, and an output with what it holds.
  const auto search = [&](const std::string& place, const std::string& text, bool quoted) {
    for (const std::string& form : forms_shown(text, secret, decoded))
      where.push_back(place + " (" + form + ")" + (quoted ? ": " + text : ""));
  };
  search("stdout", run.out, true);
  search("stderr", run.err, true);
  for (const auto& root : {home.path(), home.temp()})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file()) search(entry.path().string(), read_file(entry.path()), false);
  return where;
}

}  // namespace zembu::e2e
