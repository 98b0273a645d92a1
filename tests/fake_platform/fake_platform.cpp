/*
 * Runs a Python server as a child process and talks to it over loopback HTTP, so that tests can
 * script its answers and read back what it received. Starting spawns the server with a pipe as its
 * standard input and waits for a port file, whose ports then serve the URLs and the control
 * requests. The script, record and reset calls go through one control request function that turns
 * transport, JSON and status failures into error text. The object owns the process and the pipe's
 * write end; closing that end asks the server to leave, and moving the object hands both over.
 */
#include "fake_platform.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace fake_platform {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kPython = "/usr/bin/python3";
// The message for a start that takes too long spells out "30 s", so change the two together.
constexpr auto kStartTimeout = 30s;
constexpr auto kStopTimeout = 5s;
constexpr auto kPoll = 20ms;

/// A fresh private folder under $TMPDIR (else /tmp), or empty on failure.
std::filesystem::path make_temporary_folder() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp writes the folder's real name over the six X's, which is why it gets a mutable string
  // and why that string is the result.
  std::string name = fmt::format("{}/zembu-fake-platform-XXXXXX", base != nullptr && *base ? base : "/tmp");
  return mkdtemp(name.data()) != nullptr ? std::filesystem::path(name) : std::filesystem::path();
}

/// The whole content of a file, or empty when it cannot be read.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// The endpoints of a port file, or why they cannot be read from it.
std::expected<Endpoints, std::string> parse_endpoints(const std::string& text) {
  // Parsing without exceptions gives a discarded value for bad or empty text. at() then throws on
  // it, so broken JSON, a missing member and a wrong type all end in the one catch below.
  const json ports = json::parse(text, nullptr, false);
  try {
    return Endpoints{.grpc = ports.at("grpc").get<int>(),
                     .grpc_tls = ports.at("grpc_tls").get<int>(),
                     .http = ports.at("http").get<int>(),
                     .https = ports.at("https").get<int>(),
                     .control = ports.at("control").get<int>(),
                     .ca_file = ports.at("ca_file").get<std::string>()};
  } catch (const json::exception& e) {
    return std::unexpected(fmt::format("bad port file '{}': {}", text, e.what()));
  }
}

/// libcurl write callback appending to a std::string.
size_t append_to_string(char* data, size_t size, size_t count, void* out) {
  // The data is not null-terminated, so its length must be given. Returning any other number than
  // size * count would make libcurl abort the transfer.
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

/// "grpc /ai.v1.JobService/JobGet", "rest GET /v1/jobs": what a record or a script's match is about.
std::string describe(const std::string& kind, const json& item) {
  std::string text = kind;
  for (const char* key : {"method", "path"}) {
    // A member that is missing or not a string is left out: a match with only the path "/volume"
    // gives "rest /volume". The contains() check must come first, as operator[] on a const object
    // needs the key to exist.
    if (item.contains(key) && item[key].is_string()) text += " " + item[key].get<std::string>();
  }
  return text;
}

}  // namespace

// For callers that cannot go on without the server: a failed start ends the whole process with
// code 1.
FakePlatform FakePlatform::start_for_suite() {
  auto started = start();
  if (!started) {
    fmt::print(stderr, "The fake platform did not start: {}\n", started.error());
    std::exit(1);
  }
  return std::move(*started);
}

std::expected<FakePlatform, std::string> FakePlatform::start() {
  static std::once_flag curl_ready;
  // curl_global_init is process-wide and must come before the first handle; call_once keeps it to
  // one call however many platforms are started, from whichever threads.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  const std::filesystem::path folder = make_temporary_folder();
  if (folder.empty())
    return std::unexpected(fmt::format("cannot make a temporary folder: {}", strerror(errno)));
  const std::string port_file = (folder / "ports.json").string();

  // The server reads its standard input until the end: when this process goes, so does the server.
  std::array<int, 2> pipe_fds{};
  // Close-on-exec keeps the write end out of the child. If the child held it too, its standard
  // input would never reach the end, and closing our side would not stop it.
  if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
    std::filesystem::remove_all(folder);
    return std::unexpected(fmt::format("cannot make a pipe: {}", strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate made by dup2 does not carry the close-on-exec flag, so the read end survives in
  // the child as its standard input.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  std::string server = FAKE_PLATFORM_SERVER;
  std::array<std::string, 5> args{kPython, server, "--port-file", port_file, "--exit-with-stdin"};
  // The pointers lead into the strings of `args`, which must stay alive and unchanged until the
  // spawn; the last entry is the null that ends the list.
  std::array<char*, 6> argv{args[0].data(), args[1].data(), args[2].data(),
                            args[3].data(), args[4].data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, so the message below is made
  // from `spawned`.
  const int spawned = posix_spawn(&pid, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[0]);
  if (spawned != 0) {
    close(pipe_fds[1]);
    std::filesystem::remove_all(folder);
    return std::unexpected(fmt::format("cannot run {}: {}", kPython, strerror(spawned)));
  }

  FakePlatform fake(pid, pipe_fds[1], {});  // stops the server on every failure below
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  std::error_code ignored;
  // The port file's appearance is the sign that the server listens. It is read once, right after
  // the loop, so it must be complete when it shows up under this name.
  while (!std::filesystem::exists(port_file, ignored)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid has already reaped the child, and the system may reuse its number. Without the -1
      // the destructor would go on to wait for that number and perhaps kill its new owner.
      fake.pid_ = -1;
      std::filesystem::remove_all(folder, ignored);
      return std::unexpected(
          fmt::format("the fake platform exited before listening (wait status {})", status));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::filesystem::remove_all(folder, ignored);
      return std::unexpected("the fake platform did not listen within 30 s");
    }
    std::this_thread::sleep_for(kPoll);
  }
  auto endpoints = parse_endpoints(read_text(port_file));
  // The folder goes before the result is looked at, so a bad port file leaves nothing behind
  // either; the error text quotes its content.
  std::filesystem::remove_all(folder, ignored);
  if (!endpoints) return std::unexpected(endpoints.error());
  fake.endpoints_ = std::move(*endpoints);
  return fake;
}

FakePlatform::FakePlatform(pid_t pid, int stdin_fd, Endpoints endpoints)
    : pid_(pid), stdin_fd_(stdin_fd), endpoints_(std::move(endpoints)) {}

// The source is left with -1 for both, which stop() skips, so just one object ever closes the pipe
// and reaps the server.
FakePlatform::FakePlatform(FakePlatform&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      endpoints_(std::move(other.endpoints_)) {}

FakePlatform& FakePlatform::operator=(FakePlatform&& other) noexcept {
  if (this != &other) {
    // The server held so far must be stopped before its pid and pipe are overwritten; this can
    // block for as long as stop() waits.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    endpoints_ = std::move(other.endpoints_);
  }
  return *this;
}

FakePlatform::~FakePlatform() {
  stop();
}

// Stops in two steps: closing the pipe ends the server's input, and if it has not left within
// kStopTimeout it is killed. A second call does nothing, since both members are -1 by then.
void FakePlatform::stop() {
  if (stdin_fd_ >= 0) close(std::exchange(stdin_fd_, -1));
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t done = waitpid(pid_, nullptr, WNOHANG);
    // With WNOHANG, 0 means still running. An error other than EINTR, such as no such child, means
    // there is nothing left to wait for.
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
  kill(pid_, SIGKILL);
  // A blocking wait is fine here, as SIGKILL cannot be ignored, and it is needed so that no zombie
  // stays behind.
  waitpid(std::exchange(pid_, -1), nullptr, 0);
}

std::string FakePlatform::url(Side side) const {
  struct SideUrl {
    const char* scheme;
    // A pointer to a member lets the table be constant while the port comes from this object. The
    // websocket sides share the ports of http and https.
    int Endpoints::*port;
  };
  // In the order of Side.
  static constexpr std::array<SideUrl, 6> kSides{{{"http", &Endpoints::http},
                                                  {"https", &Endpoints::https},
                                                  {"ws", &Endpoints::http},
                                                  {"wss", &Endpoints::https},
                                                  {"http", &Endpoints::grpc},
                                                  {"https", &Endpoints::grpc_tls}}};
  // at() throws for a value beyond the table, so a new Side needs a row here at the same position.
  const SideUrl& url = kSides.at(static_cast<std::size_t>(side));
  return fmt::format("{}://127.0.0.1:{}", url.scheme, endpoints_.*url.port);
}

// A null `body` sends a GET, any other a POST. The result is the parsed answer of a 200;
// everything else becomes error text.
std::expected<json, std::string> FakePlatform::control(std::string_view path, const std::string* body) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected("cannot make a libcurl handle");
  // libcurl keeps only the pointers to this list and to the body, so both have to live until the
  // transfer is done.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
  const std::string url = fmt::format("http://127.0.0.1:{}{}", endpoints_.control, path);
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Keeps proxy settings in the environment from diverting these loopback requests.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_to_string);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  if (body != nullptr) {
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body->c_str());
    // curl_easy_setopt is variadic and reads a long here, so the cast is required.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
  }
  if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) {
    return std::unexpected(fmt::format("control request {}: {}", url, curl_easy_strerror(code)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Parsed before the status is checked, because a refusal carries its reason as JSON: {"error":
  // "bad kind"} yields just "bad kind". An answer that is not JSON is reported as such whatever
  // its status.
  json parsed = json::parse(answer, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(fmt::format("control answer is not JSON: {}", answer));
  if (status != 200) {
    const bool has_text = parsed.is_object() && parsed.contains("error") && parsed["error"].is_string();
    return std::unexpected(has_text ? parsed["error"].get<std::string>() : answer);
  }
  return parsed;
}

std::expected<json, std::string> FakePlatform::member(std::string_view path, const std::string* body,
                                                      const char* key) const {
  auto answer = control(path, body);
  if (!answer) return std::unexpected(answer.error());
  // A missing key gives null and not an error, and callers decide what that means: script()
  // refuses it, while a loop over null runs zero times.
  return answer->is_object() && answer->contains(key) ? (*answer)[key] : json();
}

std::expected<int, std::string> FakePlatform::script(const json& spec) const {
  const std::string body = spec.dump();
  auto id = member("/script", &body, "id");
  if (!id) return std::unexpected(id.error());
  if (!id->is_number_integer()) return std::unexpected(fmt::format("no script id in {}", id->dump()));
  return id->get<int>();
}

std::expected<json, std::string> FakePlatform::requests(std::string_view kind) const {
  // An empty kind asks for every record. The kind goes into the query unescaped, so it must be
  // plain URL text.
  return member(kind.empty() ? "/requests" : fmt::format("/requests?kind={}", kind), nullptr, "requests");
}

std::expected<json, std::string> FakePlatform::unused() const {
  return member("/unused", nullptr, "unused");
}

std::expected<void, std::string> FakePlatform::reset() const {
  // The answer does not depend on a body, but passing one is what makes this a POST.
  const std::string body = "{}";
  auto answer = control("/reset", &body);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

// Gathers all complaints, one per line, and returns an empty string when there are none, which is
// what tests compare with. Failing to read either list is itself a complaint, and the other list
// is still read.
std::string FakePlatform::problems() const {
  std::string text;
  try {
    if (auto scripts = unused(); !scripts) {
      text += fmt::format("cannot read the unused scripts: {}\n", scripts.error());
    } else {
      for (const json& s : *scripts) {
        // 0 stands for no limit. A script meant for two uses but used once reads "script 3 (rest
        // GET /volume) used 1 of 2 times".
        const int times = s.value("times", 1);
        text +=
            fmt::format("script {} ({}) used {} of {} times\n", s.value("id", 0),
                        describe(s.value("kind", "?"), s.value("match", json::object())), s.value("used", 0),
                        times == 0 ? std::string("any number of") : std::to_string(times));
      }
    }
    if (auto received = requests(); !received) {
      text += fmt::format("cannot read the requests: {}\n", received.error());
    } else {
      for (const json& r : *received) {
        // A record has its method and path at the top level, so it is passed whole, while a script
        // keeps them under "match".
        const std::string what =
            fmt::format("request {} ({})", r.value("seq", 0), describe(r.value("kind", "?"), r));
        if (r.contains("error")) {
          // An error takes precedence, so a failed request is not also reported as unscripted. A
          // "script" that is absent and one that is null count the same.
          text += fmt::format("{}: {}\n", what, r["error"].dump());
        } else if (r.value("script", json()).is_null()) {
          text += fmt::format("{} had no scripted answer\n", what);
        }
        if (r.value("unknown_fields", false))
          text += fmt::format("{} carries fields its type does not declare\n", what);
      }
    }
  } catch (const json::exception& e) {
    // value() throws when a member has the wrong type or the item is no object; the lines gathered
    // until then are kept.
    text += fmt::format("unexpected control answer: {}\n", e.what());
  }
  return text;
}

}  // namespace fake_platform
