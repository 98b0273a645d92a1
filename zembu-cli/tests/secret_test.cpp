// Secrets from the command line: the plain value, then the named environment variable, then
// standard input, each read only when the ones before it were not given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>
#include <zembu/opts/secret.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_testing/temp_folder.hpp>

#include "argv.hpp"

namespace zembu::opts::secret {
namespace {

using zembu::testing::ScopedEnv;

/// A pipe holding `text`, its writing end closed: what standard input gives when fed a file.
class Input {
 public:
  explicit Input(std::string_view text) {
    EXPECT_EQ(::pipe(fds_), 0);
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds_[1]);
  }
  ~Input() { ::close(fds_[0]); }
  int fd() const { return fds_[0]; }
  /// What is still unread.
  std::string rest() const {
    char buffer[256];
    const ssize_t n = ::read(fds_[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(Secret, FirstGivenSourceCountsAndTheOthersStayUnread) {
  ScopedEnv set("ZEMBU_TEST_SECRET", "from env\n");
  ScopedEnv unset("ZEMBU_TEST_UNSET", std::nullopt);
  struct Case {
    std::string name;
    PasswordOptions options;
    std::string input;
    std::optional<std::string> secret;
    std::string unread;  // what standard input still holds afterwards
  };
  const std::vector<Case> cases = {
      {"value beats all", {" typed ", {"ZEMBU_TEST_SECRET", true}}, "piped", " typed ", "piped"},
      {"variable kept whole", {std::nullopt, {"ZEMBU_TEST_SECRET", true}}, "piped", "from env\n", "piped"},
      {"unset variable, input unread",
       {std::nullopt, {"ZEMBU_TEST_UNSET", true}},
       "piped",
       std::nullopt,
       "piped"},
      {"input trimmed", {std::nullopt, {std::nullopt, true}}, " \t s3 cret\r\n", "s3 cret", ""},
      {"unicode space trimmed",
       {std::nullopt, {std::nullopt, true}},
       "\u3000k\u00a0e y\u2029",
       "k\u00a0e y",
       ""},
      {"empty input", {std::nullopt, {std::nullopt, true}}, "", "", ""},
      {"nothing given", {}, "piped", std::nullopt, "piped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Input input(c.input);
    auto secret = resolve(c.options, input.fd());
    ASSERT_TRUE(secret) << secret.error().text();
    EXPECT_EQ(*secret, c.secret);
    EXPECT_EQ(input.rest(), c.unread);
  }
}

TEST(Secret, InputThatIsNotTextFails) {
  Input input("\xff\xfe");
  auto secret = resolve(PasswordFromOptions{std::nullopt, true}, input.fd());
  ASSERT_FALSE(secret);
  EXPECT_TRUE(secret.error().text().starts_with("IO error: ")) << secret.error().text();

  auto closed = resolve(PasswordFromOptions{std::nullopt, true}, -1);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "IO error: Bad file descriptor");
}

TEST(Secret, CommandLineDeclaresTheThreeWays) {
  struct Case {
    std::vector<std::string> args;
    PasswordPositional positional;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{"pw", "--password-from-stdin"}, {"pw", {std::nullopt, true}}},
      {{"--password-from-env", "VAR"}, {std::nullopt, {"VAR", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CLI::App app;
    PasswordPositional positional;
    add_password_positional(app, positional);
    ASSERT_TRUE(zembu::testing::parse_args(app, c.args));
    EXPECT_EQ(positional, c.positional);
  }
  CLI::App app;
  PasswordOptions options;
  add_password_options(app, options);
  ASSERT_TRUE(
      zembu::testing::parse_args(app, {"-p", "pw", "--password-from-env=VAR", "--password-from-stdin"}));
  EXPECT_EQ(options, (PasswordOptions{"pw", {"VAR", true}}));
}

}  // namespace
}  // namespace zembu::opts::secret
