// Shared by the credentials tests: a per-user temporary folder of the test's own, checked for
// leftover key files at the end, and a one-line summary of credentials with their values in clear.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <zembu_common/ai/credentials.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::testing {

using zembu::testing::ScopedEnv;
using zembu::testing::TempFolderTest;

/// Sends the key files of a test to a fresh temporary base and fails the test if any is left.
class KeyFolderTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    env_.emplace("XDG_RUNTIME_DIR", root_.string());
  }
  void TearDown() override {
    if (std::filesystem::exists(key_dir())) {
      EXPECT_TRUE(std::filesystem::is_empty(key_dir())) << "a key file outlived its credentials";
    }
    env_.reset();
    TempFolderTest::TearDown();
  }

  /// Where key files go during the test.
  std::filesystem::path key_dir() const { return root_ / fmt::format("zembu-{}", ::geteuid()); }

 private:
  std::optional<ScopedEnv> env_;
};

inline std::string shown(const std::optional<utils::secret::Secret>& s) {
  return s ? s->expose() : "-";
}
inline std::string shown(const std::optional<std::string>& s) {
  return s ? *s : "-";
}

/// "<kind> field=value ...", secrets in clear, "-" for an absent value.
inline std::string shown(const ai::dez::DataCredentials& credentials) {
  using namespace ai::dez;
  struct {
    std::string operator()(const SwiftDataCredentials& c) const {
      return fmt::format("swift url={} token={}", c.url.text(), shown(c.token));
    }
    std::string operator()(const S3DataCredentials& c) const {
      return fmt::format("s3 s3_url={} access_key={} secret_key={} region={} token={}", c.s3_url.text(),
                         c.access_key, c.secret_key.expose(), c.region, shown(c.token));
    }
    std::string operator()(const GitHttpDataCredentials& c) const {
      return fmt::format("git-http git_url={} username={} password={}", c.git_url.text(), c.username,
                         c.password.expose());
    }
    std::string operator()(const GitHttpUrl& c) const {
      return fmt::format("git-url git_url={}", c.git_url.text());
    }
    std::string operator()(const GitSshDataCredentials& c) const {
      return fmt::format("git-ssh git_url={} public_key={} private_key={}", c.git_url, shown(c.public_key),
                         shown(c.private_key));
    }
  } visitor;
  return std::visit(visitor, credentials.kind);
}

/// The summary of the value, or "error: " and the error's text.
template <class T, class E>
std::string shown(const std::expected<T, E>& result) {
  if (!result) return "error: " + result.error().text();
  if constexpr (std::same_as<T, ai::dez::DataCredentials>)
    return shown(*result);
  else
    return shown(ai::dez::DataCredentials{*result});
}

}  // namespace zembu_common::testing
