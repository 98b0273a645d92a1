// The two builders of REST requests to the platform: every request carries its id, the user
// agent, the bearer token when it needs one, and the project it is scoped to.
#include <fmt/format.h>

#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/request_draft.hpp>
#include <zembu_common/utils/url/parser.hpp>
#include <zembu_common/utils/util.hpp>

namespace zembu_common::ai::dez {

using error::Error;
using utils::http::Url;

namespace {

using detail::Draft;

/// The request of both builders once the URL text is known.
std::expected<api::RequestWrapper, Error> build(const DezClient& client, std::string_view method,
                                                std::string_view url, std::span<const QueryPair> query,
                                                bool authenticated, std::optional<std::string> body_json) {
  Draft draft;
  draft.wrapper.request_id = api::RequestId::new_v4();
  const std::string user_agent = client.user_agent.text();
  draft.wrapper.request.method = std::string(method);
  // The method goes through the header-name check with an empty value, since HTTP builds methods
  // and header names from the same token characters. A problem is noted in the draft and building
  // goes on; it comes out through `finish` at the end.
  if (auto problem = utils::http_client::header_problem(method, "")) {
    draft.fail(fmt::format("invalid HTTP method \"{}\"", method));
  }
  auto parsed = utils::url::parse(url);
  if (!parsed) {
    draft.fail(fmt::format("invalid URL \"{}\": {}", url, utils::url::reason_text(parsed.error())));
  }
  draft.add("X-Request-Id", draft.wrapper.request_id.text());
  draft.add("User-Agent", user_agent);
  if (authenticated) {
    // This return does not pass through `finish`, so a missing token is what the caller hears of
    // even when a bad method or URL was noted in the draft before it.
    if (!client.access_token) return std::unexpected(Error::NotAuthenticated{});
    draft.add("Authorization", "Bearer " + client.access_token->expose(), true);
  }
  if (client.project_id) draft.add("X-Project-Id", *client.project_id);
  // `parsed` may hold an error here, so the raw URL stands in for it and the value is never read
  // from a failed parse.
  draft.wrapper.request.url = with_query(parsed ? parsed->text() : url, query);
  if (body_json) {
    draft.wrapper.request.body = std::move(body_json);
    draft.add("Content-Type", "application/json");
  }
  return std::move(draft).finish();
}

}  // namespace

// Works on the text alone, keeping the old query and putting the new pairs before the fragment.
// With "/p?a=1#f" and the pair b, 2, `hash` is 6, `mark` is 2 and `pairs` starts as "a=1", which
// gives "/p?a=1&b=2#f".
std::string with_query(std::string_view url, std::span<const QueryPair> query) {
  const std::size_t hash = std::min(url.find('#'), url.size());
  // Only the part before '#' is searched, because a '?' behind it belongs to the fragment. Without
  // a '?', `mark` equals `hash`, and the old query is empty.
  const std::size_t mark = std::min(url.substr(0, hash).find('?'), hash);
  std::string pairs(mark < hash ? url.substr(mark + 1, hash - mark - 1) : std::string_view());
  for (const auto& [name, value] : query) {
    if (!pairs.empty()) pairs += '&';
    // Only the new names and values are encoded; the pairs taken from the URL stay as they were,
    // or they would be encoded twice.
    pairs += utils::util::form_urlencode(name);
    pairs += '=';
    pairs += utils::util::form_urlencode(value);
  }
  std::string out(url.substr(0, mark));
  // With no pairs at all the '?' goes too: "/p?" becomes "/p".
  if (!pairs.empty()) out += '?' + pairs;
  out += url.substr(hash);
  return out;
}

// URL parsers resolve "." and ".." as steps in the path, so an id of ".." would turn the request
// to another resource. The first bad segment ends the check.
std::expected<void, Error> check_segments(std::span<const std::string_view> segments) {
  for (const std::string_view segment : segments) {
    if (segment.empty() || segment == "." || segment == "..")
      return std::unexpected(Error::Simple{fmt::format(
          "Invalid path segment \"{}\": an id or a name in a URL must not be empty, \".\" or \"..\"",
          segment)});
  }
  return {};
}

std::expected<Url, Error> url_with_segments(const Url& base, std::span<const std::string_view> segments) {
  if (auto checked = check_segments(segments); !checked) return std::unexpected(std::move(checked.error()));
  return base.with_segment(segments);
}

std::expected<api::RequestWrapper, Error> DezClient::build_request(
    std::string_view method, std::span<const std::string_view> segments, std::span<const QueryPair> query,
    std::optional<std::string> body_json) const {
  const auto url = url_with_segments(api_http_url, segments);
  if (!url) return std::unexpected(url.error());
  return build(*this, method, url->text(), query, true, std::move(body_json));
}

// The URL is taken whole, so `check_segments` does not run on it, and no body is sent. The project
// id goes along even when `authenticated` is false.
std::expected<api::RequestWrapper, Error> DezClient::build_request_with_full_url(
    std::string_view method, std::string_view url, std::span<const QueryPair> query,
    bool authenticated) const {
  return build(*this, method, url, query, authenticated, std::nullopt);
}

}  // namespace zembu_common::ai::dez
