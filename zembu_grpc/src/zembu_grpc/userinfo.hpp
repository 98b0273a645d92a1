// The user information of a URL (what stands between "scheme://" and "@": a user name and a
// password, or an access token alone), found, masked or removed in one URL, or removed in every URL
// of a text. Whatever its form, it is treated as a secret as a whole. This is the precise reading,
// for what the program shows of an address and what it writes back; the log masks more, when in
// doubt (zembu_common/log/mask.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zembu_grpc::userinfo {

/// What masked user information is shown as.
inline constexpr std::string_view kMask = "******";

/// Where the user information of a URL stands: from just after "://" to its "@" (excluded).
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

/// The user information of `url`, a text that starts with a scheme and "://". When the authority
/// (up to the first "/", "?" or "#") holds an "@", it ends at the last one there. Otherwise, when
/// what stands there is no host with an optional numeric port ("bob:pa" of
/// "https://bob:pa/ss@host/r.git": a password holding a raw "/", "?" or "#"), it ends at the last
/// "@" of the whole text; an "@" in the path of "https://host:8443/a@b" is no user information.
/// Nothing when there is no scheme, no "@" or nothing before it.
std::optional<Range> find(std::string_view url);

/// `url` with its whole user information replaced by kMask ("https://******@host/r.git").
std::string masked(std::string_view url);

/// Where the user information of an address written without a scheme, "user:password@host:path",
/// ends: at an "@" followed by a host (no "/", "@" or ":") and a ":". With a password (a ":" before
/// the first "@") it is the last such "@", for the password may hold "@" and ":"
/// ("bob:p@ss:w@host:r.git"); a user alone ends at the first, as git reads it, and the path may
/// hold "@" and ":" ("git@host:team@2024:v1/r.git" is the user git on host). Without such an "@",
/// the last one ("user:password@host"). Nothing without an "@" or with nothing before it.
/// The one reading of this form: the views, the log's masking and the secrets it registers all
/// take it.
std::optional<std::size_t> short_form_at(std::string_view address);

/// `address` as a view shows it: a URL as `masked`; an address written "user:password@host:path"
/// (as short_form_at reads it) with "user:password" replaced by kMask; anything else
/// ("git@host:r.git", which holds no password) as it is.
std::string masked_address(std::string_view address);

/// `url` without its user information and the "@" after it ("https://host/r.git").
std::string removed(std::string_view url);

/// `text` with the user information of every URL in it removed (as `removed`). A URL starts at a
/// scheme followed by "://" and ends before a blank, a quote, "<", ">", "`" or "\".
std::string removed_in_text(std::string_view text);

}  // namespace zembu_grpc::userinfo
