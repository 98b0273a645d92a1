// A configuration set with one region and the access tokens a client is built with: what the tests
// of client construction and of the families that need a client start from.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "home.hpp"

namespace zembu::testing {

// One region without a gRPC endpoint: nothing here connects anywhere.
inline constexpr std::string_view kRegionConfigFile = R"({
  "current_config_name": "R",
  "configs": {
    "R": {"cli_url": "https://cli.r.invalid", "api_http_url": "https://api.r.invalid/",
          "api_ws_url": "wss://ws.r.invalid/", "shared_registry": "registry.r.invalid",
          "oauth2": {"client_id": "c", "client_secret": "s", "scope": "openid",
                     "auth_url": "https://a.invalid/auth", "token_url": "https://a.invalid/token",
                     "redirect_url": "http://127.0.0.1:8080/cb", "redirect_port": 8080}}
  }
})";

/// Writes the one-region set as the test home's config.json. The set is loaded once per process, so
/// call this before anything reads the configuration.
inline void write_region_config() {
  std::ofstream(zembu_file("config.json")) << kRegionConfigFile;
}

/// base64url without padding.
inline std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) out += kAlphabet[(buffer >> (bits -= 6)) & 63];
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 63];
  return out;
}

/// An access token whose claims expire `seconds` from now.
inline std::string token_expiring_in(std::int64_t seconds) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return base64url(R"({"alg":"none"})") + "." +
         base64url(R"({"project":"p","exp":)" + std::to_string(now + seconds) + "}") + ".sig";
}

}  // namespace zembu::testing
