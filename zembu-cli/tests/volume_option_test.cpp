// The storage references of the command line: --volume specifications read into the platform's
// Volume message, container names, data-store aliases and bucket references.
#include <gtest/gtest.h>

#include <CLI/App.hpp>
#include <optional>
#include <string>
#include <vector>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/volume.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/volume_describe.hpp>

#include "argv.hpp"

namespace zembu::opts::volume {
namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace vs = v1::volume_source;
using parse::ParseError;
using Kind = ParseError::Kind;
using Permission = v1::volume_permission::VolumePermission;

constexpr std::string_view kVolumeError =
    "Invalid volume, must be formatted like container@alias(/prefix):mount_path(:permission)(:cache) or "
    "url:mount_path(:permission)(:cache) or [name@]standalone:mount_path(:permission)";

v1::DataStoreVolumeSource store(std::string container, std::string alias, std::string prefix = "",
                                std::string archive = "") {
  return {.alias = std::move(alias),
          .archive = std::move(archive),
          .container = std::move(container),
          .prefix = std::move(prefix)};
}

/// The message a specification gives: nothing but the source, mount, permission, cache and target.
v1::Volume mount(vs::Settings source, std::string mount_path, Permission permission = Permission::RO,
                 bool cache = false, std::optional<v1::DataStoreVolumeSource> target = std::nullopt) {
  v1::Volume volume{.cache = cache,
                    .mount_path = std::move(mount_path),
                    .permission = permission,
                    .volume_source = v1::VolumeSource{std::move(source)}};
  if (target) volume.volume_target = v1::VolumeTarget{v1::volume_target::TargetDataStore{std::move(*target)}};
  return volume;
}

vs::Settings from_store(v1::DataStoreVolumeSource source) {
  return vs::DataStore{std::move(source)};
}
vs::Settings standalone(std::optional<std::string> name = std::nullopt) {
  return vs::Standalone{{std::move(name)}};
}
vs::Settings git(std::string url) {
  return vs::PublicGit{{std::move(url)}};
}
vs::Settings swift(std::string url) {
  return vs::PublicSwift{{std::move(url)}};
}

struct VolumeCase {
  std::string text;
  std::optional<v1::Volume> volume;  // none: JobVolumeParse
};

void expect_volumes(const std::vector<VolumeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = Volume::from_str(c.text);
    if (!c.volume) {
      ASSERT_FALSE(parsed) << zembu_grpc::debug_text(parsed->message);
      EXPECT_EQ(parsed.error(), ParseError{Kind::JobVolumeParse});
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(parsed->message, *c.volume) << zembu_grpc::debug_text(parsed->message);
  }
}

TEST(VolumeOption, DataStoreSourcesAreReadFromTheRight) {
  expect_volumes({
      {"bkt@mystore/data:/workspace/data:rw:cache",
       mount(from_store(store("bkt", "mystore", "data")), "/workspace/data", Permission::RW, true)},
      {"bkt@mystore:/data", mount(from_store(store("bkt", "mystore")), "/data")},
      {"bkt@mystore:/data:no-cache", mount(from_store(store("bkt", "mystore")), "/data")},
      {"bkt@mystore:/data:RWD:cache",
       mount(from_store(store("bkt", "mystore")), "/data", Permission::RWD, true)},
      {"bkt@mystore:/data:Rw", mount(from_store(store("bkt", "mystore")), "/data", Permission::RW)},
      // The mount path may be empty; it is taken as it is.
      {"bkt@mystore::rw", mount(from_store(store("bkt", "mystore")), "", Permission::RW)},
      {"bkt@mystore/dir/:/data", mount(from_store(store("bkt", "mystore", "dir/")), "/data")},
      {"bkt@mystore/:/data", mount(from_store(store("bkt", "mystore")), "/data")},
      // A ".tar" file at the end of the prefix is the archive; the suffix is case-sensitive.
      {"bkt@mystore/dir/sub/set.tar:/data",
       mount(from_store(store("bkt", "mystore", "dir/sub", "set.tar")), "/data")},
      {"bkt@mystore/set.tar:/data", mount(from_store(store("bkt", "mystore", "", "set.tar")), "/data")},
      {"bkt@mystore/set.TAR:/data", mount(from_store(store("bkt", "mystore", "set.TAR")), "/data")},
      {"bkt@mystore/tar:/data", mount(from_store(store("bkt", "mystore", "tar")), "/data")},
      // The container ends at the last "@" that a valid alias follows; the prefix may hold "@".
      {"a@b@cd:/data", mount(from_store(store("a@b", "cd")), "/data")},
      {"a@bc/x@de:/data", mount(from_store(store("a@bc/x", "de")), "/data")},
      {"bkt@mystore/p@q/r:/data", mount(from_store(store("bkt", "mystore", "p@q/r")), "/data")},
      {"b k t@my.store_1-x/a b:/data", mount(from_store(store("b k t", "my.store_1-x", "a b")), "/data")},
  });
}

TEST(VolumeOption, StandaloneAndUrlSources) {
  expect_volumes({
      {"standalone:/data", mount(standalone(), "/data")},
      {"work@standalone:/data:RWD", mount(standalone("work"), "/data", Permission::RWD)},
      {"my vol@standalone:/data:cache", mount(standalone("my vol"), "/data", Permission::RO, true)},
      // "standalone" after one "@" is always the standalone word, never an alias...
      {"bkt@standalone:/data", mount(standalone("bkt"), "/data")},
      // ...but a name cannot hold "@", so this one is a data store called "standalone".
      {"a@b@standalone:/data", mount(from_store(store("a@b", "standalone")), "/data")},
      {"https://example.com/repo.git:/code", mount(git("https://example.com/repo.git"), "/code")},
      {"http://example.com:8080/a/b.git:/code:ro:cache",
       mount(git("http://example.com:8080/a/b.git"), "/code", Permission::RO, true)},
      // The stored URL is the parser's serialisation.
      {"https://example.com:/data:rw", mount(swift("https://example.com/"), "/data", Permission::RW)},
      {"https://example.com:443/bucket:/data", mount(swift("https://example.com/bucket"), "/data")},
      // Only a lower-case http(s) scheme makes a git source; other URLs are Swift containers.
      {"HTTPS://Example.COM/r.git:/d", mount(swift("https://example.com/r.git"), "/d")},
      {"ftp://host/x.git:/d", mount(swift("ftp://host/x.git"), "/d")},
      {"https://.git:/d", mount(swift("https://.git/"), "/d")},
      // An unknown permission word is the mount path; the URL keeps the colon before it.
      {"https://h/x:/data:rwx", mount(swift("https://h/x:/data"), "rwx")},
  });
}

TEST(VolumeOption, TargetsAreDataStores) {
  expect_volumes({
      {"src@alpha->dst@beta/out:/data",
       mount(from_store(store("src", "alpha")), "/data", Permission::RO, false, store("dst", "beta", "out"))},
      {"src@alpha->dst@beta->x:/data:rw",
       mount(from_store(store("src", "alpha")), "/data", Permission::RW, false, store("dst", "beta"))},
      {"work@standalone->bkt@standalone/set.tar:/data",
       mount(standalone("work"), "/data", Permission::RO, false, store("bkt", "standalone", "", "set.tar"))},
      {"https://h/r.git->dst@beta:/data",
       mount(git("https://h/r.git"), "/data", Permission::RO, false, store("dst", "beta"))},
      {"src@alpha->nothing:/data", std::nullopt},
      {"src@alpha->:/data", std::nullopt},
      {"src@alpha->dst@b:/data", std::nullopt},
      {"->dst@beta:/data", std::nullopt},
  });
}

TEST(VolumeOption, MalformedSpecificationsAreRefused) {
  expect_volumes({
      {"", std::nullopt},
      {"bkt@mystore", std::nullopt},
      // Once the last piece is read as cache or permission, no colon is left for the mount path.
      {"bkt@mystore:cache", std::nullopt},
      {"bkt@mystore:ro", std::nullopt},
      {"bkt@mystore:ro:cache", std::nullopt},
      // The cache word is case-sensitive: "Cache" is the mount path of the source "bkt@mystore:/data".
      {"bkt@mystore:/data:Cache", std::nullopt},
      // Cache comes last: here "rw" is the permission and "cache" the mount path.
      {"bkt@mystore:/data:cache:rw", std::nullopt},
      {"bkt@m:/data", std::nullopt},
      {"bkt@-store:/data", std::nullopt},
      {"@standalone:/data", std::nullopt},
      {"word:/data", std::nullopt},
      {":/data", std::nullopt},
      {"mailto:xyz:/data", std::nullopt},  // a URL that cannot be a base
      {"http://exa mple.com:/data", std::nullopt},
      // A line feed in the container or the prefix makes no data-store reference.
      {"bkt\n@mystore:/data", std::nullopt},
      {"bkt@mystore/a\nb:/data", std::nullopt},
  });
  EXPECT_EQ(ParseError{Kind::JobVolumeParse}.text(), kVolumeError);
}

TEST(VolumeOption, OversizedAndNonUtf8ValuesAreRefused) {
  const std::string head = "bkt@mystore/";
  const std::string tail = ":/data";
  std::string prefix(kMaxVolumeSpecification - head.size() - tail.size(), 'p');
  expect_volumes({
      {head + prefix + tail, mount(from_store(store("bkt", "mystore", prefix)), "/data")},
      {head + prefix + "p" + tail, std::nullopt},
      {std::string(1 << 20, '@') + ":/d", std::nullopt},
      {"bkt@mystore/\xff:/data", std::nullopt},
      {"\xc3@standalone:/data", std::nullopt},
  });
  // Many "@" and "->" within the limit are read in one pass, without error or delay.
  std::string ats;
  while (ats.size() + 10 < kMaxVolumeSpecification) ats += "@a->";
  expect_volumes({{ats + ":/d", std::nullopt}});
}

TEST(VolumeOption, ConvertsIntoTheMessage) {
  auto parsed = Volume::from_str("bkt@mystore/data:/data:rw");
  ASSERT_TRUE(parsed);
  const v1::Volume copied = *parsed;
  EXPECT_EQ(copied, parsed->message);
  const v1::Volume moved = *std::move(parsed);
  EXPECT_EQ(moved, copied);
  EXPECT_EQ(moved.container, "");
  EXPECT_FALSE(moved.data_store);
}

TEST(VolumeOption, RoundTripsWithTheTextForm) {
  // The text form of a volume is a --volume value: reading it back gives the same volume whenever
  // the form can say it all (an upper-case alias, no archive, no target, a mount path).
  for (const std::string text :
       {"data@STORE1/:/workspace/data:rw:cache", "data@STORE1/dir/sub:/data:ro", "vol1@standalone:/data:rwd",
        "standalone:/data:ro", "https://example.com/repo.git:/code:ro:cache",
        "https://example.com/b:/x:rw"}) {
    SCOPED_TRACE(text);
    auto parsed = Volume::from_str(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(zembu_grpc::text_form(parsed->message), text);
    auto again = Volume::from_str(zembu_grpc::text_form(parsed->message));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);
  }
}

TEST(VolumeOption, ParsesDataStoreReferencesAlone) {
  EXPECT_EQ(VolumeParser::parse_data_store("bkt@mystore/dir/set.tar"),
            store("bkt", "mystore", "dir", "set.tar"));
  EXPECT_EQ(VolumeParser::parse_data_store("bkt@standalone"), store("bkt", "standalone"));
  EXPECT_EQ(VolumeParser::parse_data_store("bkt@mystore:/data"), std::nullopt);
  EXPECT_EQ(VolumeParser::parse_data_store("@mystore"), std::nullopt);
  EXPECT_EQ(VolumeParser::parse_data_store("bkt@my@"), std::nullopt);
}

TEST(VolumeOption, ValidatesContainersAndAliases) {
  struct Case {
    std::string text;
    bool container;
    bool alias;
  };
  for (const auto& c : std::vector<Case>{
           {"abc", true, true},
           {"ab", false, true},
           {"a", false, false},
           {std::string(63, 'c'), true, true},
           {std::string(64, 'c'), false, true},
           {"A0-_.z", true, true},
           {"a_", false, false},
           {"_a", false, false},
           {"-ab", false, false},
           {"ab.", false, false},
           {"a b", false, false},
           {"a@b", false, false},
           {"a/b", false, false},
           {"ab\xc3\xa9z", false, false},
           {"", false, false},
       }) {
    SCOPED_TRACE(c.text);
    using Checked = std::expected<std::string, ParseError>;
    const Checked container =
        c.container ? Checked(c.text) : std::unexpected(ParseError{Kind::ContainerParse});
    EXPECT_EQ(validate_container(c.text), container);
    const Checked alias = c.alias ? Checked(c.text) : std::unexpected(ParseError{Kind::DataStoreAliasParse});
    EXPECT_EQ(validate_alias(c.text), alias);
  }
  EXPECT_EQ(ParseError{Kind::ContainerParse}.text(), "Invalid container format");
  EXPECT_EQ(ParseError{Kind::DataStoreAliasParse}.text(), "Invalid data store alias format");
}

TEST(VolumeOption, ReadsBucketReferences) {
  struct Case {
    std::string text;
    std::expected<Bucket, ParseError> bucket;
  };
  const auto refused = [](Kind kind) { return std::unexpected(ParseError{kind}); };
  for (const auto& c : std::vector<Case>{
           {"bkt@mystore", Bucket{"bkt", "mystore"}},
           {"my.bkt-1@S3_store", Bucket{"my.bkt-1", "S3_store"}},
           {"bkt", refused(Kind::BucketParse)},
           {"", refused(Kind::BucketParse)},
           {"b@mystore", refused(Kind::ContainerParse)},
           {"-bkt@mystore", refused(Kind::ContainerParse)},
           {"@mystore", refused(Kind::ContainerParse)},
           // The container is checked first: its error wins over the alias's.
           {"b@m", refused(Kind::ContainerParse)},
           {"bkt@m", refused(Kind::DataStoreAliasParse)},
           {"bkt@my@store", refused(Kind::DataStoreAliasParse)},
           {"bkt@", refused(Kind::DataStoreAliasParse)},
           {"bkt@mystore/dir", refused(Kind::DataStoreAliasParse)},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_bucket_reference(c.text), c.bucket);
    EXPECT_EQ(Bucket::from_str(c.text), c.bucket);
  }
  EXPECT_EQ(ParseError{Kind::BucketParse}.text(),
            "Invalid bucket reference, must be formatted like container@alias");
}

TEST(VolumeOption, CommandLineShowsWhyAValueIsRefused) {
  CLI::App app;
  std::vector<Volume> volumes;
  utils::add_arg(app, "-v,--volume", volumes, "VOLUME_DEFINITION", "Volume");
  ASSERT_TRUE(zembu::testing::parse_args(app, {"-v", "bkt@mystore:/a", "--volume", "standalone:/b:rw"}));
  ASSERT_EQ(volumes.size(), 2u);
  EXPECT_EQ(static_cast<v1::Volume>(volumes[1]), mount(standalone(), "/b", Permission::RW));

  CLI::App refusing;
  std::vector<Volume> none;
  utils::add_arg(refusing, "-v,--volume", none, "VOLUME_DEFINITION", "Volume");
  auto refused = zembu::testing::parse_args(refusing, {"--volume", "bkt@mystore"});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(kVolumeError), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace zembu::opts::volume
