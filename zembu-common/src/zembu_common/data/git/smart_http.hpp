// git over HTTP and HTTPS through the program's own HTTP client, in place of the git library's.
//
// The git library speaks HTTP itself, and its own client knows none of the limits every other
// answer of the program is held to. Its smart transport is kept (it speaks the git protocol), and
// what carries it is the program's: a subtransport of the library's custom transport interface,
// registered for "http" and "https", whose requests go through utils::http_client::HttpClient. So a
// clone, fetch or push over HTTP(S) has what every other request has: the connection and stall
// limits (no byte for 60 s ends it), the bound and the floor of an answer's head, the certificate
// authorities, proxies from the environment, the header gate and cancellation through the calling
// thread's stop token; and the answers' bodies are metered (PktMeter): the ref advertisement and
// the negotiation with a size bound and the floor, the push's report with a size bound, the pack
// with the stall limit only, as a download. A failure names the server and what was exceeded.
//
// The smart HTTP protocol as git serves it: GET <repository>/info/refs?service=git-upload-pack
// (or git-receive-pack) for the advertisement, then POST <repository>/git-upload-pack with the
// client's wants and haves, one request for each round of the negotiation, the last answered with
// the pack; or one POST <repository>/git-receive-pack with the commands and the pack, streamed as
// the library writes it (never held whole), answered with the report.
//
// Credentials: a 401 asks the operation's credentials callback (RemoteSession) through the library,
// and the request goes again with the answer, as long as the callback answers (it gives up after a
// few refusals); the answer is then sent with every later request of the operation, so that the
// push's streamed body, which cannot go twice, never meets a 401 for want of it. A user name and
// password (Basic) are the only credentials the program has for HTTP. A redirect of the first
// request moves the repository's address for the rest of the operation, as the git library did;
// credentials are never sent to another host than the one the first request went to.
#pragma once

#include <zembu_common/data/git/handles.hpp>

namespace zembu_common::data::git {

/// Makes the git library reach http:// and https:// remotes through the program's HTTP client (see
/// the top of this file); once libgit2 has started, before any remote is reached.
GitResult<void> register_smart_http();

}  // namespace zembu_common::data::git
