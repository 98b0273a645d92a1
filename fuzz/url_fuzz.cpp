// URL parsing: whatever parses serialises to a text that parses again to the very same record, every
// component included, so that a URL the program prints or sends means what it read.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <zembu_common/utils/url/parser.hpp>

#include "check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace url = zembu_common::utils::url;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = url::parse(input);
  if (!first) {
    (void)url::reason_text(first.error());
    return 0;
  }
  const auto again = url::parse(first->text());
  ZEMBU_FUZZ_CHECK(again.has_value());
  ZEMBU_FUZZ_CHECK(again->text() == first->text());
  ZEMBU_FUZZ_CHECK(again->scheme() == first->scheme());
  ZEMBU_FUZZ_CHECK(again->username() == first->username());
  ZEMBU_FUZZ_CHECK(again->password() == first->password());
  ZEMBU_FUZZ_CHECK(again->host() == first->host());
  ZEMBU_FUZZ_CHECK(again->port() == first->port());
  ZEMBU_FUZZ_CHECK(again->path() == first->path());
  ZEMBU_FUZZ_CHECK(again->query() == first->query());
  ZEMBU_FUZZ_CHECK(again->fragment() == first->fragment());
  ZEMBU_FUZZ_CHECK(again->has_opaque_path() == first->has_opaque_path());
  // The serialised text is the concatenation of its components in order.
  ZEMBU_FUZZ_CHECK(first->text().starts_with(first->scheme()));
  if (const auto host = first->host()) ZEMBU_FUZZ_CHECK(first->text().find(*host) != std::string_view::npos);
  return 0;
}
