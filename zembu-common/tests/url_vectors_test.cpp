// The URL parser against the web-platform-tests vectors in data/url (see the LICENSE there).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <zembu_common/utils/url/parser.hpp>

namespace zembu_common::utils::url {
namespace {

using nlohmann::json;

json load(const std::string& name) {
  std::ifstream in(std::string(ZEMBU_COMMON_TEST_DATA) + "/url/" + name);
  return json::parse(in);
}

std::string ascii_lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; });
  return text;
}

bool has_punycode_label(const std::string& text) {
  return ascii_lower(text).find("xn--") != std::string::npos;
}

/// The scheme an input starts with, as the parser sees it (leading controls and spaces dropped,
/// tabs and newlines ignored), lower-cased; empty when it has none.
std::string leading_scheme(std::string_view input) {
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r' && (!text.empty() || static_cast<unsigned char>(c) > 0x20))
      text += c;
  static const std::regex scheme("^([A-Za-z][A-Za-z0-9+.-]*):");
  std::smatch match;
  if (!std::regex_search(text, match, scheme)) return "";
  return ascii_lower(match[1]);
}

bool is_special(const std::string& scheme) {
  return special_scheme(scheme).has_value();
}

/// Whether a vector is outside what this parser does:
/// - A relative reference resolved against a base: the client only parses absolute URLs. A vector
///   with a base still applies when its input starts with a scheme that leaves the base unused (a
///   non-special scheme, or a special one other than the base's).
/// - A host that needs international domain name processing, which the client never meets: hosts
///   are taken in ASCII, non-ASCII ones refused, and "xn--" labels kept as written without decoding
///   and checking them. So vectors whose input holds "xn--", or whose expected host came out of that
///   processing ("xn--" in it), or that expect a non-ASCII host mapped to ASCII (the parser refuses
///   it as an international name) do not apply. Failures expected for non-ASCII hosts still run.
bool outside_scope(const json& vector, const std::expected<UrlRecord, ParseReason>& parsed) {
  const std::string input = vector["input"];
  if (!vector["base"].is_null()) {
    const std::string scheme = leading_scheme(input);
    if (scheme.empty() || (is_special(scheme) && scheme == leading_scheme(vector["base"].get<std::string>())))
      return true;
  }
  if (has_punycode_label(input)) return true;
  if (vector.contains("failure")) return false;
  return has_punycode_label(vector["hostname"]) ||
         (!parsed && parsed.error() == ParseReason::InvalidInternationalDomainName);
}

/// The components the vectors give, from a parsed URL, in the vectors' forms.
json components(const UrlRecord& url) {
  const std::string port = url.port() ? std::to_string(*url.port()) : "";
  const std::string hostname(url.host().value_or(""));
  const auto prefixed = [](char mark, std::optional<std::string_view> part) {
    return part && !part->empty() ? mark + std::string(*part) : std::string();
  };
  return {
      {"href", url.text()},
      {"protocol", std::string(url.scheme()) + ":"},
      {"username", url.username()},
      {"password", url.password()},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.path()},
      {"search", prefixed('?', url.query())},
      {"hash", prefixed('#', url.fragment())},
  };
}

TEST(UrlVectors, ParseAsTheStandardSays) {
  int run = 0;
  for (const json& vector : load("urltestdata.json")) {
    if (!vector.is_object()) continue;  // a comment
    const std::string input = vector["input"];
    const auto parsed = parse(input);
    if (outside_scope(vector, parsed)) continue;
    ++run;
    if (vector.contains("failure")) {
      EXPECT_FALSE(parsed) << input << " parsed as " << parsed->text();
      continue;
    }
    if (!parsed) {
      ADD_FAILURE() << input << " refused: " << reason_text(parsed.error());
      continue;
    }
    const json got = components(*parsed);
    for (const auto& [key, value] : got.items()) EXPECT_EQ(value, vector[key]) << key << " of " << input;
  }
  // The scope rules must leave the bulk of the absolute URLs in.
  EXPECT_GT(run, 550);
}

TEST(UrlVectors, QueryAndFragmentEncodeUtf8) {
  for (const json& vector : load("percent-encoding.json")) {
    if (!vector.is_object()) continue;
    const std::string input = vector["input"], expected = vector["output"]["utf-8"];
    auto url = parse(fmt::format("https://doesnotmatter.invalid/?{}#{}", input, input));
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->query(), expected) << input;
    EXPECT_EQ(url->fragment(), expected) << input;
  }
}

}  // namespace
}  // namespace zembu_common::utils::url
