// What a transfer says of a name that is not UTF-8 text, as a user sees it: the built program
// against the object store, on a real terminal (tmux) and piped. Each byte that is no part of a
// character shows as \xNN on its own, so the escape sequences after it show escaped too, and the
// whole note reaches the user in both directions; a store's name in a failure line, in a --json
// record and in the names a deletion echoes shows so as well.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store_cli.hpp"
#include "store_proxy.hpp"
#include "tmux.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using zembu::testing::tmux::Session;

/// What the names below hold that no line may show raw: the escape byte and the stray lead byte.
constexpr std::string_view kRaw = "\x1b\xF0";

class NameNote : public StoreCliTest {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    store_ = swift();
    hand_out(store_);
    bucket_ = fresh_bucket();
  }

  /// The program on a terminal, run from work(), until it has ended: what the pane showed, its
  /// wrapped lines joined.
  std::string on_screen(const std::vector<std::string>& args) const {
    std::vector<std::string> program = {"/bin/sh", "-c", R"(cd "$0" && exec "$@")", work().string()};
    const std::vector<std::string> zembu = on_terminal(args);
    program.insert(program.end(), zembu.begin(), zembu.end());
    Session session(program);
    session.wait_for("exit=");
    return session.tmux({"capture-pane", "-p", "-J", "-S", "-"});
  }

  Store store_;
};

TEST_F(NameNote, ANameThatIsNotUtf8ShowsEscapedByteByByteInItsWholeNote) {
  struct Case {
    std::string kind, name, shown;
  };
  const Case cases[] = {
      {"a lead byte before a colour and a screen clear", "f\xF0\x1b[31mXY\x1b[2J.txt",
       R"(f\xF0\u{1b}[31mXY\u{1b}[2J.txt)"},
      {"a lead byte before a window title", "j\xF0\x1b]0;title\x07X.txt", R"(j\xF0\u{1b}]0;title\u{7}X.txt)"},
  };
  const std::string note =
      "\" could not be read (its name is not UTF-8 text): --delete deletes nothing at or below it";
  struct Direction {
    std::vector<std::string> args;
    std::string folder;  // where the walk meets the name
    int code;
  };
  const Direction directions[] = {
      // The file itself fails: no object name can be made of its name.
      {{"data", "upload", store_.alias, bucket_, "u", "--delete"}, "u/", 1},
      // The download's deletions walk the output folder.
      {{"data", "download", store_.alias, bucket_, "--output", "out/", "--delete"}, "out/u/", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    fs::remove_all(work());
    write_file(work() / "u" / "a.txt", "a");
    write_file(work() / "u" / c.name, "mine");
    write_file(work() / "out" / "u" / c.name, "mine");
    for (const Direction& d : directions) {
      SCOPED_TRACE(d.args[1]);
      const std::string line = "\"" + d.folder + c.shown + note + "\n";
      const Output piped = zembu_in(work(), d.args);
      EXPECT_EQ(piped.code, d.code) << piped.out << piped.err;
      EXPECT_THAT(piped.err, HasSubstr(line));
      EXPECT_EQ(piped.err.find_first_of(kRaw), std::string::npos) << piped.err;
      EXPECT_THAT(on_screen(d.args), HasSubstr(line));
    }
  }
}

// The S3 side lists an object whose name is not UTF-8 (its listing URL-encodes names), which the
// store then refuses to give: the failure names the file it was to land in, its byte \xFF. Where
// the store deletes it, the deletion echoes its name so.
class RemoteNameNote : public BehindAProxy {
 protected:
  void SetUp() override {
    BehindAProxy::SetUp();
    ASSERT_NO_FATAL_FAILURE(front(s3()));
  }

  /// The rule by which the listings of `bucket` give "a/bad<0xFF>.txt" beside "a/ok.txt".
  json listing_a_name_that_is_not_utf8(const std::string& bucket) const {
    return {{"method", "GET"},
            {"path", path_of(bucket)},
            {"action", "answer"},
            {"headers", {{"Content-Type", "application/xml"}}},
            {"body", fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListBucketResult><Name>{}</Name>"
                                 "<EncodingType>url</EncodingType><IsTruncated>false</IsTruncated>"
                                 "<Contents><Key>a/bad%FF.txt</Key><Size>2</Size></Contents>"
                                 "<Contents><Key>a/ok.txt</Key><Size>2</Size></Contents></ListBucketResult>",
                                 bucket)}};
  }
};

TEST_F(RemoteNameNote, AFailedDownloadOfANameThatIsNotUtf8NamesItEscaped) {
  const std::string bucket = fresh_bucket();
  put(bucket, "a/ok.txt", "ok");
  faults(json::array({listing_a_name_that_is_not_utf8(bucket)}));
  const std::vector<std::string> download = {"bucket",   "object", "download", bucket + "@" + store_.alias,
                                             "--output", "o/"};
  const Output piped = zembu_in(work(), download);
  EXPECT_EQ(piped.code, 1) << piped.out << piped.err;
  EXPECT_THAT(piped.err, HasSubstr("\no/a/bad\\xFF.txt: "));
  EXPECT_EQ(piped.err.find('\xff'), std::string::npos) << piped.err;

  std::vector<std::string> json = download;
  json.push_back("--json");
  const Output records = zembu_in(work(), json);
  EXPECT_EQ(records.code, 1) << records.out << records.err;
  // The last record, the whole run's.
  const std::string last = records.out.substr(records.out.rfind('\n', records.out.size() - 2) + 1);
  EXPECT_THAT(nlohmann::json::parse(last)["errors"][0].get<std::string>(),
              ::testing::StartsWith("o/a/bad\\xFF.txt: "));
  EXPECT_EQ(records.out.find('\xff'), std::string::npos) << records.out;
}

TEST_F(RemoteNameNote, ADeletionNamesANameThatIsNotUtf8Escaped) {
  const std::string bucket = fresh_bucket();
  put(bucket, "a/ok.txt", "ok");
  faults(json::array({listing_a_name_that_is_not_utf8(bucket),
                      {{"method", "DELETE"},
                       {"path", path_of(bucket, "a/bad%FF.txt")},
                       {"action", "status"},
                       {"status", 204}}}));
  const Output deleted = zembu_in(
      work(), {"bucket", "object", "delete", bucket + "@" + store_.alias, "--prefix", "a/", "-w", "1", "-y"});
  EXPECT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "a/bad\\xFF.txt\na/ok.txt\n\nDeleted 2\n");
}

}  // namespace
}  // namespace zembu::e2e
