/*
 * Builds and checks base URLs, and decides which bytes a header may carry. Text enters through
 * Url::parse, which sorts refusals into the two kinds of UrlError; json_read goes through it too
 * and turns those kinds into a reader message. An accepted Url grows only by copies from
 * with_segment. The header checks are separate from this and keep no state: uncarried scans the
 * value, and header_problem and token_problem put its finding into a sentence.
 */
#include <algorithm>
#include <zembu_common/utils/http.hpp>
#include <zembu_common/utils/url/parser.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::utils::http {
namespace {

/// A character a header name may hold: a token character of HTTP, and for gRPC metadata keys the
/// lower-case subset its transport takes (letters, digits, "-", "_" and ".").
bool name_char(char c, HeaderRoad road) {
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (road == HeaderRoad::grpc) return c == '-' || c == '_' || c == '.';
  return (c >= 'A' && c <= 'Z') || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view road_name(HeaderRoad road) {
  return road == HeaderRoad::grpc ? "gRPC metadata" : "HTTP header";
}

/// Url("<text>").
std::string debug_url(std::string_view text) {
  std::string out = "Url(";
  zembu_grpc::debug::write_string(out, text);
  return out += ')';
}

}  // namespace

std::string UrlError::text() const {
  if (const auto* parse = std::get_if<ParseError>(&kind))
    return fmt::format("url {} cannot be parsed {}", parse->input, url::reason_text(parse->reason));
  return fmt::format("url {} cannot be a base", std::get<CannotBeABase>(kind).url.text());
}

std::string UrlError::debug() const {
  if (const auto* parse = std::get_if<ParseError>(&kind)) {
    std::string out = "ParseError(";
    zembu_grpc::debug::write_string(out, parse->input);
    return fmt::format("{}, {})", out, url::reason_name(parse->reason));
  }
  return fmt::format("CannotBeABase({})", debug_url(std::get<CannotBeABase>(kind).url.text()));
}

std::expected<Url, UrlError> Url::parse(std::string_view text) {
  auto record = url::parse(text);
  if (!record) return std::unexpected(UrlError{UrlError::ParseError{std::string(text), record.error()}});
  // Checked before the private constructor, which checks nothing itself: with_segment relies on a
  // parsed Url having a path that segments can be appended to.
  if (record->has_opaque_path())
    return std::unexpected(UrlError{UrlError::CannotBeABase{std::move(*record)}});
  return Url(std::move(*record));
}

Url Url::with_segment(std::span<const std::string_view> segments) const {
  const url::EncodeSet& set = is_special() ? url::kSpecialSegmentSet : url::kSegmentSet;
  std::string added;
  for (std::string_view segment : segments) {
    if (segment == "." || segment == "..") continue;
    // The root path takes the first segment without a second slash.
    if (!(added.empty() && path() == "/")) added += '/';
    // A "/" inside a segment is encoded, so it cannot split it: {"a/b", "..", "c"} on path "/v1"
    // adds "/a%2Fb/c", and on the root path "a%2Fb/c".
    url::percent_encode(added, segment, set);
  }
  Url out = *this;
  out.append_to_path(added);
  return out;
}

std::string Url::debug() const {
  return debug_url(text());
}

void json_write(zembu_grpc::json::Emitter& e, const Url& url) {
  e.string(url.text());
}

bool json_read(zembu_grpc::json::Reader& r, Url& url) {
  std::string text;
  if (!zembu_grpc::json::read_text(r, text, "a string representing an URL")) return false;
  auto parsed = Url::parse(text);
  if (parsed) {
    // Assigned only on success; a refused text leaves the caller's url as it was.
    url = std::move(*parsed);
    return true;
  }
  std::string message =
      std::holds_alternative<UrlError::ParseError>(parsed.error().kind)
          ? std::string(url::reason_text(std::get<UrlError::ParseError>(parsed.error().kind).reason))
          : "URL cannot be a base";
  message += ": ";
  // Gives, for example, URL cannot be a base: "urn:abc".
  zembu_grpc::debug::write_string(message, text);
  return r.fail(std::move(message));
}

std::string UserAgent::text() const {
  return fmt::format("{}/{} ({})", name, version, os);
}

std::optional<std::string_view> uncarried(std::string_view value, HeaderRoad road) {
  for (const char c : value) {
    // Where char is signed, a byte such as 0xC3 would be negative and fail the range tests below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) continue;
    if (byte >= 0x80) {
      if (road == HeaderRoad::http) continue;
      return "a character outside ASCII";
    }
    if (byte == '\t') {
      if (road == HeaderRoad::http) continue;
      return "a tab";
    }
    if (byte == '\r' || byte == '\n') return "a line break";
    // What is left here is the rest below 0x20, NUL included, and 0x7F.
    return "a control character";
  }
  return std::nullopt;
}

std::optional<std::string> header_problem(std::string_view name, std::string_view value, HeaderRoad road) {
  // all_of holds for an empty range, so an empty name needs its own test.
  if (name.empty() || !std::ranges::all_of(name, [road](char c) { return name_char(c, road); }))
    return fmt::format("invalid {} name \"{}\"", road_name(road), name);
  if (const auto found = uncarried(value, road))
    return fmt::format("invalid {} value for \"{}\": it holds {}", road_name(road), name, *found);
  return std::nullopt;
}

std::optional<std::string> token_problem(std::string_view token) {
  // The bytes gRPC takes all lie within HTTP's, so the narrower road decides first: a tab is
  // refused here although HTTP alone would carry it.
  for (const HeaderRoad road : {HeaderRoad::grpc, HeaderRoad::http}) {
    if (const auto found = uncarried(token, road))
      return fmt::format("it holds {}, which no request header can carry", *found);
  }
  return std::nullopt;
}

}  // namespace zembu_common::utils::http
