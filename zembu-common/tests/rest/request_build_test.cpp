/*
 * Builds requests through DezClient without sending any, and checks the result or the error text.
 * Each test gets its client from client_on, then calls build_request, which appends path segments
 * to the client's base URL, or build_request_with_full_url, which takes a whole URL and a flag for
 * authentication. The returned wrapper exposes headers, URL, body and request id, and a refusal
 * comes back as an Error whose text is compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu_common::ai::dez {
namespace {

using error::Error;
using ::testing::HasSubstr;
using utils::http::Url;
using utils::http::UserAgent;

// Both parse results are dereferenced unchecked, so base must be a valid URL; a test of a bad URL
// has to pass it to the build call instead. The token is set after make, and nullopt leaves the
// client without one, which the "not authenticated" cases depend on.
DezClient client_on(std::string_view base, std::optional<std::string> token,
                    std::optional<std::string> project) {
  auto url = Url::parse(base);
  auto ws = Url::parse("wss://api.example.test/ws");
  DezClient client = DezClient::make(*url, *ws, std::nullopt, UserAgent("zembu", "1.2.3"), std::move(project),
                                     std::nullopt, std::nullopt);
  if (token) client.access_token = utils::secret::Secret::from(std::move(*token));
  return client;
}

/// "name: value" of each header, "(sensitive)" after those marked so.
std::vector<std::string> header_lines(const api::RequestWrapper& wrapper) {
  std::vector<std::string> lines;
  for (const auto& header : wrapper.request.headers) {
    // The id differs on every request, so a fixed placeholder stands in for it and whole lists can
    // be compared. The suffix makes a lost or misplaced sensitive mark fail the same comparison.
    lines.push_back(header.name + ": " + (header.name == "X-Request-Id" ? "<id>" : header.value) +
                    (header.sensitive ? " (sensitive)" : ""));
  }
  return lines;
}

TEST(RequestBuild, PutsTheHeadersInTheirFixedOrder) {
  struct Case {
    std::string name;
    std::optional<std::string> token, project, body;
    // full_url picks the builder. authenticated is read only on that path, since build_request
    // takes no such flag, and body only on the other.
    bool full_url, authenticated;
    std::vector<std::string> headers;
  };
  // client_on supplies just "zembu" and "1.2.3"; the "(linux)" part is added by the library, so
  // these expectations are tied to that platform.
  const std::vector<std::string> base = {"X-Request-Id: <id>", "User-Agent: zembu/1.2.3 (linux)"};
  // Appends to a copy of base, keeping the order given: the vectors are compared element by
  // element, so a swapped pair of headers fails.
  auto with = [&](std::vector<std::string> more) {
    auto all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {"everything", "tok", "p1", R"({"a":1})", false, true,
       with({"Authorization: Bearer tok (sensitive)", "X-Project-Id: p1", "Content-Type: application/json"})},
      {"no project, no body", "tok", std::nullopt, std::nullopt, false, true,
       with({"Authorization: Bearer tok (sensitive)"})},
      {"full URL", "tok", "p1", std::nullopt, true, true,
       with({"Authorization: Bearer tok (sensitive)", "X-Project-Id: p1"})},
      {"unauthenticated keeps the project", "tok", "p1", std::nullopt, true, false,
       with({"X-Project-Id: p1"})},
      {"unauthenticated needs no token", std::nullopt, std::nullopt, std::nullopt, true, false, base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DezClient client = client_on("https://api.example.test/v1", c.token, c.project);
    const std::string_view segments[] = {"jobs"};
    auto built = c.full_url ? client.build_request_with_full_url("GET", "https://api.example.test/v1/jobs",
                                                                 {}, c.authenticated)
                            : client.build_request("POST", segments, {}, c.body);
    ASSERT_TRUE(built) << built.error().text();
    EXPECT_EQ(header_lines(*built), c.headers);
    EXPECT_EQ(built->request.body, c.full_url ? std::nullopt : c.body);
    // header_lines hid the id, so its value is checked here: the first header must carry the same
    // id that the wrapper reports.
    EXPECT_EQ(built->request.headers[0].value, built->request_id.text());
  }
}

TEST(RequestBuild, GivesEveryRequestAFreshVersion4Id) {
  const DezClient client = client_on("https://api.example.test/v1", "tok", std::nullopt);
  // The third group starts with 4, the version, and the fourth with 8, 9, a or b, the variant
  // bits. regex_match needs the whole string to fit, so upper-case digits or extra characters
  // fail.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    auto built = client.build_request_with_full_url("GET", "https://api.example.test/v1", {}, true);
    ASSERT_TRUE(built);
    const std::string id = built->request_id.text();
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
    ids.insert(id);
  }
  // The set drops duplicates, so a single repeated id would leave 19.
  EXPECT_EQ(ids.size(), 20u);
}

TEST(RequestBuild, EncodesPathSegmentsAndQueryPairs) {
  struct Case {
    std::string name;
    std::vector<std::string_view> segments;
    std::vector<QueryPair> query;
    std::string url;
  };
  // Query text is form encoded: a space becomes +, & becomes %26, é becomes its two UTF-8 bytes
  // %C3%A9, and ~ becomes %7E, while * - . _ stay. In a path, "a/b" must become a%2Fb, or it would
  // read as two segments.
  const Case cases[] = {
      {"no query, no question mark", {"data"}, {}, "https://api.example.test/v1/data"},
      {"one pair",
       {"data"},
       {{"skipDataStoreConnectionCheck", "true"}},
       "https://api.example.test/v1/data?skipDataStoreConnectionCheck=true"},
      {"form encoding",
       {"jobs"},
       {{"name filter", "a b&c=d/é*-._~"}, {"page", "2"}},
       "https://api.example.test/v1/jobs?name+filter=a+b%26c%3Dd%2F%C3%A9*-._%7E&page=2"},
      {"a slash stays inside its segment",
       {"data", "a/b", "datasync"},
       {},
       "https://api.example.test/v1/data/a%2Fb/datasync"},
  };
  const DezClient client = client_on("https://api.example.test/v1", "tok", std::nullopt);
  for (const Case& c : cases) {
    auto built = client.build_request("GET", c.segments, c.query, std::nullopt);
    ASSERT_TRUE(built) << c.name;
    EXPECT_EQ(built->request.url, c.url) << c.name;
  }
  // Pairs come after a query the caller's URL already has.
  const QueryPair more[] = {{"b", "2"}};
  auto built = client.build_request_with_full_url("GET", "https://api.example.test/v1/jobs?a=1", more, true);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->request.url, "https://api.example.test/v1/jobs?a=1&b=2");
}

TEST(RequestBuild, RefusesPathSegmentsThatWouldNameAnotherResource) {
  const DezClient client = client_on("https://api.example.test/v1", "tok", std::nullopt);
  // Left in place, ".." would turn /v1/jobs/../label into /v1/label once the dot segments are
  // resolved, and an empty id would give /v1/jobs//label.
  for (const std::string_view id : {"", ".", ".."}) {
    const std::string_view segments[] = {"jobs", id, "label"};
    auto built = client.build_request("PUT", segments, {}, "{}");
    ASSERT_FALSE(built) << "segment \"" << id << "\"";
    ASSERT_TRUE(std::holds_alternative<Error::Simple>(built.error().kind));
    EXPECT_THAT(built.error().text(), HasSubstr("Invalid path segment"));
  }
}

TEST(RequestBuild, ReportsWhatCannotBeBuilt) {
  struct Case {
    std::string name;
    std::optional<std::string> token, project;
    std::string url;
    bool authenticated;
    std::string error;
  };
  // Texts are compared in full. The header errors name the header and the kind of character but
  // not the value, so a token does not end up in a message. The last row has two faults, a missing
  // token and a bad URL, and expects only the first to be reported.
  const Case cases[] = {
      {"no token", std::nullopt, "p", "https://api.example.test/v1/jobs", true, "not authenticated"},
      {"line feed in the token", "tok\nen", std::nullopt, "https://api.example.test/v1/jobs", true,
       "request error: invalid HTTP header value for \"Authorization\": it holds a line break"},
      {"control character in the project", "tok", "p\x01", "https://api.example.test/v1/jobs", true,
       "request error: invalid HTTP header value for \"X-Project-Id\": it holds a control character"},
      {"URL the parser refuses", "tok", std::nullopt, "https://exa mple.test/v1", true,
       "request error: invalid URL \"https://exa mple.test/v1\": invalid domain character"},
      {"no token outranks a bad URL", std::nullopt, std::nullopt, "not a url", true, "not authenticated"},
  };
  for (const Case& c : cases) {
    const DezClient client = client_on("https://api.example.test/v1", c.token, c.project);
    auto built = client.build_request_with_full_url("GET", c.url, {}, c.authenticated);
    // Must stop the test here, because error() may not be called on a result that holds a request.
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error().text(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zembu_common::ai::dez
