// The prompts on a real terminal: the driver runs in a detached tmux session, the test types with
// send-keys and reads the screen with capture-pane.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform.hpp"
#include "tmux.hpp"

namespace {

using namespace std::chrono_literals;
using zembu::testing::tmux::kPatience;
using zembu::testing::tmux::run;
using zembu::testing::tmux::Session;

class Prompts : public ::testing::Test {
 protected:
  void SetUp() override {
    results_ = std::filesystem::temp_directory_path() /
               ("zembu-prompts-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(results_);
  }
  void TearDown() override { std::filesystem::remove(results_); }

  std::vector<std::string> driver(std::vector<std::string> prompts) {
    prompts.insert(prompts.begin(), {PROMPT_DRIVER, results_.string()});
    return prompts;
  }
  /// The driver's result lines up to the first that begins with `last`, once it is written.
  std::vector<std::string> results(const std::string& last = "done") {
    std::vector<std::string> lines;
    for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;) {
      std::ifstream in(results_);
      lines.clear();
      for (std::string line; std::getline(in, line);) {
        if (line.starts_with(last)) {
          if (last == "done") return lines;
          lines.push_back(line);
          return lines;
        }
        lines.push_back(line);
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the driver never wrote \"" << last << "\"";
    return lines;
  }

  std::filesystem::path results_;
};

TEST_F(Prompts, AnswersReachTheProgramAndTheTerminalIsRestored) {
  Session s(driver({"select", "input", "password", "confirm"}));

  // The menu: escape and q do not leave it; arrows move and wrap; Enter picks.
  auto menu = s.wait_for("Choose:");
  EXPECT_NE(menu.find("> first\n  second\n  third"), std::string::npos) << menu;
  s.keys({"q", "Escape", "Up", "Down", "Down"});
  menu = s.wait_for("> second");
  EXPECT_NE(menu.find("  first\n> second\n  third"), std::string::npos) << menu;
  s.keys({"Up", "Up"});
  s.wait_for("> third");
  s.keys({"Down", "Down", "Enter"});

  // The line: an empty line is not taken; backspace edits.
  auto screen = s.wait_for("Name:");
  EXPECT_NE(screen.find("Choose: second"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("> "), std::string::npos) << "the menu is cleared once answered:\n" << screen;
  s.keys({"Enter"});
  s.type("anx");
  s.keys({"BSpace"});
  s.type("a ñ");
  s.wait_for("Name: ana ñ");
  s.keys({"Enter"});

  // The secret never shows.
  s.wait_for("Password:");
  s.keys({"Enter"});
  s.type("s3cret-pw");
  s.keys({"Enter"});

  // The confirmation takes only y or n. An echo of the typed secret would be on screen before it.
  s.wait_for("Delete? [y/n]");
  EXPECT_EQ(s.history().find("s3cret"), std::string::npos);
  s.keys({"q", "Escape", "Enter", "x"});
  s.keys({"n"});
  screen = s.wait_for("Delete? [y/n] no");

  EXPECT_EQ(results(),
            (std::vector<std::string>{"select: 1 tty=ok", "input: ana ñ tty=ok", "password: s3cret-pw tty=ok",
                                      "confirm: Operation cancelled by user tty=ok"}));
  EXPECT_EQ(s.screen().find("s3cret"), std::string::npos);
}

TEST_F(Prompts, ConfirmationYesAndControlCharactersInLabels) {
  Session s(driver({"select", "confirm"}));
  auto menu = s.wait_for("Choose:");
  // The label's own escape sequence is not passed to the terminal.
  EXPECT_NE(menu.find("  second\n"), std::string::npos) << menu;
  s.keys({"Enter"});
  s.wait_for("Delete? [y/n]");
  s.keys({"Y"});
  EXPECT_EQ(results(), (std::vector<std::string>{"select: 0 tty=ok", "confirm: yes tty=ok"}));
}

TEST_F(Prompts, InterruptEndsAPromptWithAnError) {
  Session s(driver({"password", "input", "confirm"}));
  s.wait_for("Password:");
  s.type("half");
  s.keys({"C-c"});
  s.wait_for("Name:");
  s.keys({"C-d"});
  s.wait_for("Delete? [y/n]");
  s.keys({"C-c"});
  EXPECT_EQ(results(), (std::vector<std::string>{
                           "password: Invalid user input tty=ok", "input: Invalid user input tty=ok",
                           "confirm: Dialogue error: IO error: read interrupted tty=ok"}));
}

TEST_F(Prompts, ATerminatingSignalRestoresTheTerminal) {
  Session s(driver({"killed:password"}));
  s.wait_for("Password:");
  const std::string tty = s.pane("#{pane_tty}");
  auto mode = run({STTY_PROGRAM, "-F", tty});
  EXPECT_NE(mode.find("-echo"), std::string::npos) << "the prompt turns echo off:\n" << mode;
  auto pid = results("pid ");
  ASSERT_FALSE(pid.empty());
  kill(std::stoi(pid.back().substr(4)), SIGTERM);
  EXPECT_EQ(results(), (std::vector<std::string>{pid.back(), "killed:password: killed by signal 15 tty=ok"}));
}

// ------------------------------------------------------------------------------------------------
// `zembu login` at a terminal, against the fake platform

/// A port of 127.0.0.1 that nothing listens on now.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

/// Points the browser login's redirect of the home's configuration at `port`, the redirect URL
/// `url`.
void use_redirect(const zembu::e2e::Home& home, std::uint16_t port, const std::string& url) {
  auto config = nlohmann::json::parse(zembu::e2e::read_file(home.config_file("config.json")));
  auto& oauth2 = config["configs"][std::string(zembu::e2e::kFakeConfig)]["oauth2"];
  oauth2["redirect_port"] = port;
  oauth2["redirect_url"] = url;
  zembu::e2e::write_file(home.config_file("config.json"), config.dump(2));
}

class LoginPrompts : public zembu::e2e::PlatformTest {
 protected:
  /// `zembu login` and `args` in a pane, with the environment of the test's home.
  std::vector<std::string> login(std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {"/usr/bin/env", "-i", "TERM=screen"};
    for (const auto& [name, value] : home_.env()) argv.push_back(name + "=" + value);
    argv.insert(argv.end(), {ZEMBU_BINARY, "login"});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  nlohmann::json context() const {
    return nlohmann::json::parse(zembu::e2e::read_file(home_.config_file("context.json")));
  }
  static void script_password_grant() {
    script({{"kind", "token"},
            {"answer",
             {{"client_id", "zembu-cli"},
              {"client_secret", "cli-secret"},
              {"username", "ann"},
              {"password", "pw"},
              {"access_token", "user-token"}}}});
  }
  /// Makes the fake browser the user's, the listener on a free port and the redirect URL there at
  /// `path`; the authorization server sends back the code "the-code" and the login's state, in
  /// `query` when given ("{state}" standing for the state), and the token endpoint trades the code
  /// for "browser-token". Returns the file where the browser writes the listener's reply.
  std::filesystem::path browser_way(const std::string& path = "", const std::string& query = "") {
    const std::uint16_t port = free_port();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    use_redirect(home_, port, url);
    home_.set_env("BROWSER", FAKE_BROWSER);
    const std::filesystem::path reply = home_.path() / "browser-reply";
    std::filesystem::remove(reply);
    home_.set_env("FAKE_BROWSER_REPLY", reply.string());
    nlohmann::json answer = {{"client_id", "zembu-cli"}, {"redirect_uri", url}, {"code", "the-code"}};
    if (!query.empty()) answer["query"] = query;
    script({{"kind", "authorize"}, {"answer", answer}});
    script({{"kind", "token"},
            {"answer",
             {{"client_id", "zembu-cli"},
              {"client_secret", "cli-secret"},
              {"grant", "authorization_code"},
              {"access_token", "browser-token"}}}});
    return reply;
  }
  /// What the browser got back, once its connection has ended and it wrote it down (the browser is
  /// a process of its own, which a loaded machine may take long to start).
  static std::string browser_reply(const std::filesystem::path& reply) {
    for (auto end = std::chrono::steady_clock::now() + kPatience;
         !std::filesystem::exists(reply) && std::chrono::steady_clock::now() < end;)
      std::this_thread::sleep_for(20ms);
    return zembu::e2e::read_file(reply);
  }
  /// Picks the menu's browser way; returns when it was picked.
  static std::chrono::steady_clock::time_point pick_browser_way(Session& s) {
    s.wait_for("How do you want to login");
    s.keys({"Down", "Enter"});
    return std::chrono::steady_clock::now();
  }
  /// Picks the menu's terminal way and answers the user and password prompts.
  static void terminal_way(Session& s) {
    const auto menu = s.wait_for("How do you want to login");
    EXPECT_NE(menu.find("> Terminal (login directly inside this terminal)\n"
                        "  Browser (open a login page on your browser)"),
              std::string::npos)
        << menu;
    s.keys({"Enter"});
    s.wait_for("User:");
    s.type("ann");
    s.keys({"Enter"});
    s.wait_for("Password:");
    s.type("pw");
    s.keys({"Enter"});
  }
};

TEST_F(LoginPrompts, TheFirstLoginShowsThePagesAndTheMenuAsksForTheUserAgain) {
  script_password_grant();
  {
    // --username does not reach the menu's terminal way: the user is asked.
    Session s(login({"-u", "bob"}));
    terminal_way(s);
    s.wait_for("zembu help registry");  // the end of "What to do next?"
    const std::string shown = s.history();
    EXPECT_NE(shown.find("Once per region"), std::string::npos) << shown;  // the login help page
    EXPECT_LT(shown.find("Once per region"), shown.find("How do you want to login"));
    EXPECT_LT(shown.find("You are now logged in."), shown.find("What to do next?")) << shown;
    EXPECT_EQ(shown.find("pw\n"), std::string::npos) << "the password is not echoed:\n" << shown;
  }
  EXPECT_EQ(requests("token").at(0)["form"]["username"], "ann");
  EXPECT_EQ(context()["access_tokens"], (nlohmann::json{{zembu::e2e::kFakeConfig, "user-token"}}));
  EXPECT_EQ(context()["toggles"], nlohmann::json::array({"HelpLogin"}));

  // The second login shows neither page.
  script_password_grant();
  Session s(login());
  terminal_way(s);
  const std::string shown = s.wait_for_end();
  EXPECT_NE(shown.find("You are now logged in."), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Once per region"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("What to do next?"), std::string::npos) << shown;
}

TEST_F(LoginPrompts, TheMenusBrowserWayLogsInWhateverReachesTheListenerBeforeTheRedirect) {
  const std::filesystem::path reply = browser_way();
  // Another local process gets to the listener first: a stray line, a page's icon, a redirect with
  // a state of its own, a redirect without one. None of them ends the login.
  const std::vector<std::string> strays = {
      "hello\r\n",
      "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /?code=attackers-code&state=forged HTTP/1.1\r\n\r\n",
      "GET /?code=attackers-code HTTP/1.1\r\n\r\n",
  };
  home_.set_env("FAKE_BROWSER_FIRST", nlohmann::json(strays).dump());
  Session s(login());
  pick_browser_way(s);
  s.wait_for("zembu help registry");
  EXPECT_EQ(context()["access_tokens"], (nlohmann::json{{zembu::e2e::kFakeConfig, "browser-token"}}));
  EXPECT_EQ(requests("token").at(0)["form"]["code"], "the-code");
  const auto replies = nlohmann::json::parse(zembu::e2e::read_file(reply.string() + ".first"));
  ASSERT_EQ(replies.size(), strays.size());
  for (const auto& got : replies) EXPECT_TRUE(got.get<std::string>().starts_with("HTTP/1.1 400 ")) << got;
  EXPECT_EQ(browser_reply(reply),
            "HTTP/1.1 200 OK\n\nYou can now close this page and go back to your terminal.\n");
}

TEST_F(LoginPrompts, SilentConnectionsHeldOpenDoNotDelayTheRedirect) {
  // Another local process holds a dozen connections to the listener, each sending nothing, for as
  // long as the login lasts; each could hold a reader for its whole read limit of 10 s.
  const std::filesystem::path reply = browser_way();
  home_.set_env("FAKE_BROWSER_HOLD", "12");
  Session s(login());
  const auto picked = pick_browser_way(s);
  s.wait_for("You are now logged in.");
  EXPECT_LT(std::chrono::steady_clock::now() - picked, 8s);
  EXPECT_EQ(context()["access_tokens"], (nlohmann::json{{zembu::e2e::kFakeConfig, "browser-token"}}));
  EXPECT_EQ(browser_reply(reply),
            "HTTP/1.1 200 OK\n\nYou can now close this page and go back to your terminal.\n");
}

TEST_F(LoginPrompts, AFloodOfHalfSentRequestsDoesNotDropTheRedirect) {
  // Another local process opens connections to the listener as fast as it can take them, each
  // sending the start of a request line and no more; the browser's connection is taken before its
  // one request comes.
  const std::filesystem::path reply = browser_way();
  home_.set_env("FAKE_BROWSER_FLOOD", "1");
  Session s(login());
  pick_browser_way(s);
  s.wait_for("You are now logged in.");
  EXPECT_EQ(context()["access_tokens"], (nlohmann::json{{zembu::e2e::kFakeConfig, "browser-token"}}));
  EXPECT_EQ(browser_reply(reply),
            "HTTP/1.1 200 OK\n\nYou can now close this page and go back to your terminal.\n");
}

TEST_F(LoginPrompts, ARedirectUrlWithAPathEndsTheLoginAtOnceWhateverTheOrderOfTheQuery) {
  for (const std::string query : {"state={state}&code=the-code", "code=the-code&state={state}"}) {
    SCOPED_TRACE(query);
    const std::filesystem::path reply = browser_way("/callback", query);
    Session s(login());
    const auto picked = pick_browser_way(s);
    const std::string shown = s.wait_for_end();
    EXPECT_LT(std::chrono::steady_clock::now() - picked, 8s);
    EXPECT_NE(shown.find("OAuth2 error: Invalid redirection request"), std::string::npos) << shown;
    EXPECT_EQ(browser_reply(reply), "");  // nothing is written back
    EXPECT_EQ(requests("token"), nlohmann::json::array());
    ASSERT_TRUE(fake_->reset());
  }
}

}  // namespace
