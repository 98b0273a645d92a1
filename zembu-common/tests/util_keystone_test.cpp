/*
 * Checks the values a fresh KeystoneScope holds and the address that storage_url builds from a
 * project UUID and a region text. The address test runs a table: a row holds a region and either
 * the full URL expected or nothing, which means that the call has to fail with one fixed message.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <zembu_common/utils/keystone.hpp>

namespace zembu_common::utils::keystone {
namespace {

TEST(KeystoneScope, DefaultsToTheTestProjectOfTheDefaultDomain) {
  const KeystoneScope scope;
  EXPECT_EQ(scope.project_name, "test");
  EXPECT_EQ(scope.domain_name, "default");
  EXPECT_EQ(scope.project_id, std::nullopt);
}

TEST(StorageUrl, PutsTheLoweredRegionInTheHostAndTheBareProjectDigitsInThePath) {
  // The UUID is given in upper case with dashes, while the expected path holds the same 32 digits
  // in lower case without them, so the accepted rows check that conversion too.
  const auto project = uuid::Uuid::parse("67E55044-10B1-426F-9247-BB680E5FE0C8");
  ASSERT_TRUE(project);
  const std::string path = "/v1/AUTH_67e5504410b1426f9247bb680e5fe0c8";
  struct Case {
    std::string region;
    std::optional<std::string> url;  // none: refused
  };
  const Case cases[] = {
      {"kta", "https://storage.kta.cloud.zembu.invalid" + path},
      {"KTA", "https://storage.kta.cloud.zembu.invalid" + path},
      {"\xE2\x84\xAA"
       "TA",
       "https://storage.kta.cloud.zembu.invalid" + path},  // KELVIN SIGN
      {"eu-west-1", "https://storage.eu-west-1.cloud.zembu.invalid" + path},
      {"k ta", std::nullopt},
      {"kt\xC3\xA9", std::nullopt},  // no international names
      // Characters that would take the rest of the text out of the host.
      {"kta/x", std::nullopt},
      {"evil.example#", std::nullopt},
      {"x@evil.example/", std::nullopt},
      {"kta:1", std::nullopt},
      {"k%74a", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto url = storage_url(*project, c.region);
    if (!c.url) {
      // A returned URL stops the test here, because error() may not be read from a result that
      // holds a value.
      ASSERT_FALSE(url) << c.region << ": " << url->text();
      EXPECT_EQ(url.error().text(), "unable to parse storage_url into a correct url");
    } else {
      ASSERT_TRUE(url) << c.region;
      EXPECT_EQ(url->text(), *c.url);
    }
  }
}

}  // namespace
}  // namespace zembu_common::utils::keystone
