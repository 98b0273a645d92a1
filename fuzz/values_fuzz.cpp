// The values users and the release server hand the program as text: volume specifications and
// data-store and bucket references, durations, and release versions. The first byte picks the
// reader, the rest is the text. Each reader keeps to what it promises of what it accepts, and the
// per-input time limit holds every scan to about linear time.
#include <cstdint>
#include <string>
#include <string_view>
#include <zembu/command/version.hpp>
#include <zembu/opts/duration.hpp>
#include <zembu/opts/volume.hpp>
#include <zembu_grpc/utf8.hpp>

#include "check.hpp"

namespace {

namespace volume = zembu::opts::volume;

/// A data-store reference gives back the text it was read from: "container@alias", then "/" and
/// the prefix, the archive being its last segment.
void check_data_store(std::string_view text) {
  const auto store = volume::VolumeParser::parse_data_store(text);
  if (!store) return;
  ZEMBU_FUZZ_CHECK(volume::is_data_store_alias(store->alias));
  ZEMBU_FUZZ_CHECK(store->container.find('\n') == std::string::npos);
  ZEMBU_FUZZ_CHECK(store->prefix.find('\n') == std::string::npos);
  const std::string head = store->container + "@" + store->alias;
  ZEMBU_FUZZ_CHECK(text.starts_with(head));
  std::string path = store->prefix;
  if (!store->archive.empty()) path += (path.empty() ? "" : "/") + store->archive;
  const std::string_view rest = text.substr(head.size());
  // An archive right after a "/" of its own ("c@a//x.tar") keeps no empty prefix before it.
  ZEMBU_FUZZ_CHECK(rest == (path.empty() ? "" : "/" + path) || (path.empty() && rest == "/") ||
                   (store->prefix.empty() && !store->archive.empty() && rest == "//" + store->archive));
}

void check_volume(std::string_view text) {
  check_data_store(text);
  if (const auto bucket = volume::parse_bucket_reference(text)) {
    ZEMBU_FUZZ_CHECK(volume::is_container_name(bucket->container));
    ZEMBU_FUZZ_CHECK(volume::is_data_store_alias(bucket->alias));
    ZEMBU_FUZZ_CHECK(bucket->container + "@" + bucket->alias == text);
  }
  const auto parsed = volume::Volume::from_str(text);
  if (!parsed) return;
  ZEMBU_FUZZ_CHECK(text.size() <= volume::kMaxVolumeSpecification && zembu_grpc::is_valid_utf8(text));
  // The mount path is cut at colons, so it holds none; it is in the text as given.
  ZEMBU_FUZZ_CHECK(parsed->message.mount_path.find(':') == std::string::npos);
  ZEMBU_FUZZ_CHECK(text.find(parsed->message.mount_path) != std::string_view::npos);
}

void check_duration(std::string_view text) {
  namespace duration = zembu::opts::duration;
  const auto parsed = duration::parse_duration(text);
  if (!parsed) {
    (void)parsed.error().text();
    ZEMBU_FUZZ_CHECK(parsed.error().offset <= text.size());
    return;
  }
  ZEMBU_FUZZ_CHECK(parsed->nanos < 1'000'000'000);
  // White space may come before any item, so before the first one too.
  ZEMBU_FUZZ_CHECK(duration::parse_duration(" " + std::string(text)) == parsed);
}

void check_version(std::string_view text) {
  using zembu::command::upgrade::Version;
  const auto parsed = Version::parse(text);
  if (!parsed) return;
  // Only a version written exactly in its canonical form is read, so it writes back as it came.
  ZEMBU_FUZZ_CHECK(parsed->text() == text);
  ZEMBU_FUZZ_CHECK(*parsed == *parsed);
  // Its order is a strict one: a release comes after its pre-releases, equal only to itself.
  Version release = *parsed;
  release.pre.clear();
  release.build.clear();
  ZEMBU_FUZZ_CHECK(parsed->pre.empty() ? (*parsed <=> release) >= 0 : *parsed < release);
  ZEMBU_FUZZ_CHECK(((*parsed <=> release) == 0) == (parsed->text() == release.text()));
  ZEMBU_FUZZ_CHECK((release <=> *parsed) == (0 <=> (*parsed <=> release)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      check_volume(text);
      break;
    case 1:
      check_duration(text);
      break;
    default:
      check_version(text);
      break;
  }
  return 0;
}
