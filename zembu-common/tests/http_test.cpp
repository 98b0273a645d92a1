/*
 * Checks the URL type and the rules for what a request header may carry. The URL cases parse a
 * text, compare the normalised form or the exact error, and then append path segments to see that
 * the result is encoded and the base left alone. The header cases ask whether a name and value can
 * travel over plain HTTP or over gRPC, whose rules are narrower, and the gRPC answers are compared
 * with the checks of the gRPC library itself. Tokens have to satisfy both roads, since the same
 * one may be sent on either.
 */
#include <grpc/grpc.h>
#include <grpc/slice.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>
#include <zembu_common/utils/http.hpp>

namespace zembu_common::utils::http {
namespace {

/// The URL's text, or the error's.
std::string outcome(std::string_view input) {
  auto url = Url::parse(input);
  return url ? std::string(url->text()) : url.error().text();
}

TEST(UrlParse, NormalisesOrNamesTheReason) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"HTTPS://API.Example.COM", "https://api.example.com/"},
      {"https://api.example.com:443/v1", "https://api.example.com/v1"},
      {"http://127.1:8080", "http://127.0.0.1:8080/"},
      {"https://[0:0::1]/", "https://[::1]/"},
      {"foo:/a/b", "foo:/a/b"},
      {"example.com", "url example.com cannot be parsed relative URL without a base"},
      {"http://", "url http:// cannot be parsed empty host"},
      {"http://h:65536/", "url http://h:65536/ cannot be parsed invalid port number"},
      {"http://h:8o/", "url http://h:8o/ cannot be parsed invalid port number"},
      {"http://1.2.3.256/", "url http://1.2.3.256/ cannot be parsed invalid IPv4 address"},
      {"http://[::1/", "url http://[::1/ cannot be parsed invalid IPv6 address"},
      {"http://a<b/", "url http://a<b/ cannot be parsed invalid domain character"},
      {"http://b\u00fccher.de/",
       "url http://b\u00fccher.de/ cannot be parsed invalid international domain name"},
      {"urn:abc", "url urn:abc cannot be a base"},
      {"data:,x", "url data:,x cannot be a base"},
      {"mailto:a@b.c", "url mailto:a@b.c cannot be a base"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

TEST(UrlError, DebugFormsQuoteTheirTexts) {
  EXPECT_EQ(Url::parse("a\"b").error().debug(), R"(ParseError("a\"b", RelativeUrlWithoutBase))");
  EXPECT_EQ(Url::parse("urn:abc").error().debug(), R"(CannotBeABase(Url("urn:abc")))");
  EXPECT_EQ(Url::parse("https://h").value().debug(), R"(Url("https://h/"))");
}

// Each text becomes one segment, so a slash within it is encoded as %2F. A base path that already
// ends in a slash gains another, giving /api//job, except for the bare root. The segments "." and
// ".." are skipped and do not climb, and a query or fragment stays behind the new path.
TEST(UrlWithSegment, AppendsEachTextAsOneSegment) {
  struct Case {
    std::string_view base;
    std::vector<std::string_view> segments;
    std::string_view expected;
  };
  const Case cases[] = {
      {"https://h", {"job", "42", "kill"}, "https://h/job/42/kill"},
      {"https://h/api", {"job", "42", "kill"}, "https://h/api/job/42/kill"},
      {"https://h/api/", {"job"}, "https://h/api//job"},
      {"https://h/api", {"a/b c"}, "https://h/api/a%2Fb%20c"},
      {"https://h/api", {".", "..", "x"}, "https://h/api/x"},
      {"https://h/api", {""}, "https://h/api/"},
      {"https://h/", {"", "x"}, "https://h/x"},
      {"https://h/api?x=1#top", {"job", "1"}, "https://h/api/job/1?x=1#top"},
      // Texts are never taken as encoded; "^" passes as it is; "\" is a separator in special URLs.
      {"https://h", {"100%", "a^b", "a\\b", "\u00e9?#"}, "https://h/100%25/a^b/a%5Cb/%C3%A9%3F%23"},
      {"foo://h/p", {"a\\b"}, "foo://h/p/a\\b"},
  };
  for (const auto& c : cases) {
    const Url base = Url::parse(c.base).value();
    EXPECT_EQ(base.with_segment(c.segments).text(), c.expected) << c.base;
    // Parsing the base again gives the text it must still have: with_segment returns a new URL and
    // leaves its own untouched.
    EXPECT_EQ(base.text(), Url::parse(c.base)->text());
  }
}

// The query and fragment stand after the path, so they move when it grows. Each accessor must
// still find its own part of the longer text.
TEST(UrlWithSegment, KeepsTheComponentsInPlace) {
  const Url url = Url::parse("https://u:p@h:8443/api?x=1#top").value().with_segment({"job"});
  EXPECT_EQ(url.path(), "/api/job");
  EXPECT_EQ(url.query(), "x=1");
  EXPECT_EQ(url.fragment(), "top");
  EXPECT_EQ(url.host(), "h");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.username(), "u");
  EXPECT_EQ(url.password(), "p");
}

// The text has 11 characters, so a width of 13 aligned to the right puts two spaces in front.
TEST(UrlFormat, IsTheTextWithWidthHonoured) {
  const Url url = Url::parse("https://h/a").value();
  EXPECT_EQ(fmt::format("{}", url), "https://h/a");
  EXPECT_EQ(fmt::format("[{:>13}]", url), "[  https://h/a]");
}

TEST(HeaderProblem, NamesTheHeaderAndWhatItsRoadCannotCarry) {
  using enum HeaderRoad;
  struct Case {
    std::string name, value;
    HeaderRoad road;
    std::optional<std::string> problem;
  };
  // An HTTP value may hold tabs and bytes above 0x7F, while gRPC refuses both and also refuses
  // upper case in names. The value with a NUL is built with an explicit length, as a plain literal
  // would end at the NUL and leave just "a".
  const Case cases[] = {
      {"Authorization", "Bearer a.b-c_d~e+f/g=", http, std::nullopt},
      {"X-Tab", "a\tb c", http, std::nullopt},
      {"X-Utf8", "caf\xC3\xA9 \x80\xFF", http, std::nullopt},
      {"X-Empty", "", http, std::nullopt},
      {"Authorization", "Bearer tok\r\nX-Evil: 1", http,
       "invalid HTTP header value for \"Authorization\": it holds a line break"},
      {"X-Nul", std::string("a\0b", 3), http,
       "invalid HTTP header value for \"X-Nul\": it holds a control character"},
      {"X-Del", "a\x7F", http, "invalid HTTP header value for \"X-Del\": it holds a control character"},
      {"Bad Name", "v", http, "invalid HTTP header name \"Bad Name\""},
      {"", "v", http, "invalid HTTP header name \"\""},
      {"authorization", "Bearer a b~!", grpc, std::nullopt},
      {"x-project-id", "", grpc, std::nullopt},
      {"authorization", "Bearer Cq\tPw", grpc,
       "invalid gRPC metadata value for \"authorization\": it holds a tab"},
      {"authorization", "Bearer caf\xC3\xA9", grpc,
       "invalid gRPC metadata value for \"authorization\": it holds a character outside ASCII"},
      {"x-project-id", "p\n", grpc,
       "invalid gRPC metadata value for \"x-project-id\": it holds a line break"},
      {"x-project-id", "p\x7F", grpc,
       "invalid gRPC metadata value for \"x-project-id\": it holds a control character"},
      {"Authorization", "v", grpc, "invalid gRPC metadata name \"Authorization\""},
  };
  // PrintToString escapes control bytes, so a failing row stays readable.
  for (const Case& c : cases)
    EXPECT_EQ(header_problem(c.name, c.value, c.road), c.problem) << ::testing::PrintToString(c.value);
}

TEST(HeaderProblem, TheGrpcRoadTakesExactlyWhatItsTransportTakes) {
  // The transport's own checks, byte by byte: what it refuses stops the process when sent.
  const auto legal = [](int (*check)(grpc_slice), const std::string& text) {
    // The slice holds its own copy of the bytes and one reference, which must be released after
    // the check has read it.
    const grpc_slice slice = grpc_slice_from_copied_buffer(text.data(), text.size());
    const bool ok = check(slice) != 0;
    grpc_slice_unref(slice);
    return ok;
  };
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(!uncarried(one, HeaderRoad::grpc), legal(grpc_header_nonbin_value_is_legal, one)) << byte;
    // An empty value is legal on this road, so a problem reported here can come from the name
    // alone.
    EXPECT_EQ(!header_problem(one, "", HeaderRoad::grpc), legal(grpc_header_key_is_legal, one)) << byte;
  }
}

// The narrower gRPC rules decide, so a tab or a non-ASCII byte is refused although a plain HTTP
// value could hold it. Spaces pass on both roads.
TEST(TokenProblem, RefusesATokenThatSomeRoadCannotCarry) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"eyJhbGciOiJub25lIn0.e30.sig-_~+/=", std::nullopt},
      {"two words", std::nullopt},
      {"Cq\tPw", "it holds a tab, which no request header can carry"},
      {"Cq\xC3\xA9Pw", "it holds a character outside ASCII, which no request header can carry"},
      {"Cq\r", "it holds a line break, which no request header can carry"},
      {"Cq\x7F", "it holds a control character, which no request header can carry"},
  };
  for (const auto& [token, problem] : cases) EXPECT_EQ(token_problem(token), problem) << token;
}

TEST(UserAgent, NamesProgramVersionAndSystem) {
  const UserAgent agent("zembu", "3.34.0");
  EXPECT_EQ(agent.text(), "zembu/3.34.0 (linux)");
  // Width and alignment are ignored: the header value is written whole.
  EXPECT_EQ(fmt::format("[{:>30}]", agent), "[zembu/3.34.0 (linux)]");
}

}  // namespace
}  // namespace zembu_common::utils::http
