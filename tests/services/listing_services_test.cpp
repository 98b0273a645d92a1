// The listing records against the object store of this folder's fixtures: the listings that the
// store wrote for the objects swift_data.py uploaded (with the store's own clients) are read with
// the records' readers, completed into detailed objects as the Swift back end does, and asked
// whether the local files they were uploaded from are in sync, and copies of them with one byte
// changed. The store decides the tags here, so a digest rule that only agrees with our own unit
// tests shows up as a wrong answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu_common/model/data.hpp>
#include <zembu_common/model/e_tag.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_common/utils/digest.hpp>
#include <zembu_grpc/codec_impl.hpp>  // the fixture records below
#include <zembu_grpc/json/mapping.hpp>

namespace {

using zembu_common::model::data::Detail;
using zembu_common::model::data::DetailedObject;
using zembu_common::model::data::Object;
using zembu_common::model::data::SwiftObjectType;
using zembu_common::model::e_tag::ETag;
using zembu_common::model::object::S3ListedObject;
using zembu_common::model::object::S3Object;
using zembu_common::utils::digest::ByteRange;
using zembu_common::utils::digest::LocalFileHasher;
using zembu_common::utils::digest::PathHasher;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;

// What fixture.json says (the keys this test has no use for are skipped).
struct LocalFileEntry {
  std::string path;
  std::uint64_t size = 0;

  static constexpr std::string_view type_name = "LocalFileEntry";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&LocalFileEntry::path>(0, "path"),
                                  field<&LocalFileEntry::size>(0, "size"));
  }
};

struct UploadedObject {
  std::string file;  // the key of its local file
  std::string upload;
  std::optional<std::uint64_t> segment_size;
  std::optional<std::uint64_t> part_size;

  static constexpr std::string_view type_name = "UploadedObject";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = UploadedObject;
    return zembu_grpc::field_list(field<&T::file>(0, "file"), field<&T::upload>(0, "upload"),
                                  field<&T::segment_size>(0, "segment_size").json("segment_size"),
                                  field<&T::part_size>(0, "part_size").json("part_size"));
  }
};

struct Fixture {
  std::string container;
  std::string segments_container;
  std::map<std::string, LocalFileEntry> files;
  std::map<std::string, UploadedObject> objects;
  std::map<std::string, std::string> listings;

  static constexpr std::string_view type_name = "Fixture";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    using T = Fixture;
    return zembu_grpc::field_list(
        field<&T::container>(0, "container"),
        field<&T::segments_container>(0, "segments_container").json("segments_container"),
        field<&T::files>(0, "files"), field<&T::objects>(0, "objects"), field<&T::listings>(0, "listings"));
  }
};

using Headers = std::map<std::string, std::string>;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

/// A header's value, its name compared without case as HTTP does.
std::optional<std::string> header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (std::ranges::equal(key, name, [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return value;
  }
  return std::nullopt;
}

/// The text of the first <tag> element of `xml`, its character references decoded; none without one.
std::optional<std::string> element_text(std::string_view xml, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">", close = "</" + std::string(tag) + ">";
  const auto begin = xml.find(open);
  if (begin == std::string_view::npos) return std::nullopt;
  const auto end = xml.find(close, begin);
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view raw = xml.substr(begin + open.size(), end - begin - open.size());
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&#34;", '"'}};
  std::string text;
  while (!raw.empty()) {
    const auto* entity =
        std::ranges::find_if(kEntities, [&](const auto& e) { return raw.starts_with(e.first); });
    if (entity != std::end(kEntities)) {
      text += entity->second;
      raw.remove_prefix(entity->first.size());
    } else {
      text += raw.front();
      raw.remove_prefix(1);
    }
  }
  return text;
}

/// The <Contents> entries of a ListObjectsV2 answer, as the S3 client hands them over.
std::vector<S3ListedObject> s3_entries(std::string_view xml) {
  std::vector<S3ListedObject> entries;
  constexpr std::string_view kOpen = "<Contents>", kClose = "</Contents>";
  for (auto at = xml.find(kOpen); at != std::string_view::npos; at = xml.find(kOpen, at)) {
    const auto end = xml.find(kClose, at);
    EXPECT_NE(end, std::string_view::npos) << "unterminated <Contents>";
    const std::string_view entry = xml.substr(at, end - at);
    S3ListedObject listed{element_text(entry, "Key"), element_text(entry, "LastModified"),
                          element_text(entry, "ETag"), std::nullopt, element_text(entry, "StorageClass")};
    if (const auto size = element_text(entry, "Size")) {
      std::uint64_t n = 0;
      const auto [ptr, ec] = std::from_chars(size->data(), size->data() + size->size(), n);
      EXPECT_TRUE(ec == std::errc() && ptr == size->data() + size->size()) << *size;
      listed.size = n;
    }
    entries.push_back(std::move(listed));
    at = end;
  }
  return entries;
}

/// Everything the fixtures left, read once per test.
class StoreListings : public testing::Test {
 protected:
  void SetUp() override {
    const char* folder = std::getenv("ZEMBU_SWIFT_DATA");
    ASSERT_NE(folder, nullptr) << "ZEMBU_SWIFT_DATA names the folder of the swift_data fixture";
    data_ = folder;
    auto read = zembu_grpc::json::from_json<Fixture>(read_file(data_ / "fixture.json"));
    ASSERT_TRUE(read) << read.error().text();
    fixture_ = std::move(*read);

    // The store's own bodies, read by the records' strict readers: a key the store adds that the
    // records do not know ("s3_etag") must be skipped, and a key it leaves out ("manifest") read as
    // none.
    auto objects = zembu_grpc::json::from_json<std::vector<Object>>(read_file(listing("swift")));
    ASSERT_TRUE(objects) << objects.error().text();
    for (Object& object : *objects) swift_.emplace(object.name, std::move(object));
    auto segments = zembu_grpc::json::from_json<std::vector<Object>>(read_file(listing("swift_segments")));
    ASSERT_TRUE(segments) << segments.error().text();
    segments_ = std::move(*segments);
    auto heads =
        zembu_grpc::json::from_json<std::map<std::string, Headers>>(read_file(listing("swift_heads")));
    ASSERT_TRUE(heads) << heads.error().text();
    heads_ = std::move(*heads);

    for (const S3ListedObject& listed : s3_entries(read_file(listing("s3")))) {
      auto object = S3Object::from(listed);
      ASSERT_TRUE(object) << object.error().text();
      s3_.emplace(object->key, std::move(*object));
    }
  }

  fs::path listing(const std::string& key) const { return data_ / fixture_.listings.at(key); }
  const LocalFileEntry& local(const std::string& object) const {
    return fixture_.files.at(fixture_.objects.at(object).file);
  }

  /// The listed object completed as a Swift back end would: a dynamic large object (its HEAD
  /// names the manifest) with the objects under the manifest's prefix in listing order, a static
  /// large object with the listing's tag, anything else plain.
  DetailedObject detailed(const std::string& name) const {
    const Object& entry = swift_.at(name);
    const Headers& head = heads_.at(name);
    if (auto manifest =
            entry.manifest ? std::optional<std::string>(entry.manifest) : header(head, "X-Object-Manifest")) {
      const auto slash = manifest->find('/');
      EXPECT_NE(slash, std::string::npos) << *manifest;
      const std::string container = manifest->substr(0, slash), prefix = manifest->substr(slash + 1);
      EXPECT_EQ(container, fixture_.segments_container);
      SwiftObjectType::Dlo dlo;
      for (const Object& segment : segments_) {
        if (segment.name.starts_with(prefix))
          dlo.segments.push_back({segment, Detail{container, {SwiftObjectType::Classic{}}}});
      }
      return {entry, {fixture_.container, {std::move(dlo)}}};
    }
    if (entry.slo_etag) return {entry, {fixture_.container, {SwiftObjectType::Slo{*entry.slo_etag}}}};
    return {entry, {fixture_.container, {SwiftObjectType::Classic{}}}};
  }

  /// The size the sync engine compares with the local file's before it asks the record: a dynamic
  /// large object is listed as its empty manifest, so its size is that of its segments.
  static std::uint64_t remote_size(const DetailedObject& object) {
    const auto* dlo = std::get_if<SwiftObjectType::Dlo>(&object.detail.object_type.value);
    if (!dlo) return object.object.bytes;
    std::uint64_t size = 0;
    for (const DetailedObject& segment : dlo->segments) size += segment.object.bytes;
    return size;
  }

  fs::path data_;
  Fixture fixture_;
  std::map<std::string, Object> swift_;
  std::vector<Object> segments_;
  std::map<std::string, Headers> heads_;
  std::map<std::string, S3Object> s3_;
};

/// A listed object of either store road.
using Remote = std::variant<DetailedObject, S3Object>;

bool in_sync(const Remote& remote, const LocalFileHasher& file) {
  return std::visit([&](const auto& object) { return object.is_sync_with(file); }, remote);
}

TEST_F(StoreListings, EveryUploadIsListedWithTheKindItsWayOfUploadGives) {
  ASSERT_EQ(swift_.size(), fixture_.objects.size());
  ASSERT_EQ(s3_.size(), fixture_.objects.size());
  for (const auto& [name, uploaded] : fixture_.objects) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(swift_.contains(name));
    ASSERT_TRUE(s3_.contains(name));
    const DetailedObject object = detailed(name);
    const auto& kind = object.detail.object_type.value;
    const std::uint64_t size = local(name).size;
    EXPECT_EQ(remote_size(object), size);
    EXPECT_EQ(std::stoull(header(heads_.at(name), "Content-Length").value()), size);
    // The tag of a HEAD answer, quotes and all, parses to the tag the listing gives.
    const ETag head_tag = ETag::from(header(heads_.at(name), "Etag").value());

    if (uploaded.upload == "swift") {
      EXPECT_TRUE(std::holds_alternative<SwiftObjectType::Classic>(kind));
      EXPECT_EQ(head_tag.debug(), ETag{ETag::Md5{object.object.hash}}.debug());
      EXPECT_EQ(s3_.at(name).maybe_e_tag.value().debug(), head_tag.debug());
    } else if (uploaded.upload == "swift dlo") {
      const auto* dlo = std::get_if<SwiftObjectType::Dlo>(&kind);
      ASSERT_NE(dlo, nullptr);
      const std::uint64_t segment = uploaded.segment_size.value();
      EXPECT_EQ(dlo->segments.size(), (size + segment - 1) / segment);
      EXPECT_EQ(object.detail.object_type.description().text,
                "Dynamic Large Object (" + std::to_string(dlo->segments.size()) + ")");
      // The manifest itself is empty; the store tags the whole the way a static one is tagged.
      EXPECT_EQ(object.object.bytes, 0u);
      std::vector<std::string> hashes;
      for (const DetailedObject& s : dlo->segments) hashes.push_back(s.object.hash);
      EXPECT_EQ(head_tag.debug(), ETag::from_multiple(hashes, false).value().debug());
    } else {
      // A multipart upload through the S3 API is kept as a static large object too.
      const auto* slo = std::get_if<SwiftObjectType::Slo>(&kind);
      ASSERT_NE(slo, nullptr);
      EXPECT_EQ(header(heads_.at(name), "X-Static-Large-Object"), "True");
      EXPECT_EQ(slo->tag.debug(), head_tag.debug());
      EXPECT_FALSE(slo->tag.is_multipart());
    }
  }
  // The same file in the same pieces gives the same tag, whichever API uploaded it.
  const auto slo_tag = [&](const std::string& name) {
    return std::get<SwiftObjectType::Slo>(detailed(name).detail.object_type.value).tag;
  };
  EXPECT_EQ(slo_tag("s3-multipart.bin").debug(), slo_tag("slo-100.bin").debug());
  EXPECT_NE(slo_tag("slo-50.bin").debug(), slo_tag("slo-100.bin").debug());
}

TEST_F(StoreListings, S3EntriesReadWithTheirDatesSizesAndTags) {
  for (const auto& [name, object] : s3_) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(object.last_modified.has_value());
    EXPECT_TRUE(object.last_modified->millis_text().ends_with(".000Z"))
        << object.last_modified->millis_text();
    EXPECT_EQ(object.size, swift_.at(name).bytes);
    EXPECT_EQ(object.storage_class, "STANDARD");
  }
  // The tag of an upload in parts is the MD5 of the parts' digests, "-" and their count, with the
  // parts as long as the uploader made them.
  const std::string name = "s3-multipart.bin";
  const std::uint64_t part = fixture_.objects.at(name).part_size.value();
  const LocalFileEntry& file = local(name);
  std::vector<std::string> digests;
  for (std::uint64_t offset = 0; offset < file.size; offset += part)
    digests.push_back(zembu_common::utils::digest::md5_file(file.path, ByteRange{offset, part}).value());
  ASSERT_EQ(digests.size(), 2u);
  const ETag expected = ETag::from_multiple(digests, true).value();
  EXPECT_EQ(s3_.at(name).maybe_e_tag.value().debug(), expected.debug());
  EXPECT_EQ(expected.text(), expected.digest() + "-2");
}

struct SyncCase {
  std::string what;
  Remote remote;
  std::string file;  // the key of the local file in the fixture
  bool in_sync;
};

class SyncWithStore : public StoreListings {
 protected:
  std::vector<SyncCase> cases() const {
    return {
        {"plain object", detailed("plain.txt"), "plain", true},
        {"dynamic large object", detailed("dlo.bin"), "dlo", true},
        {"static large object in 100 MiB segments", detailed("slo-100.bin"), "big", true},
        {"static large object in 50 MiB segments", detailed("slo-50.bin"), "big", false},
        {"S3 upload in 100 MiB parts, listed through Swift", detailed("s3-multipart.bin"), "big", true},
        {"plain object listed through S3", s3_.at("plain.txt"), "plain", true},
        {"S3 upload in 100 MiB parts", s3_.at("s3-multipart.bin"), "big", true},
    };
  }

  /// Checks every case whose local file is `file`, against `path`.
  static void expect_cases(const std::vector<SyncCase>& cases, const std::string& file, const fs::path& path,
                           bool changed) {
    const PathHasher hasher(path);
    for (const SyncCase& c : cases) {
      if (c.file != file) continue;
      // The sync engine only asks when the sizes agree.
      const std::uint64_t remote = std::visit(
          [](const auto& o) -> std::uint64_t {
            if constexpr (std::same_as<std::remove_cvref_t<decltype(o)>, S3Object>)
              return o.size;
            else
              return remote_size(o);
          },
          c.remote);
      ASSERT_EQ(remote, fs::file_size(path)) << c.what;
      EXPECT_EQ(in_sync(c.remote, hasher), c.in_sync && !changed) << c.what;
    }
  }
};

TEST_F(SyncWithStore, UploadedFilesAreInSyncUnlessStoredInOtherPieces) {
  const auto all = cases();
  for (const auto& [key, file] : fixture_.files) expect_cases(all, key, file.path, false);
}

/// Flips the byte at `offset` of the file.
void flip_byte(const fs::path& path, std::uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << path;
  unsigned char byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  byte ^= 0xff;
  ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  ::close(fd);
}

TEST_F(SyncWithStore, OneChangedByteIsNeverInSync) {
  // The copies go beside the fixture's files, whose cleanup removes whatever a failed run leaves.
  std::string pattern = (data_ / "files" / "changed-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
  const fs::path folder = pattern;
  const auto all = cases();
  // The first and last byte of a piece, where an off-by-one in the ranges would hide a change.
  const std::uint64_t big = fixture_.files.at("big").size, dlo = fixture_.files.at("dlo").size;
  const std::map<std::string, std::vector<std::uint64_t>> offsets = {
      {"plain", {0}},
      {"dlo", {kMiB - 1, kMiB, dlo - 1}},
      {"big", {100 * kMiB - 1, big - 1}},
  };
  for (const auto& [key, at] : offsets) {
    const fs::path copy = folder / key;
    fs::copy_file(fixture_.files.at(key).path, copy);
    expect_cases(all, key, copy, false);  // the copy itself is in sync
    for (const std::uint64_t offset : at) {
      SCOPED_TRACE(key + " changed at " + std::to_string(offset));
      flip_byte(copy, offset);
      expect_cases(all, key, copy, true);
      flip_byte(copy, offset);
    }
  }
  fs::remove_all(folder);
}

}  // namespace
