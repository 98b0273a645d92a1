// The check of an SSH server's host key against the known-hosts files, in the format OpenSSH
// writes them: plain host names, "[host]:port" for other ports than 22, wildcards and negations,
// hashed names ("|1|salt|hash"), and the @revoked marker. libgit2 reads none of these files, so
// without this check any server would be trusted.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembu_common::data::git::known_hosts {

enum class Verdict {
  Known,    // a line names the host with this key
  Unknown,  // no line names the host
  Changed,  // lines name the host, none with this key
  Revoked,  // the key is marked @revoked
};

/// How the raw key blob `key` of `host` at `port` stands in the known-hosts `text`.
Verdict check(std::string_view text, std::string_view host, int port, std::string_view key);

/// The same over the texts of several files: Revoked in any wins, then Known, then Changed.
Verdict check_texts(std::span<const std::string> texts, std::string_view host, int port,
                    std::string_view key);

/// The most bytes of a known-hosts file that are read: room for many thousand hosts.
inline constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

/// The texts of `files`, those that cannot be opened or read (missing ones among them) skipped, one
/// that ends at once (a link to /dev/null) read as the empty file it is; why one would wait for input
/// (a FIFO, found without waiting for a writer) or is larger than kMaxFileBytes ("the known hosts
/// file "<path>" cannot be read: it would wait for input").
std::expected<std::vector<std::string>, std::string> read_files(std::span<const std::filesystem::path> files);

/// ~/.ssh/known_hosts and /etc/ssh/ssh_known_hosts.
std::vector<std::filesystem::path> default_files();

/// How a known-hosts line names `host` at `port`: "host" for port 22, else "[host]:port".
std::string host_name(std::string_view host, int port);

/// The key's fingerprint as OpenSSH shows it: "SHA256:" and the unpadded base64 of its digest.
std::string fingerprint(std::string_view key);

/// The port of an SSH address: the one an ssh:// URL names, else 22 (the user@host:path form too).
int ssh_port(std::string_view url);

}  // namespace zembu_common::data::git::known_hosts
