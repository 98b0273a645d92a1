#include <gtest/gtest.h>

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
    EXPECT_EQ(base.text(), Url::parse(c.base)->text());
  }
}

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

TEST(UrlFormat, IsTheTextWithWidthHonoured) {
  const Url url = Url::parse("https://h/a").value();
  EXPECT_EQ(fmt::format("{}", url), "https://h/a");
  EXPECT_EQ(fmt::format("[{:>13}]", url), "[  https://h/a]");
}

TEST(UserAgent, NamesProgramVersionAndSystem) {
  const UserAgent agent("zembu", "3.34.0");
  EXPECT_EQ(agent.text(), "zembu/3.34.0 (linux)");
  // Width and alignment are ignored: the header value is written whole.
  EXPECT_EQ(fmt::format("[{:>30}]", agent), "[zembu/3.34.0 (linux)]");
}

}  // namespace
}  // namespace zembu_common::utils::http
