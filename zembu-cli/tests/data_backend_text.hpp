// What a data store would be opened with, as one comparable line with its secrets in clear: for the
// tests of store opening and the program that drives it at a terminal.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>
#include <zembu_common/ai/credentials.hpp>

namespace zembu::testing {

inline std::string retry_text(const zembu_common::ai::dez::RetryPolicy& r) {
  return fmt::format("retries={} delay={}ms factor={}", r.retries, r.delay.count(), r.delay_factor);
}

/// "s3 <url> <access>:<secret> <region> segment=<n> retries=…", "swift <url> segment=<n> retries=…"
/// or "git <url> [user=<u> password=<p>] [key=<key file's text>] [dir=<working directory>] retries=…".
inline std::string described(const zembu_common::ai::dez::DataBackend& backend) {
  namespace dez = zembu_common::ai::dez;
  return std::visit(
      [](const auto& b) -> std::string {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, dez::SwiftBackend>) {
          return fmt::format("swift {} segment={} {}", b.credentials.url.text(), b.segment_size,
                             retry_text(b.retry_policy));
        } else if constexpr (std::is_same_v<B, dez::S3Backend>) {
          return fmt::format("s3 {} {}:{} {} segment={} {}", b.credentials.s3_url.text(),
                             b.credentials.access_key, b.credentials.secret_key.expose(),
                             b.credentials.region, b.segment_size, retry_text(b.retry_policy));
        } else {
          std::string text = "git " + b.credentials.git_url();
          if (const auto& auth = b.credentials.basic_auth())
            text += fmt::format(" user={} password={}", auth->username, auth->password);
          if (auto key = b.credentials.key_file_path()) {
            std::ifstream in(*key);
            text += " key=" + std::string(std::istreambuf_iterator<char>(in), {});
          }
          if (b.working_directory) text += " dir=" + b.working_directory->string();
          return text + " " + retry_text(b.retry_policy);
        }
      },
      backend);
}

}  // namespace zembu::testing
