// A parsed URL: its serialized text and where each component sits in it, the reasons the parser
// refuses a text, and the component record the parser fills before serializing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembu_common::utils::url {

/// Why the URL parser refused a text, in the order the error type lists them.
enum class ParseReason : std::uint8_t {
  EmptyHost,
  InvalidInternationalDomainName,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

/// The reason's text as users see it ("empty host").
std::string_view reason_text(ParseReason reason);
/// The reason's name in debug forms ("EmptyHost").
std::string_view reason_name(ParseReason reason);

/// A special scheme ("http", "file", ...) and its default port, none for "file".
struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};
/// The special scheme called `scheme`, nothing for any other scheme.
std::optional<SpecialScheme> special_scheme(std::string_view scheme);

/// The components of a URL while the parser builds it; hosts are kept in their serialized form.
struct Components {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;           // the segments, unless the path is opaque
  std::optional<std::string> opaque_path;  // set for URLs that cannot be a base
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

/// A URL as the parser normalised it: its serialized text and the position of each component.
class UrlRecord {
 public:
  /// Serializes `url`; fails with Overflow when the text would not fit 32-bit positions.
  static std::expected<UrlRecord, ParseReason> serialize(const Components& url);

  /// The whole serialized text.
  std::string_view text() const { return text_; }
  std::string_view scheme() const { return slice(0, scheme_end_); }
  std::string_view username() const { return slice(username_.start, username_.end); }
  std::string_view password() const { return slice(password_.start, password_.end); }
  /// The serialized host (an IPv6 address between brackets), nothing when the URL has none.
  std::optional<std::string_view> host() const;
  /// The port, nothing when it is absent or the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  std::string_view path() const { return slice(path_start_, path_end()); }
  /// The query without its "?", nothing when the URL has none.
  std::optional<std::string_view> query() const;
  /// The fragment without its "#", nothing when the URL has none.
  std::optional<std::string_view> fragment() const;
  /// Whether the path is one opaque text, as when no "/" follows the scheme of a non-special URL
  /// ("mailto:a@b"), so that no segment can be appended.
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return special_scheme(scheme()).has_value(); }

  bool operator==(const UrlRecord& other) const { return text_ == other.text_; }

 protected:
  /// The empty text, with no component.
  UrlRecord() = default;
  /// Inserts `text` at the end of the path, before the query and the fragment.
  void append_to_path(std::string_view text);

 private:
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  struct Span {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };

  std::string_view slice(std::uint32_t start, std::uint32_t end) const {
    return std::string_view(text_).substr(start, end - start);
  }
  std::uint32_t path_end() const;
  std::uint32_t text_end() const { return static_cast<std::uint32_t>(text_.size()); }

  std::string text_;
  std::uint32_t scheme_end_ = 0;
  Span username_, password_;
  std::optional<Span> host_;
  std::optional<std::uint16_t> port_;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = kAbsent;
  std::uint32_t fragment_start_ = kAbsent;
  bool opaque_path_ = false;
};

}  // namespace zembu_common::utils::url
