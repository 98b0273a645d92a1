/*
 * Checks how the command-line configuration is read from JSON, bounded, looked up, saved and
 * shown. Most cases pair a JSON text with the value or the exact error it must give; config_json
 * and config_of build matching text and value for one host. Tests on real files go through a
 * fixture with its own folder, while the AllConfigParse tests call the parser directly, because
 * reading a file falls back to an older form and reports that form's error instead. Loading,
 * editing and saving are also followed through ConfigFile, which remembers a failed load and then
 * refuses to save.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <zembu_common/config.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>
#include <zembu_grpc/log.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::config {
namespace {

namespace fs = std::filesystem;
using utils::http::Url;

Url url(std::string_view text) {
  return Url::parse(text).value();
}

/// A configuration with every required field set; `host` tells configurations apart.
Config config_of(const std::string& host) {
  // The API addresses are parsed URLs, but `cli_url` and the oauth2 addresses are plain text and
  // keep their exact spelling, with no slash added. The optional gRPC and admin addresses stay
  // unset, and cases that need them set them afterwards.
  return Config{.cli_url = "https://cli." + host,
                .api_http_url = url("https://api." + host),
                .api_ws_url = url("wss://ws." + host),
                .shared_registry = "registry." + host,
                .oauth2 = {.client_id = "cli",
                           .client_secret = "s3cret",
                           .scope = "openid",
                           .auth_url = "https://auth." + host + "/auth",
                           .token_url = "https://auth." + host + "/token",
                           .redirect_url = "http://127.0.0.1:8080/callback",
                           .redirect_port = 8080}};
}

/// The compact JSON of config_of(host) without its oauth2 settings' closing braces, so that a case
/// can add keys to both records.
std::string config_json(const std::string& host, std::string_view extra_oauth2 = "",
                        std::string_view extra = "") {
  // Extra keys must bring their own leading comma, as in `, "pkce": [1]`. `extra_oauth2` lands
  // inside the oauth2 record and `extra` after its closing brace. The error columns in the cases
  // count the characters of this text, so changing it shifts them.
  return R"({"cli_url":"https://cli.)" + host + R"(","api_http_url":"https://api.)" + host +
         R"(/","api_ws_url":"wss://ws.)" + host + R"(/","shared_registry":"registry.)" + host +
         R"(","oauth2":{"client_id":"cli","client_secret":"s3cret","scope":"openid","auth_url":"https://auth.)" +
         host + R"(/auth","token_url":"https://auth.)" + host +
         R"(/token","redirect_url":"http://127.0.0.1:8080/callback","redirect_port":8080)" +
         std::string(extra_oauth2) + "}" + std::string(extra) + "}";
}

/// `text` with its one `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // `from` must occur in the text: otherwise find gives npos and replace throws std::out_of_range.
  return text.replace(text.find(from), from.size(), to);
}

/// Reads and writes the files of one test in a folder of its own.
class ConfigFileTest : public ::testing::Test {
 protected:
  fs::path write(std::string_view content, const std::string& name = "config.json") const {
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the path is returned. Binary mode keeps the bytes as given, and an existing file is
    // emptied first, which lets the cases of one test reuse the same name.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  /// The names in the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons with a
    // fixed list possible.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay above `dir_`: members are initialised in the order they are declared, and `dir_`
  // refers to the path held by `scratch_`.
  zembu::testing::ScratchDir scratch_{"zembu-config-test"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(ConfigFileTest, ReadsBothFormsOfTheFile) {
  // 209715200 is 200 MiB, within the allowed 100 to 500 MiB, so it is kept as given. The host of
  // `dev` is the one from the later of its two entries in the first case.
  AllConfig two{
      .current_config_name = ConfigName::from("prod"),
      .files_segment_size = 209715200,
      .configs = {{"prod", config_of("prod.example.com")}, {"dev", config_of("later.example.com")}}};
  two.configs["prod"].grpc_url = url("https://grpc.prod.example.com");
  two.configs["prod"].admin_api_grpc_url = url("https://admin-grpc.prod.example.com");
  struct Case {
    const char* name;
    std::string text;
    AllConfig expected;
  };
  // A name repeated within `configs` is allowed and the later entry wins, whereas a repeated field
  // of a record is an error, as ReadErrorsCarryTheReadersMessage shows. A current name that
  // matches no configuration does not fail the load; it is noticed only when the configuration is
  // looked up.
  const Case cases[] = {
      {"three keys; unknown keys at every level skipped, null URLs unset, a name given twice keeps the later",
       R"({"current_config_name": "prod", "files_segment_size": 209715200, "theme": {"dark": true},
           "configs": {"dev": )" +
           config_json("earlier.example.com") + ", \"prod\": " +
           config_json("prod.example.com", R"(, "pkce": [1])",
                       R"(, "grpc_url": "https://grpc.prod.example.com", "admin_api_http_url": null,
                          "admin_api_grpc_url": "https://admin-grpc.prod.example.com", "region": "eu")") +
           ", \"dev\": " + config_json("later.example.com") + "}}\n",
       two},
      {"the older single configuration, read as \"default\"", config_json("example.com"),
       AllConfig::from(config_of("example.com"))},
      {"no segment size, no configuration, a current name that names none",
       R"({"current_config_name": "gone", "configs": {}})",
       AllConfig{.current_config_name = ConfigName::from("gone")}},
      {"null segment size; upper-case URLs normalised",
       R"({"current_config_name": "", "files_segment_size": null, "configs": {"x": )" +
           replaced(config_json("example.com"), "https://api.example.com/", "HTTPS://API.Example.COM") + "}}",
       AllConfig{.configs = {{"x",
                              [] {
                                auto c = config_of("example.com");
                                c.api_http_url = url("https://api.example.com/");
                                return c;
                              }()}}}},
      {"records as arrays of their values in field order",
       R"(["prod", null, {"prod": ["https://cli.prod.example.com", "https://api.prod.example.com", null,
           "https://grpc.prod.example.com", "https://admin-grpc.prod.example.com", "wss://ws.prod.example.com",
           "registry.prod.example.com", ["cli", "s3cret", "openid", "https://auth.prod.example.com/auth",
           "https://auth.prod.example.com/token", "http://127.0.0.1:8080/callback", 8080]]}])",
       AllConfig{.current_config_name = ConfigName::from("prod"),
                 .configs = {{"prod", two.configs["prod"]}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = AllConfig::try_from(write(c.text));
    // Stops the test here, because the next line reads the loaded value, which does not exist
    // after an error.
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(*loaded, c.expected);
  }
  // The older form is lifted whole: current name, default segment size, one configuration.
  const AllConfig lifted{.current_config_name = ConfigName::from("default"),
                         .files_segment_size = 104857600,
                         .configs = {{"default", config_of("a")}}};
  // Unlike a three-key text without a segment size, which leaves it unset, lifting the older form
  // fills in 104857600.
  EXPECT_EQ(AllConfig::from(config_of("a")), lifted);
}

TEST_F(ConfigFileTest, ReadErrorsCarryTheReadersMessage) {
  // Left without its closing brace, so that a case can either close it with the port missing or
  // add a port first.
  const std::string oauth2 =
      R"({"client_id": "c", "client_secret": "s", "scope": "o", "auth_url": "a", "token_url": "t", "redirect_url": "r")";
  const std::string base = R"("api_http_url": "https://a", "api_ws_url": "wss://w", "shared_registry": "r")";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Columns start at 1 and point to where the reader noticed the problem. A missing field is
  // noticed at the record's closing brace, a repeated one at the end of the second key: in
  // `{"cli_url": "c", "cli_url": "d"}` that key ends at column 26. A wrong value is reported as
  // soon as it is read, before missing fields are looked for, which is why `{"grpc_url": 5}`
  // complains about the number. 65536 is one more than a 16-bit port can hold.
  const Case cases[] = {
      {"a byte-order mark is not a blank", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"three keys without configs: the single-configuration attempt's message",
       R"({"current_config_name": "a", "files_segment_size": null})",
       "missing field `cli_url` at line 1 column 56"},
      {"a broken three-key file reports as the older form too",
       R"({"current_config_name": "a", "configs": {"a": {"cli_url": 1}}})",
       "missing field `cli_url` at line 1 column 62"},
      {"missing nested record", R"({"cli_url": "c", )" + base + "}",
       "missing field `oauth2` at line 1 column 94"},
      {"missing port", R"({"cli_url": "c", )" + base + R"(, "oauth2": )" + oauth2 + "}}",
       "missing field `redirect_port` at line 1 column 215"},
      {"key given twice", R"({"cli_url": "c", "cli_url": "d"})",
       "duplicate field `cli_url` at line 1 column 26"},
      {"port out of range",
       R"({"cli_url": "c", )" + base + R"(, "oauth2": )" + oauth2 + R"(, "redirect_port": 65536}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 238"},
      {"port as text", R"({"oauth2": {"redirect_port": "80"}})",
       "invalid type: string \"80\", expected u16 at line 1 column 33"},
      {"URL that does not parse", R"({"api_http_url": "abc"})",
       "relative URL without a base: \"abc\" at line 1 column 22"},
      {"URL that cannot be a base", R"({"api_ws_url": "urn:abc"})",
       "URL cannot be a base: \"urn:abc\" at line 1 column 24"},
      {"URL of another type", R"({"grpc_url": 5})",
       "invalid type: integer `5`, expected a string representing an URL at line 1 column 14"},
      {"not a record", R"("x")", "invalid type: string \"x\", expected struct Config at line 1 column 3"},
      {"too few values", R"(["c", "https://a"])",
       "invalid length 2, expected struct Config with 8 elements at line 1 column 18"},
      {"anything after the value", config_json("example.com") + " {}",
       "trailing characters at line 1 column 387"},
  };
  for (const auto& c : cases) {
    auto loaded = AllConfig::try_from(write(c.text));
    ASSERT_FALSE(loaded) << c.name;
    // The kind is checked apart from the text, since failures to read the file, further down, must
    // have a different kind from failures to understand it.
    EXPECT_TRUE(std::holds_alternative<Error::DeserializationError>(loaded.error().kind)) << c.name;
    EXPECT_EQ(loaded.error().text(), c.error) << c.name;
  }
  // The file cannot be read as text.
  EXPECT_EQ(AllConfig::try_from(dir_ / "missing.json").error().debug(),
            R"(ReadFileError("No such file or directory"))");
  // A directory fails with the system's own message, as a missing file does, and not as an empty
  // or malformed configuration.
  EXPECT_EQ(AllConfig::try_from(dir_).error().debug(), R"(ReadFileError("Is a directory"))");
  // The byte 0xFF never occurs in UTF-8. The text is rejected before any JSON is parsed, so the
  // kind is ReadFileError although the braces and quotes are in order.
  EXPECT_EQ(AllConfig::try_from(write("{\"cli_url\": \"\xff\"}")).error().debug(),
            R"(ReadFileError("stream did not contain valid UTF-8"))");
}

// AllConfig::parse accepts the three-key form alone, so its own messages can be seen here; through
// try_from they would be replaced by those of the attempt at the older form. The last case shows
// that the older form is refused by this call.
TEST(AllConfigParse, ThreeKeyFormErrors) {
  struct Case {
    std::string text;
    std::string error;
  };
  // -1 is still an integer and so an invalid value, but 18446744073709551616, which is 2⁶⁴, does
  // not fit an unsigned 64-bit integer and is read as floating point, giving a type error. An
  // array must hold exactly three values: with two the length is wrong, with four the fourth
  // counts as trailing characters, and a comma before the bracket has a message of its own.
  const Case cases[] = {
      {R"({"current_config_name": "a", "files_segment_size": -1, "configs": {}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 53"},
      {R"({"current_config_name": "a", "files_segment_size": 1.5e8, "configs": {}})",
       "invalid type: floating point `150000000.0`, expected u64 at line 1 column 56"},
      {R"({"current_config_name": "a", "files_segment_size": "104857600", "configs": {}})",
       "invalid type: string \"104857600\", expected u64 at line 1 column 62"},
      {R"({"current_config_name": "a", "files_segment_size": 18446744073709551616, "configs": {}})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 71"},
      {R"({"current_config_name": 5, "configs": {}})",
       "invalid type: integer `5`, expected tuple struct ConfigName at line 1 column 25"},
      {R"({"current_config_name": "a"})", "missing field `configs` at line 1 column 28"},
      {R"({"current_config_name": "a", "configs": {"a": []}})",
       "invalid length 0, expected struct Config with 8 elements at line 1 column 48"},
      {R"({"current_config_name": "a", "configs": {"a": 1}})",
       "invalid type: integer `1`, expected struct Config at line 1 column 47"},
      {R"(["a", null])", "invalid length 2, expected struct AllConfig with 3 elements at line 1 column 11"},
      {R"(["a", null, {}, 1])", "trailing characters at line 1 column 17"},
      {R"(["a", null, {},])", "trailing comma at line 1 column 16"},
      {config_json("example.com"), "missing field `current_config_name` at line 1 column 385"},
  };
  for (const auto& c : cases) {
    auto parsed = AllConfig::parse(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().text(), c.error) << c.text;
  }
}

/// Collects the warnings sent to the log while it lives.
class CapturedWarnings {
 public:
  // Lines left by an earlier instance are dropped before the sink is installed, so each instance
  // starts from an empty list.
  CapturedWarnings() {
    lines().clear();
    zembu_grpc::log::set_sink(&capture);
  }
  // Takes `capture` out of the log again, so that warnings from later tests are not collected.
  ~CapturedWarnings() { zembu_grpc::log::set_sink(nullptr); }
  // Kept in a static because `capture` is a static function and has no object to store into.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  // Messages of other levels are dropped. The views are copied into strings, because the lines are
  // read after the logging call has returned.
  static void capture(zembu_grpc::log::Level level, std::string_view target, std::string_view message) {
    if (level == zembu_grpc::log::Level::Warn)
      lines().push_back(std::string(target) + ": " + std::string(message));
  }
};

// A size that can be read but lies outside the bounds does not fail the load: it is replaced by
// 104857600 with a warning. This differs from set_files_segment_size, which refuses such a size.
TEST(AllConfigParse, SegmentSizeOutsideTheBoundsGivesTheDefault) {
  struct Case {
    const char* given;
    std::optional<std::uint64_t> used;
    bool warned;
  };
  // Both bounds are inclusive: 104857600 is 100 MiB and 524288000 is 500 MiB, so one byte less or
  // more brings the default. 18446744073709551615 still fits 64 bits and therefore reaches this
  // check instead of failing as a type error. Null stays unset, without a warning.
  const Case cases[] = {
      {"0", 104857600, true},
      {"1", 104857600, true},
      {"104857599", 104857600, true},
      {"104857600", 104857600, false},
      {"524288000", 524288000, false},
      {"524288001", 104857600, true},
      {"18446744073709551615", 104857600, true},
      {"null", std::nullopt, false},
  };
  for (const auto& c : cases) {
    CapturedWarnings warnings;
    auto parsed = AllConfig::parse(
        std::string(R"({"current_config_name": "a", "configs": {}, "files_segment_size": )") + c.given + "}");
    ASSERT_TRUE(parsed) << c.given;
    EXPECT_EQ(parsed->files_segment_size, c.used) << c.given;
    // Stays empty when no warning is due, so the comparison below also fails on an unexpected
    // warning.
    std::vector<std::string> expected;
    if (c.warned)
      expected.push_back(std::string("zembu_common::config: files_segment_size ") + c.given +
                         " of the configuration file is outside 104857600 to 524288000; using 104857600");
    EXPECT_EQ(CapturedWarnings::lines(), expected) << c.given;
  }
}

// An optional address that is not set is left out of the saved text, but an unset segment size is
// written as null.
TEST_F(ConfigFileTest, SavesIndentedJsonInFieldOrder) {
  AllConfig all{.current_config_name = ConfigName::from("prod"),
                .configs = {{"prod", config_of("example.com")}, {"q\"", config_of("b.example.com")}}};
  all.configs["prod"].grpc_url = url("HTTPS://GRPC.Example.COM:443");
  all.configs["q\""].admin_api_grpc_url = url("https://admin.b.example.com/grpc");
  const fs::path path = dir_ / "config.json";
  ASSERT_TRUE(all.save(path));
  // `%` stands for the host, so one text serves both configurations.
  const std::string oauth2 = R"(      "oauth2": {
        "client_id": "cli",
        "client_secret": "s3cret",
        "scope": "openid",
        "auth_url": "https://auth.%/auth",
        "token_url": "https://auth.%/token",
        "redirect_url": "http://127.0.0.1:8080/callback",
        "redirect_port": 8080
      }
)";
  // Takes the text by value because it edits it. Each search starts from the beginning again, so a
  // host containing `%` would keep the loop going for ever.
  auto with_host = [](std::string text, const std::string& host) {
    for (auto at = text.find('%'); at != std::string::npos; at = text.find('%')) text.replace(at, 1, host);
    return text;
  };
  // Addresses appear in the order of the record's fields, not in the order they were set:
  // `grpc_url` and `admin_api_grpc_url` both come before `api_ws_url`. The text ends at the last
  // brace, without a newline.
  EXPECT_EQ(read(path), R"({
  "current_config_name": "prod",
  "files_segment_size": null,
  "configs": {
    "prod": {
      "cli_url": "https://cli.example.com",
      "api_http_url": "https://api.example.com/",
      "grpc_url": "https://grpc.example.com/",
      "api_ws_url": "wss://ws.example.com/",
      "shared_registry": "registry.example.com",
)" + with_host(oauth2, "example.com") +
                            R"(    },
    "q\"": {
      "cli_url": "https://cli.b.example.com",
      "api_http_url": "https://api.b.example.com/",
      "admin_api_grpc_url": "https://admin.b.example.com/grpc",
      "api_ws_url": "wss://ws.b.example.com/",
      "shared_registry": "registry.b.example.com",
)" + with_host(oauth2, "b.example.com") +
                            R"(    }
  }
})");
  // Reading the saved text back must give an equal value, which also shows that leaving out an
  // unset address loses nothing.
  EXPECT_EQ(AllConfig::try_from(path).value(), all);

  ASSERT_TRUE(AllConfig{.files_segment_size = 104857600}.save(path));
  EXPECT_EQ(
      read(path),
      "{\n  \"current_config_name\": \"\",\n  \"files_segment_size\": 104857600,\n  \"configs\": {}\n}");
}

TEST_F(ConfigFileTest, SavingReplacesTheFileWhole) {
  const fs::path path = write("{\"old\": true}");
  // A second hard link keeps the old content reachable. Writing into the existing file would
  // change what both names show, whereas putting a new file in its place leaves this one as it
  // was.
  ASSERT_EQ(::link(path.c_str(), (dir_ / "old-link").c_str()), 0);
  ASSERT_TRUE(AllConfig{}.save(path));
  // A new file took the name: the old one, still reachable by its other link, is untouched.
  EXPECT_EQ(read(dir_ / "old-link"), "{\"old\": true}");
  EXPECT_EQ(read(path),
            "{\n  \"current_config_name\": \"\",\n  \"files_segment_size\": null,\n  \"configs\": {}\n}");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the owner may read and write the file, which holds the client secret. The mask removes
  // the file-type bits that stat puts in the same number.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"config.json", "old-link"}));  // no temporary file left

  // A save that fails leaves neither a temporary file nor a change behind.
  fs::create_directory(dir_ / "taken");
  // A directory already has the target name, so the new file cannot take its place. The listing
  // below then shows that the directory is still there and that nothing else was left behind.
  auto failed = AllConfig{}.save(dir_ / "taken");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Unable to save configuration into file : \"" + (dir_ / "taken").string() +
                                       "\", message was : Is a directory");
  EXPECT_EQ(entries(), (std::vector<std::string>{"config.json", "old-link", "taken"}));

  // The folder is not created.
  const fs::path nowhere = dir_ / "no such folder" / "config.json";
  EXPECT_EQ(AllConfig{}.save(nowhere).error().debug(),
            "SaveConfigError(\"" + nowhere.string() + "\", \"No such file or directory\")");
  // The missing parent must still be missing: the save reports the error instead of creating
  // folders on the way.
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST_F(ConfigFileTest, NothingIsSavedOverAFileThatFailedToLoad) {
  // Cut off after the colon and space at column 64, where a value should follow, like a file that
  // was only partly written.
  const std::string broken = R"({"current_config_name": "prod", "configs": {"prod": {"cli_url": )";
  const fs::path path = write(broken);
  // Loading does not itself fail: the error is kept in the object, and the configuration starts
  // out as an empty one.
  ConfigFile file = ConfigFile::load(path);
  ASSERT_TRUE(file.load_error());
  EXPECT_EQ(file.config(), AllConfig{});
  // Edits in memory still work after a failed load. The refusal comes at save, so that a nearly
  // empty configuration cannot overwrite content the user might still repair.
  file.config().configs.emplace("new", config_of("example.com"));
  ASSERT_TRUE(file.config().set_current_config(ConfigName::from("new")));
  auto saved = file.save();
  ASSERT_FALSE(saved);
  // The save hands back the load's own message, so the user learns what is wrong with the file
  // rather than just that it was not saved.
  EXPECT_EQ(saved.error().text(), file.load_error()->text());
  EXPECT_EQ(saved.error().text(), "EOF while parsing a value at line 1 column 64");
  EXPECT_EQ(read(path), broken);

  // A missing file is no reason to refuse: the first save creates it.
  ConfigFile fresh = ConfigFile::load(dir_ / "fresh.json");
  // The error is recorded here as well; what differs is that a missing file does not block the
  // save below.
  EXPECT_EQ(fresh.load_error()->text(), "No such file or directory");
  fresh.config() = AllConfig::from(config_of("example.com"));
  ASSERT_TRUE(fresh.save());
  EXPECT_EQ(ConfigFile::load(dir_ / "fresh.json").config(), AllConfig::from(config_of("example.com")));

  // Nor is a link that leads nowhere yet: the save creates its target and keeps the link.
  fs::create_symlink(dir_ / "linked.json", dir_ / "link.json");
  ConfigFile linked = ConfigFile::load(dir_ / "link.json");
  linked.config() = AllConfig::from(config_of("example.com"));
  ASSERT_TRUE(linked.save());
  // Had the save put its new file at the link's own name, the link would have been replaced by a
  // regular file.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
  EXPECT_EQ(AllConfig::try_from(dir_ / "linked.json"), AllConfig::from(config_of("example.com")));

  // A file that loads is saved over.
  ConfigFile loaded = ConfigFile::load(dir_ / "fresh.json");
  EXPECT_FALSE(loaded.load_error());
  ASSERT_TRUE(loaded.config().set_files_segment_size(524288000));
  ASSERT_TRUE(loaded.save());
  EXPECT_EQ(AllConfig::try_from(dir_ / "fresh.json")->files_segment_size, 524288000u);
}

TEST(AllConfigLookups, FindSelectAndSetTheSegmentSize) {
  AllConfig all{.current_config_name = ConfigName::from("prod"),
                .configs = {{"prod", config_of("prod.example.com")}, {"dev", config_of("dev.example.com")}}};
  // Addresses are compared, not values: the lookups must give the entry inside the map and not a
  // copy, so that changes made through them reach `all`.
  EXPECT_EQ(&all.get_current_config()->get(), &all.configs.at("prod"));
  EXPECT_EQ(all.get_config(ConfigName::from("dev")), &all.configs.at("dev"));
  // Names are matched with case, and get_config answers an unknown name with a null pointer where
  // the current-config calls give an error.
  EXPECT_EQ(all.get_config(ConfigName::from("Dev")), nullptr);

  EXPECT_EQ(&all.set_current_config(ConfigName::from("prod"))->get(), &all.configs.at("prod"));
  EXPECT_EQ(&all.set_current_config(ConfigName::from("dev"))->get(), &all.configs.at("dev"));
  EXPECT_EQ(all.current_config_name, ConfigName::from("dev"));
  // A failed selection must leave the previous choice in place, which the check of `dev` below
  // confirms.
  auto missing = all.set_current_config(ConfigName::from("DEV"));
  EXPECT_EQ(missing.error().text(), "Unable to find any config with name: DEV");
  EXPECT_EQ(all.current_config_name, ConfigName::from("dev"));

  // The field can be written directly, past the check in set_current_config, so get_current_config
  // has to deal with a name that matches nothing.
  all.current_config_name = ConfigName::from("gone");
  EXPECT_EQ(all.get_current_config().error().debug(), R"(ConfigNameNotFound(ConfigName("gone")))");

  struct Case {
    std::uint64_t size;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {104857599, "passed files segment size can't be below 104857600 but was 104857599"},
      {104857600, ""},
      {524288000, ""},
      {524288001, "passed files segment size can't be above 524288000 but was 524288001"},
      {0, "passed files segment size can't be below 104857600 but was 0"},
  };
  for (const auto& c : cases) {
    // Starts every case from 300 MiB, a valid size that no case sets, so a refused size that was
    // stored anyway would be noticed.
    all.files_segment_size = 314572800;
    auto set = all.set_files_segment_size(c.size);
    EXPECT_EQ(set ? "" : set.error().text(), c.error) << c.size;
    EXPECT_EQ(all.files_segment_size, set ? c.size : 314572800u) << c.size;
  }
  // The debug form gives the bound that was broken first and the size that was passed second.
  EXPECT_EQ(all.set_files_segment_size(1).error().debug(), "ConfigTooSmallFileSegmentSize(104857600, 1)");
  EXPECT_EQ(all.set_files_segment_size(600000000).error().debug(),
            "ConfigTooHighFileSegmentSize(524288000, 600000000)");
}

TEST(ConfigForms, JsonYamlAndTable) {
  // With the optional addresses unset, the compact JSON has no keys for them at all, not even
  // null.
  Config config = config_of("example.com");
  EXPECT_EQ(zembu_grpc::json::to_json(config).value(),
            R"({"cli_url":"https://cli.example.com","api_http_url":"https://api.example.com/",)"
            R"("api_ws_url":"wss://ws.example.com/","shared_registry":"registry.example.com",)"
            R"("oauth2":{"client_id":"cli","client_secret":"s3cret","scope":"openid",)"
            R"("auth_url":"https://auth.example.com/auth","token_url":"https://auth.example.com/token",)"
            R"("redirect_url":"http://127.0.0.1:8080/callback","redirect_port":8080}})");
  // Set so that it shows up in the YAML but, further down, still not among the table's columns.
  // The emptied oauth2 record then shows how YAML writes empty text, as `''`, and a zero port.
  config.admin_api_grpc_url = url("https://admin.example.com");
  config.oauth2 = ConfigOAuth2{};
  EXPECT_EQ(zembu_grpc::yaml::to_yaml(config).value(),
            "cli_url: https://cli.example.com\n"
            "api_http_url: https://api.example.com/\n"
            "admin_api_grpc_url: https://admin.example.com/\n"
            "api_ws_url: wss://ws.example.com/\n"
            "shared_registry: registry.example.com\n"
            "oauth2:\n"
            "  client_id: ''\n"
            "  client_secret: ''\n"
            "  scope: ''\n"
            "  auth_url: ''\n"
            "  token_url: ''\n"
            "  redirect_url: ''\n"
            "  redirect_port: 0\n");
  EXPECT_EQ(zembu_grpc::json::to_json(ConfigName::from("a\"b")).value(), R"("a\"b")");

  using descriptor::Describe;
  // The table offers five of the fields: the admin addresses and the whole oauth2 record, with its
  // client secret, are not among them.
  EXPECT_EQ(Describe<Config>::headers(), (std::vector<std::string>{"cli_url", "api_http_url", "grpc_url",
                                                                   "api_ws_url", "shared_registry"}));
  EXPECT_EQ(Describe<Config>::default_headers(), Describe<Config>::headers());
  struct Cell {
    const char* key;
    std::optional<std::string> heading;
    std::string cell;
  };
  // No heading means the type gives none of its own for that key. `admin_api_grpc_url` is set at
  // this point and is still not found, because cells follow the column list and not the record;
  // `grpc_url` is a column without a value and gives `~`.
  const Cell cells[] = {
      {"cli_url", std::nullopt, "https://cli.example.com"},
      {"api_http_url", "URL", "https://api.example.com/"},
      {"api_http_url.anything", "URL", "https://api.example.com/"},
      {"grpc_url", "gRPC Address", "~"},
      {"api_ws_url", std::nullopt, "wss://ws.example.com/"},
      {"shared_registry", std::nullopt, "registry.example.com"},
      {"admin_api_grpc_url", std::nullopt, "field not found"},
      {"oauth2", std::nullopt, "field not found"},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(Describe<Config>::header_name(c.key), c.heading) << c.key;
    EXPECT_EQ(Describe<Config>::to_field(config, c.key), c.cell) << c.key;
  }
  // A configuration name is a single value, so the key makes no difference.
  EXPECT_EQ(Describe<ConfigName>::to_field(ConfigName::from("prod"), "any"), "prod");

  descriptor::StringWriter out;
  // The description covers the same five fields as the table, so the admin address set above is
  // absent here too. Values line up after "Shared Registry:", the longest label.
  ASSERT_TRUE(descriptor::describe(config, out, descriptor::Context{}));
  EXPECT_EQ(out.text(),
            "\nCli Url:         https://cli.example.com"
            "\nApi Http Url:    https://api.example.com/"
            "\nGrpc Url:        ~"
            "\nApi Ws Url:      wss://ws.example.com/"
            "\nShared Registry: registry.example.com");
}

}  // namespace
}  // namespace zembu_common::config
