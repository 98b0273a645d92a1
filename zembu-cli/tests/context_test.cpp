// The context store: its exact JSON form, loading and repairing files, refusing and never writing over
// a file it could not load, saving through links, the modes of what it creates, and the bookkeeping
// of tokens.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <zembu/config/context.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu::config {
namespace {

namespace fs = std::filesystem;
using zembu::testing::TempFolderTest;
using zembu_common::config::ConfigName;
using zembu_common::utils::secret::Secret;

// The same id that stands inside kFresh, so a test can find it there and swap in another.
constexpr std::string_view kUuid = "67e55044-10b1-426f-9247-bb680e5fe0c8";

// The whole text of a context with defaults, two spaces per level and no line end after the last
// brace. access_tokens and app_token are written even when null; admin_tokens, project_ids and
// data_stores are absent when they have no value.
const std::string kFresh = R"({
  "uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8",
  "access_tokens": null,
  "app_token": null,
  "toggles": [],
  "features": {
    "auto_upgrade": true,
    "confirm_before_upgrade": true,
    "app_partners_banner": true,
    "warn_on_default_timeout": true
  }
})";

/// The text save() writes for what `json` holds.
std::string rewritten(std::string_view json) {
  // Either failure comes back as text, so a case that should have parsed fails in the comparison
  // and shows the reason.
  auto context = Context::parse(json);
  if (!context) return "error: " + context.error().text();
  auto text = context->to_json_text();
  return text ? *text : "error: " + text.error().text();
}

// Parsing accepts several spellings and saving knows one, so each input is compared with the exact
// text it turns into.
TEST(ContextForm, WritesEveryMemberInOrderAndOmitsOnlyTheOptionalMaps) {
  struct Case {
    std::string name;
    std::string input;
    std::string written;
  };
  // Every id form, with "urn:uuid:", in braces, in capitals or without hyphens, is written in
  // lower case with hyphens. Unknown members such as "unknown" and "extra" are dropped, a toggle
  // given twice is kept once, features not named become true, and map keys are sorted. An empty
  // map differs from a null one: admin_tokens {} is written back, admin_tokens null disappears.
  const std::vector<Case> cases = {
      {"fresh", kFresh, kFresh},
      {"other uuid forms", R"({"uuid": "urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8"})", kFresh},
      {"braced", R"({"uuid": "{67e55044-10b1-426f-9247-bb680e5fe0c8}"})", kFresh},
      {"plain digits", R"({"uuid": "67e5504410b1426f9247bb680e5fe0c8", "unknown": [1]})", kFresh},
      {"everything",
       R"({"uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8", "access_tokens": {"KTA": "a", "B": "b"},
           "admin_tokens": {}, "project_ids": {"KTA": "p"}, "app_token": "t",
           "toggles": ["HelpLogin", "HelpLogin"], "features": {"auto_upgrade": false, "extra": 1},
           "data_stores": {"KTA": {"f00d": {"alias": "s", "type": "s3",
               "credentials": {"s3": {"accessKey": "ak", "region": "r", "secretKey": "sk"}}}}}})",
       R"({
  "uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8",
  "access_tokens": {
    "B": "b",
    "KTA": "a"
  },
  "admin_tokens": {},
  "project_ids": {
    "KTA": "p"
  },
  "app_token": "t",
  "toggles": [
    "HelpLogin"
  ],
  "features": {
    "auto_upgrade": false,
    "confirm_before_upgrade": true,
    "app_partners_banner": true,
    "warn_on_default_timeout": true
  },
  "data_stores": {
    "KTA": {
      "f00d": {
        "alias": "s",
        "credentials": {
          "s3": {
            "accessKey": "ak",
            "region": "r",
            "secretKey": "sk"
          }
        },
        "type": "s3"
      }
    }
  }
})"},
      {"null maps",
       R"({"uuid": "67e55044-10b1-426f-9247-bb680e5fe0c8", "access_tokens": null, "admin_tokens": null,
           "data_stores": null, "app_token": null})",
       kFresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritten(c.input), c.written);
  }
}

// The file holds tokens: an error names the place (the record's key, the line and column) and the
// kinds found and expected, never what stands there.
TEST(ContextForm, RefusesWhatIsNotAContextQuotingNothingOfIt) {
  struct Case {
    std::string input;
    std::string error;
  };
  // The column is that of the last character read. In {"uuid": null} the null fills columns 10 to
  // 13, hence 13; for the repeated app_token it is the end of the second key, 30. Only the
  // record's own keys are named, so the bad value under "KTA" is reported in `access_tokens`. Two
  // inputs carry the message's own wording inside the value, so a message cut apart at those words
  // would leak a piece of it.
  const std::vector<Case> cases = {
      {R"({"uuid": null})", "invalid type: null, expected a UUID string, in `uuid` at line 1 column 13"},
      {R"({"uuid": "not-a-uuid"})", "invalid UUID, in `uuid` at line 1 column 21"},
      {R"({"toggles": null})", "invalid type: null, expected a sequence, in `toggles` at line 1 column 16"},
      {R"({"toggles": "secret, expected \"x"})",
       "invalid type: string, expected a sequence, in `toggles` at line 1 column 34"},
      {R"({"toggles": ["Other"]})",
       "unknown variant, expected one of `HelpLogin`, in `toggles` at line 1 column 20"},
      {R"({"toggles": ["a`, expected one of `b"]})",
       "unknown variant, expected one of `HelpLogin`, in `toggles` at line 1 column 37"},
      {R"({"features": null})",
       "invalid type: null, expected struct Features, in `features` at line 1 column 17"},
      {R"({"features": {"auto_upgrade": 1}})",
       "invalid type: integer, expected a boolean, in `features` at line 1 column 31"},
      {R"({"app_token": "a", "app_token": "b"})", "duplicate field, in `app_token` at line 1 column 30"},
      {R"({"access_tokens": {"KTA": 7}})",
       "invalid type: integer, expected a string, in `access_tokens` at line 1 column 27"},
      {R"([])", "invalid type: sequence, expected struct Context at line 1 column 0"},
      // A text that is no JSON gets the reader's own words, which quote nothing; a name of the
      // user's is no place to name.
      {R"({"uuid": )", "EOF while parsing a value, in `uuid` at line 1 column 9"},
      {R"({"my-token-0123": })", "expected value at line 1 column 19"},
      // No JSON further on, but the record is refused first: the kinds, not the reader's words.
      {R"({"toggles": "tok", })",
       "invalid type: string, expected a sequence, in `toggles` at line 1 column 17"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto context = Context::parse(c.input);
    // Stops the test here if the text was accepted, since there would be no error to read on the
    // next line.
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error().text(), "Serialization error: " + c.error);
  }
}

// Gives each test a context path two folders deep under the test's root_. Neither folder exists
// until write() or a load creates it, which lets the tests check what the store makes by itself.
class ContextFile : public TempFolderTest {
 protected:
  fs::path folder() const { return root_ / ".config" / "zembu"; }
  fs::path file() const { return folder() / "context.json"; }
  void write(std::string_view text) {
    fs::create_directories(folder());
    std::ofstream(file()) << text;
  }
  // For tests that expect a good file. A failed load is recorded as a test failure and a fresh
  // context returned, so the caller can go on without touching an empty result. The error text is
  // evaluated only when the check fails.
  Context load() {
    auto context = Context::load(file());
    EXPECT_TRUE(context) << context.error().text();
    return context ? std::move(*context) : Context::fresh(file());
  }
};

// The parent .config has to be private as well, not just the store's own folder, when the load is
// what creates it.
TEST_F(ContextFile, MissingFileIsCreatedPrivateAndLoadedAsWritten) {
  const Context context = load();
  EXPECT_EQ(mode_of(root_ / ".config"), 0700);
  EXPECT_EQ(mode_of(folder()), 0700);
  EXPECT_EQ(mode_of(file()), 0600);
  EXPECT_FALSE(context.uuid.is_nil());
  // The file holds exactly what the returned context would write, so the id in use is the one that
  // was saved.
  EXPECT_EQ(read(file()), *context.to_json_text());
}

// An empty object is a valid context: the other members take their defaults, but the id has to be
// made up and saved during the load, or each run would have a different one.
TEST_F(ContextFile, FileWithoutIdGetsOneSavedAtOnce) {
  write("{}");
  ::chmod(file().c_str(), 0644);
  const Context context = load();
  ASSERT_FALSE(context.uuid.is_nil());
  std::string expected = kFresh;
  // The new id differs on every run, so it takes the place of the fixed one; the rest must match
  // kFresh exactly.
  expected.replace(expected.find(kUuid), kUuid.size(), context.uuid.text());
  EXPECT_EQ(read(file()), expected);
  // The save also narrows the mode: the file was readable by everyone (0644) just before the load.
  EXPECT_EQ(mode_of(file()), 0600);
}

// Falling back to a fresh context here would cost the user the tokens in the file, so load()
// returns the error and leaves what it found alone.
TEST_F(ContextFile, FileThatCannotBeLoadedFailsAndIsNeverWrittenOver) {
  struct Case {
    std::string name;
    std::string content;  // empty: what `arrange` puts there instead of a file
    // Only the beginning of the message, which lets a case leave out the line and column.
    std::string error;
    std::function<void()> arrange = [] {};
  };
  // The two "keep me" cases are valid JSON with a token worth saving beside the bad member. The
  // link in the last case points to its own name in the same folder, so following it never ends.
  const std::vector<Case> cases = {
      {"not JSON",
       "{\"uuid\": ", "Serialization error: EOF while parsing a value, in `uuid` at line 1 column 9"},
      {"bad id", R"({"uuid": "x", "access_tokens": {"KTA": "keep me"}})",
       "Serialization error: invalid UUID, in `uuid` at line 1 column 12"},
      {"wrong shape", R"({"access_tokens": {"KTA": "keep me"}, "features": null})",
       "Serialization error: invalid type: null, expected struct Features"},
      {"folder", "", "IO error: " + file().string() + ": Is a directory",
       [&] { fs::create_directories(file()); }},
      {"link loop", "", "IO error: " + file().string() + ": Too many levels of symbolic links",
       [&] { fs::create_symlink("context.json", file()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. A folder or a looping link at the file's path would keep
    // the next case from putting its own content there.
    fs::remove_all(folder());
    fs::create_directories(folder());
    if (c.content.empty())
      c.arrange();
    else
      write(c.content);
    auto context = Context::load(file());
    ASSERT_FALSE(context);
    EXPECT_TRUE(context.error().text().starts_with(c.error)) << context.error().text();
    // The folder and link cases have no content to compare; in the others the file must be
    // unchanged to the byte.
    if (!c.content.empty()) {
      EXPECT_EQ(read(file()), c.content);
    }
  }
}

// Writing a new file over the path itself would replace the link with a plain file and leave the
// linked one out of date. The save therefore has to land in the target.
TEST_F(ContextFile, SavesThroughALinkAndKeepsIt) {
  // The store kept in a dotfile repository, linked into place.
  const fs::path repo = root_ / "dotfiles";
  const fs::path target = repo / "context.json";
  fs::create_directories(folder());
  fs::create_directories(repo);
  std::ofstream(target) << R"({"uuid": ")" << kUuid << R"(", "features": {"auto_upgrade": false}})";
  // From here on, file() is the link and target the real file; the checks below look at each
  // separately.
  fs::create_symlink(target, file());

  Context context = load();
  EXPECT_EQ(context.uuid.text(), kUuid);
  EXPECT_FALSE(context.features.auto_upgrade);
  context.set_access_token(ConfigName::from("KTA"), Secret::from("new"));
  ASSERT_TRUE(context.save());
  // Both halves matter: the link is still a link, and the new token has reached the file behind
  // it.
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read(target), *context.to_json_text());
  EXPECT_EQ(mode_of(target), 0600);

  // A link to nowhere gets its target, and the id written there is the one every later run reads.
  fs::remove(target);
  // load() itself has to create the target here, because the link exists while the file it names
  // does not.
  const Context first = load();
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(mode_of(target), 0600);
  // A second load reads the id the first one wrote. Were it not saved behind the link, each load
  // would make a new id.
  EXPECT_EQ(load().uuid, first.uuid);
}

// The token for this run is kept apart from the stored app_token: token_for_run() prefers it,
// save() ignores it, and keep_run_token() is what moves it into the stored one.
TEST_F(ContextFile, OneOffTokenIsWrittenOnlyWhenKept) {
  Context context = load();
  context.set_run_token(Secret::from("one-off"));
  EXPECT_EQ(context.token_for_run(), Secret::from("one-off"));
  ASSERT_TRUE(context.save());
  // Loaded again from disk, since the context in memory still holds the run token.
  EXPECT_EQ(Context::load(file())->app_token, std::nullopt);

  // Only marks the token as the stored one in memory; the save that follows is what puts it in the
  // file.
  context.keep_run_token();
  ASSERT_TRUE(context.save());
  EXPECT_EQ(Context::load(file())->app_token, Secret::from("one-off"));

  // A later run with another one-off token: used, never written; a success drops the stored one.
  Context later = load();
  later.set_run_token(Secret::from("second"));
  EXPECT_EQ(later.token_for_run(), Secret::from("second"));
  ASSERT_TRUE(later.save());
  // The stored token survives a run that used "second" without keeping it.
  EXPECT_EQ(Context::load(file())->app_token, Secret::from("one-off"));
  // Drops the run token and the stored one together, as the next checks show: nothing is left for
  // this run, and nothing in the file after the save.
  EXPECT_TRUE(later.drop_app_token());
  EXPECT_EQ(later.token_for_run(), std::nullopt);
  ASSERT_TRUE(later.save());
  EXPECT_EQ(Context::load(file())->app_token, std::nullopt);
  // The result tells whether there was a token to drop; the second call finds none.
  EXPECT_FALSE(later.drop_app_token());
}

// With a name, logout removes that configuration's entries from the token maps. Without one, it
// resets the token and project maps to no value at all. app_token and the toggles outlive a full
// logout.
TEST_F(ContextFile, LogoutForgetsTokensOfOneOrEveryConfiguration) {
  const auto kta = ConfigName::from("KTA");
  // Fills a context in memory and never saves it, so the second call starts from the same file and
  // sees nothing of the first logout.
  auto filled = [&] {
    Context context = load();
    context.access_tokens = TokensByConfig{{"KTA", Secret::from("a")}, {"B", Secret::from("b")}};
    context.admin_tokens = TokensByConfig{{"KTA", Secret::from("adm")}};
    context.project_ids = ByConfig{{"B", "p"}};
    context.app_token = Secret::from("app");
    context.toggles = {Toggle::HelpLogin};
    return context;
  };
  Context one = filled();
  one.logout(true, kta);
  EXPECT_EQ(one.access_tokens, (TokensByConfig{{"B", Secret::from("b")}}));
  // KTA was the only admin entry, and removing it leaves an empty map, not a missing one. The two
  // compare as different and are written differently.
  EXPECT_EQ(one.admin_tokens, TokensByConfig{});
  EXPECT_EQ(one.get_project_id(ConfigName::from("B")), "p");
  EXPECT_EQ(one.get_access_token(kta), std::nullopt);

  Context all = filled();
  all.logout(false);
  EXPECT_EQ(all.access_tokens, std::nullopt);
  EXPECT_EQ(all.admin_tokens, std::nullopt);
  EXPECT_EQ(all.project_ids, std::nullopt);
  EXPECT_EQ(all.app_token, Secret::from("app"));
  EXPECT_TRUE(all.is_toggle(Toggle::HelpLogin));
  // The reset maps follow the file's form: access_tokens stays as null, admin_tokens is left out.
  auto text = all.to_json_text();
  EXPECT_NE(text->find(R"("access_tokens": null)"), std::string::npos);
  EXPECT_EQ(text->find("admin_tokens"), std::string::npos);
}

// Tokens show as the mask wherever a value is formatted or printed; the file alone has them.
TEST_F(ContextFile, TokensAreMaskedInMemoryAndClearInTheFile) {
  Context context = load();
  context.set_access_token(ConfigName::from("KTA"), Secret::from("access-secret"));
  context.admin_tokens = TokensByConfig{{"KTA", Secret::from("admin-secret")}};
  context.set_run_token(Secret::from("run-secret"));
  context.keep_run_token();
  // Covers formatting through fmt as well as what a failed test would print, for a bare token, an
  // optional and a map of tokens.
  const std::vector<std::string> shown = {
      fmt::format("{}", *context.get_access_token(ConfigName::from("KTA"))),
      fmt::format("{}", *context.token_for_run()),
      ::testing::PrintToString(context.access_tokens),
      ::testing::PrintToString(context.admin_tokens),
      ::testing::PrintToString(context.app_token),
  };
  // Each token above ends in "secret", so one search finds any of them, even when just its end is
  // shown.
  for (const auto& text : shown) EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  ASSERT_TRUE(context.save());
  const std::string saved = read(file());
  // The saved text must have the real values, since a mask written to the file would lose the
  // tokens for good.
  for (const char* token :
       {R"("KTA": "access-secret")", R"("KTA": "admin-secret")", R"("app_token": "run-secret")"})
    EXPECT_NE(saved.find(token), std::string::npos) << token;
}

// Unlike the setters above, toggle() saves by itself: the file has the new toggle without a call
// to save().
TEST_F(ContextFile, ToggleSavesOnlyWhenItChanges) {
  Context context = load();
  ASSERT_TRUE(context.toggle(Toggle::HelpLogin));
  EXPECT_NE(read(file()).find(R"("HelpLogin")"), std::string::npos);
  // With the file gone, a needless second save would show by creating it again.
  fs::remove(file());
  ASSERT_TRUE(context.toggle(Toggle::HelpLogin));
  EXPECT_FALSE(fs::exists(file()));
}

// The store is locked while a context from Context::get() is alive. Asking again in the same
// process could only wait for itself, so the program ends with code 101 instead of hanging.
TEST_F(ContextFile, StoreLockedTwiceByOneHolderStops) {
  // The block runs in a child process, so changing HOME and exiting do not touch the other tests.
  // `held` has to be a named variable to stay alive during the second call; the text is matched
  // against the child's standard error.
  EXPECT_EXIT(
      {
        ::setenv("HOME", root_.c_str(), 1);
        auto held = Context::get();
        auto again = Context::get();
      },
      ::testing::ExitedWithCode(101), "Unexpected error");
}

}  // namespace
}  // namespace zembu::config
