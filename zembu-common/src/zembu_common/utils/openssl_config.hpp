// The configuration file OpenSSL reads by itself the first time anything starts it (libcurl, gRPC,
// a digest or an HMAC): OPENSSL_CONF, else the default one of its installation, and the files it
// includes. OpenSSL opens them with a plain fopen and reads them to their end, so one that is a
// FIFO, or that never ends, would hold the program before it says anything.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zembu_common::utils::openssl {

/// Judges the configuration file OpenSSL will read and every file it includes by
/// utils::platform::judge_library_file, once for the run: the sentence of the first refused, which
/// names it. What cannot be opened passes, as OpenSSL skips it or says so itself.
const std::expected<void, std::string>& judge_configuration();

/// What a configuration text includes, in its order: the path of every ".include" (an "=" after the
/// directive is ignored), relative ones resolved against the folder that ".pragma includedir"
/// names at that point, else against `include_dir` when it is not empty.
std::vector<std::string> included_paths(std::string_view text, std::string_view include_dir);

}  // namespace zembu_common::utils::openssl
