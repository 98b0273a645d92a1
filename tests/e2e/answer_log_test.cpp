// What the log and the failure line show of an answer's text: a secret of the run that the answer
// quotes is masked wherever it stands, whatever characters it holds and whatever level or line form
// writes it; an answer far longer than a line is cut in every line, the most verbose one included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform.hpp"
#include "process.hpp"
#include "quoted_back.hpp"

namespace zembu::e2e {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

class AnswerLog : public PlatformTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_->reset());
    point_at(home_, *fake_, false);
  }
  /// The length of the longest line of `text`.
  static std::size_t longest_line(const std::string& text) {
    std::size_t longest = 0;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      longest = std::max(longest, end - start);
      start = end + 1;
    }
    return longest;
  }
};

std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// Secrets holding a quote, a backslash or JSON text, which a log line's quoting escapes once more:
// the answer quotes them as JSON does, and no piece of them shows at -vv, -vvv or in JSON records.
TEST_F(AnswerLog, ASecretWithQuotesOrBackslashesQuotedByAnAnswerShowsNowhere) {
  const std::string token = R"(CqGrTokA"9Zq7WxB\LmNp42Q)";
  const std::string config = R"({"db":"Pw7\"q\\Zr9xKe"})";
  struct Case {
    const char* name;
    std::function<void()> answer;
    std::vector<std::string> args;
    std::vector<std::string> pieces;  // what may not show anywhere
    int code;
  };
  const std::vector<Case> secrets = {
      {"a token quoted by a job's description",
       [&] {
         script_rest("GET", "/job/j1", 200, {{"id", "j1"}, {"note", "token " + token}});
       },
       {"--token", token, "job", "get", "j1"},
       {"CqGrTokA", "9Zq7WxB", "LmNp42Q"},
       0},
      {"an environment value of JSON text quoted by a refusal",
       [&] {
         script_rest("POST", "/notebook", 400, {{"message", "bad environment CFG=" + config}});
       },
       {"--token", "tok", "notebook", "run", "fw-pytorch", "jupyterlab", "--envvar", "CFG=" + config},
       {"Pw7\\", "Zr9xKe"},
       1},
  };
  for (const Case& c : secrets)
    for (const std::vector<std::string>& level :
         {std::vector<std::string>{"-vv"}, {"-vvv"}, {"-vvv", "--json-log"}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + level.back());
      SetUp();
      c.answer();
      const Output run = zembu_bare(with(level, c.args));
      EXPECT_EQ(run.code, c.code) << run.err;
      EXPECT_THAT(run.err, HasSubstr("******"));
      for (const std::string& piece : c.pieces)
        EXPECT_EQ(places_showing(run, piece), std::vector<std::string>{});
    }
}

// A secret of the run quoted back in another valid spelling of it (see quoted_back: percent-encoding
// of each kind, character references of XML and HTML, JSON of each escaping habit, a language's
// quoting, up to three of them one over another, and more drawn at random) by a REST refusal or by
// the token endpoint: no piece of it shows, as any depth of the spelling spells it, on standard
// error, in the session log or in what `zembu debug` prints, at the default level, at -vvv or in
// JSON records, and the refusal shows with the spelled secret masked.
TEST_F(AnswerLog, ASecretQuotedBackInAnySpellingShowsInNoReading) {
  const std::string token = R"(Tk"9Zq\7W x/B'n4+Rm)";
  const std::string password = "Pw\"8Yr\\6V y/C'm+\u00e9\u65e5\u672c4Lq";
  struct Road {
    const char* name;
    std::string secret;
    std::string method, path;  // of the refused request
    std::vector<std::string> args;
  };
  const Road roads[] = {
      {"a REST refusal quoting the token", token, "GET", "/job/j1", {"--token", token, "job", "get", "j1"}},
      {"the token endpoint quoting the password",
       password,
       "POST",
       "/oauth/token",
       {"login", "-u", "bob", "-p", password}},
  };
  for (const Road& road : roads)
    for (const QuotedBack& quoted : quoted_back(road.secret))
      for (const std::vector<std::string>& level :
           {std::vector<std::string>{}, {"-vvv"}, {"-vvv", "--json-log"}}) {
        SCOPED_TRACE(std::string(road.name) + ", " + quoted.spelling.name + " (" + quoted.spelling.text() +
                     ") at " + (level.empty() ? "default" : level.back()));
        SetUp();
        // What an earlier row wrote is not this row's to show.
        for (const auto& log : session_logs()) std::filesystem::remove(log);
        script({{"kind", "rest"},
                {"match", {{"method", road.method}, {"path", road.path}}},
                {"answer",
                 {{"status", 400},
                  {"headers", {{"content-type", quoted.content_type}}},
                  {"body", quoted.body}}}});
        const Output run = zembu_bare(with(level, road.args));
        EXPECT_EQ(run.code, 1);
        EXPECT_THAT(run.err, HasSubstr("******"));
        EXPECT_EQ(places_showing(
                      run, [&](std::string_view text) { return telltales_shown(text, quoted.spelling); }),
                  std::vector<std::string>{});
      }
}

// The text of a refusal, the token endpoint's fields among them, is masked by shape (a secret pair
// it quotes) and cut as every text of an answer is: a refusal far longer than a line writes bounded
// lines at every level, on standard error, in the session log and in what `zembu debug` prints.
TEST_F(AnswerLog, ARefusalsTextIsMaskedByShapeAndCutInEveryLine) {
  const std::string refusal = "refused: " + std::string(100 * 1024 * 1024, 'r');
  const std::string description = std::string(300 * 1024, 'd') + " refresh_token=Rf9LongTok";
  home_.set_env("PW", "Pw9+long/x");
  struct Case {
    const char* name;
    std::function<void()> answer;
    std::vector<std::string> args;
    std::string shown;  // a part of standard error
  };
  const Case cases[] = {
      {"a refusal of 100 MiB",
       [&] {
         script_rest("GET", "/job/j1", 400, {{"message", refusal}});
       },
       {"--token", "tok", "-vvv", "job", "get", "j1"},
       "rrrr"},
      {"a token endpoint's refusal quoting a refresh token at length, at the default level",
       [&] {
         script_rest("POST", "/oauth/token", 400,
                     {{"error", "invalid_grant"}, {"error_description", description}});
       },
       {"login", "-u", "ann", "--password-from-env", "PW"},
       "invalid_grant: dddd"},
      {"the same at -vvv",
       [&] {
         script_rest("POST", "/oauth/token", 400,
                     {{"error", "invalid_grant"}, {"error_description", description}});
       },
       {"-vvv", "login", "-u", "ann", "--password-from-env", "PW"},
       "invalid_grant: dddd"},
      {"a token endpoint's short refusal quoting a refresh token",
       [&] {
         script_rest("POST", "/oauth/token", 400,
                     {{"error", "invalid_grant"}, {"error_description", "refresh_token=Rf9LongTok&why=old"}});
       },
       {"login", "-u", "ann", "--password-from-env", "PW"},
       "invalid_grant: refresh_token=******"},
      {"a REST refusal's message quoting a refresh token",
       [&] {
         script_rest("GET", "/job/j1", 400, {{"message", "refresh_token=Rf9LongTok&why=old"}});
       },
       {"--token", "tok", "job", "get", "j1"},
       "request error: 400: refresh_token=******&why=old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& log : session_logs()) std::filesystem::remove(log);
    c.answer();
    const Output run = zembu_bare(c.args);
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(c.shown));
    EXPECT_LT(run.err.size(), 64u * 1024);
    EXPECT_LT(longest_line(run.err), 16u * 1024);
    for (const auto& log : session_logs()) {
      const std::string text = read_file(log);
      EXPECT_LT(text.size(), 256u * 1024) << log;
      EXPECT_LT(longest_line(text), 16u * 1024) << log;
    }
    const Output debug = zembu_bare({"debug"});
    EXPECT_LT(debug.out.size(), 256u * 1024);
    EXPECT_EQ(places_showing(run, "Rf9LongTok"), std::vector<std::string>{});
  }
}

// A gRPC reply's debug text is an answer's text like any other: a reply of megabytes is cut in the
// one line that logs it, so that `zembu debug` shows that line rather than skipping it as too long.
TEST_F(AnswerLog, AGrpcReplyFarLongerThanALineIsCutAndShownByDebug) {
  const std::string image = "img-" + std::string(3 * 1024 * 1024, 'i');
  for (const std::vector<std::string>& level : {std::vector<std::string>{"-vvv"}, {"-vvv", "--json-log"}}) {
    SCOPED_TRACE(level.back());
    ASSERT_TRUE(fake_->reset());
    point_at(home_, *fake_, true);
    for (const auto& log : session_logs()) std::filesystem::remove(log);
    script_grpc("/ai.v1.JobService/JobGet", {{"id", "j1"}, {"spec", {{"image", image}}}});
    const Output run = zembu_bare(with(level, {"--token", "tok", "job", "get", "j1"}));
    EXPECT_EQ(run.code, 0) << run.err.substr(0, 4096);
    EXPECT_LT(longest_line(run.err), 16u * 1024);
    for (const auto& log : session_logs()) EXPECT_LT(longest_line(read_file(log)), 16u * 1024) << log;
    const Output debug = zembu_bare({"debug"});
    EXPECT_THAT(debug.out, HasSubstr("gRPC result for job : Job { "));
    EXPECT_THAT(debug.out, HasSubstr("img-iiii"));
    EXPECT_THAT(debug.out, Not(HasSubstr("skipped a line")));
    EXPECT_LT(debug.out.size(), 256u * 1024);
  }
}

// A record holding what the reader refuses (a state it does not know, a text where a list belongs)
// at length: the reader's message quotes it, and is cut and masked as the body quoted after it is,
// so that standard error stays bounded and `zembu debug` shows the failure line the user saw.
TEST_F(AnswerLog, AReadersMessageQuotingARecordAtLengthIsCutInEveryLine) {
  struct Case {
    const char* name;
    json status;
    std::string shown;  // the message as the failure line begins it
  };
  std::vector<Case> cases;
  for (const std::size_t mib : {2, 30}) {
    const std::string value(mib * 1024 * 1024, 'v');
    cases.push_back(
        {"an unknown state", {{"state", "S" + value}}, "deserialize error: unknown variant `Svvvv"});
    cases.push_back({"a text where a list belongs",
                     {{"state", "RUNNING"}, {"history", "H" + value}},
                     "deserialize error: invalid type: string \"Hvvvv"});
  }
  for (const Case& c : cases)
    for (const std::vector<std::string>& level : {std::vector<std::string>{}, {"-vvv"}}) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.status.dump().size()) + " bytes at " +
                   (level.empty() ? "default" : level.back()));
      SetUp();
      script_rest("GET", "/job/j1", 200, {{"id", "j1"}, {"status", c.status}});
      const Output run = zembu(with(level, {"job", "get", "j1"}));
      EXPECT_EQ(run.code, 1);
      EXPECT_THAT(run.err, HasSubstr(c.shown));
      EXPECT_THAT(run.err, HasSubstr("more bytes)"));
      EXPECT_LT(run.err.size(), 256u * 1024);
      EXPECT_LT(longest_line(run.err), 16u * 1024);
      constexpr std::string_view kHint = "> zembu debug ";
      const auto at = run.err.find(kHint);
      ASSERT_NE(at, std::string::npos) << run.err.substr(0, 4096);
      const std::string session =
          run.err.substr(at + kHint.size(), run.err.find('\n', at) - at - kHint.size());
      const Output debug = zembu_bare({"debug", session});
      EXPECT_THAT(debug.out, HasSubstr(c.shown));
      EXPECT_THAT(debug.out + debug.err, Not(HasSubstr("skipped a line")));
      EXPECT_LT(debug.out.size(), 256u * 1024);
    }
}

}  // namespace
}  // namespace zembu::e2e
