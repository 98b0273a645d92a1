// The URL and user-agent values that the whole client leans on: base URLs of the platform's
// endpoints, the paths built from them, the identification every REST request sends, and what a
// header may carry on each road a request takes.
#pragma once

#include <fmt/format.h>

#include <descriptor/trait.hpp>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <zembu_common/utils/url/record.hpp>

namespace zembu_grpc::json {
class Emitter;
class Reader;
}  // namespace zembu_grpc::json

namespace zembu_common::utils::http {

/// Why a text was refused as a base URL.
struct UrlError {
  /// The parser refused `input`.
  struct ParseError {
    std::string input;
    url::ParseReason reason;
    bool operator==(const ParseError&) const = default;
  };
  /// The text parsed, but its path is opaque, so no segment can be appended to it.
  struct CannotBeABase {
    url::UrlRecord url;
    bool operator==(const CannotBeABase&) const = default;
  };

  std::variant<ParseError, CannotBeABase> kind;

  /// "url <input> cannot be parsed <reason>" or "url <url> cannot be a base".
  std::string text() const;
  /// ParseError("<input>", <ReasonName>) or CannotBeABase(Url("<url>")).
  std::string debug() const;
  bool operator==(const UrlError&) const = default;
};

/// An absolute URL that can be the base of further path segments. Immutable: `with_segment` makes a
/// new one.
class Url : public url::UrlRecord {
 public:
  /// The empty URL: a placeholder until a reader fills it in, never a base.
  Url() = default;

  /// The URL of `text` as the URL Standard's parser normalises it, without a base; refused when it
  /// does not parse or its path is opaque ("urn:abc").
  static std::expected<Url, UrlError> parse(std::string_view text);

  /// A copy with each of `segments` appended to the path as one percent-encoded segment ("/" inside
  /// one becomes %2F); "." and ".." add nothing; the query and fragment stay at the end.
  Url with_segment(std::span<const std::string_view> segments) const;
  Url with_segment(std::initializer_list<std::string_view> segments) const {
    return with_segment(std::span(segments.begin(), segments.size()));
  }

  /// Url("<text>"), the text quoted and escaped.
  std::string debug() const;

 private:
  explicit Url(url::UrlRecord record) : url::UrlRecord(std::move(record)) {}
};

/// Writes the URL as a JSON string of its text.
void json_write(zembu_grpc::json::Emitter& e, const Url& url);
/// Reads a JSON string holding an absolute URL that can be a base; any other JSON value is an
/// invalid type, and a text that is refused gives the reason and the text in debug form.
bool json_read(zembu_grpc::json::Reader& r, Url& url);

/// What a request tells the server about its sender: "<name>/<version> (<operating system>)".
struct UserAgent {
  /// The operating-system word of this build.
  static constexpr std::string_view kOperatingSystem = "linux";

  /// The agent of program `name` at `version`, on this build's operating system.
  UserAgent(std::string name, std::string version)
      : name(std::move(name)), version(std::move(version)), os(kOperatingSystem) {}

  std::string name;
  std::string version;
  std::string os;

  /// "zembu/1.2.3 (linux)".
  std::string text() const;
  bool operator==(const UserAgent&) const = default;
};

/// What carries a header value: a field of an HTTP request (REST, WebSocket, the stores, the token
/// endpoint), or the text metadata of a gRPC call (any key not ending in "-bin").
enum class HeaderRoad { http, grpc };

/// The first character of `value` that a header on `road` cannot carry, as a sentence names it
/// ("a tab", "a line break", "a control character", "a character outside ASCII"); nothing when
/// the road carries the value whole. HTTP carries a field value: tab, blank, visible ASCII and the
/// bytes from 0x80 on. gRPC carries 0x20 to 0x7E alone, and its transport stops the process on any
/// other byte, so nothing else may reach it.
std::optional<std::string_view> uncarried(std::string_view value, HeaderRoad road);

/// Why `value` cannot go as header `name` on `road`, naming the header and never showing the value:
/// `invalid HTTP header value for "Authorization": it holds a line break`, or the same of "gRPC
/// metadata". A name the road cannot carry is refused too, shown, being the program's own. Nothing
/// when both can go.
std::optional<std::string> header_problem(std::string_view name, std::string_view value, HeaderRoad road);

/// Why a token can never be sent: it goes out as a header value on every road, so it must be one
/// that each carries ("it holds a tab, which no request header can carry"). Nothing when it can.
std::optional<std::string> token_problem(std::string_view token);

}  // namespace zembu_common::utils::http

/// A URL's cell is its text, whatever the column key; it has no columns of its own.
template <>
struct descriptor::Describe<zembu_common::utils::http::Url>
    : descriptor::DescribeDefaults<zembu_common::utils::http::Url> {
  static std::string to_field(const zembu_common::utils::http::Url& url, std::string_view) {
    return std::string(url.text());
  }
};

/// A Url formats as its text, honouring width and alignment like any text.
template <>
struct fmt::formatter<zembu_common::utils::http::Url> : fmt::formatter<std::string_view> {
  auto format(const zembu_common::utils::http::Url& url, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(url.text(), ctx);
  }
};

/// A UserAgent formats as its text whole; width and alignment are accepted and ignored.
template <>
struct fmt::formatter<zembu_common::utils::http::UserAgent> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  auto format(const zembu_common::utils::http::UserAgent& agent, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", agent.text());
  }
};
