// Listed remote objects of the three store kinds: their table, JSON and YAML forms, and the name,
// size and digest the sync engine reads from them.
#include <gtest/gtest.h>

#include <descriptor/describe.hpp>
#include <string>
#include <vector>
#include <zembu_common/data/dynamic_object.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>

namespace zembu_common::data::dynamic_object {
namespace {

using model::data::Detail;
using model::data::DetailedObject;
using model::data::Object;
using model::data::SwiftObjectType;
using model::e_tag::ETag;
using model::object::S3Object;
using model::utils::DateTime;

// Checks the one type that holds a Swift, an S3 or a git entry, mostly on constants shared by the
// tests. The table, JSON and YAML tests compare them with exact texts, so a changed constant needs
// its expected texts changed in several tests. The last test builds its own entries and sends
// chunks through checked_download to see where the stream ends in an error. The constants call
// this helper during static initialisation, so the texts given to it must parse or the program
// fails before a test runs.
DateTime at(std::string_view rfc3339) {
  return DateTime::parse(rfc3339).value();
}

// The date of a Swift object is plain text, so the table shows it as it stands, with six decimals
// and no zone. The dates of the other kinds are parsed and written anew: 30.5Z becomes 30.500Z.
const DynamicObject kSwift{
    DetailedObject{Object{"a.txt", "9b2cf535f27731c974343645a3985328", 1536, "text/plain",
                          "2024-05-17T09:12:44.123450", std::nullopt, std::nullopt},
                   Detail{"photos", {SwiftObjectType::Classic{}}}}};
// Holds two different digests so that a mix-up shows: the table must print the large object's tag,
// 0123..., while hash() must give the listing's, d41d.... The tag is given once with quotes and
// once without, and both parse to the same value.
const DynamicObject kSwiftSlo{DetailedObject{
    Object{"big", "d41d8cd98f00b204e9800998ecf8427e", 0, "application/octet-stream", "2024-05-17T09:12:45",
           std::nullopt, ETag::from("\"0123456789abcdef0123456789abcdef\"")},
    Detail{"photos", {SwiftObjectType::Slo{ETag::from("0123456789abcdef0123456789abcdef")}}}}};
const DynamicObject kS3{
    S3Object{"b/c.bin", at("2024-05-01T10:20:30.5Z"), ETag::from("\"abc-2\""), 2048, "GLACIER"}};
// All optional parts are absent. The table then shows - for the date and the description but
// leaves the tag column blank, whereas the git entries show - there too.
const DynamicObject kS3Bare{S3Object{"d", std::nullopt, std::nullopt, 0, std::nullopt}};
const DynamicObject kGit{GitObject{"/work/repo", 0, std::nullopt}};
const DynamicObject kGitDated{GitObject{"f", 5, at("2024-05-01T10:20:30Z")}};

TEST(DynamicObjects, Table) {
  const std::vector<DynamicObject> entries = {kSwift, kSwiftSlo, kS3, kS3Bare, kGit, kGitDated};
  // An empty field list selects the type's own five columns. Otherwise the names given choose the
  // columns and their order, and appear in capitals in the header.
  auto table = [&](const std::vector<std::string>& fields) {
    descriptor::StringWriter out;
    EXPECT_TRUE(descriptor::Describer::describe_list_with_header(entries, fields, out, {}));
    return out.text();
  };
  // The descriptions of Swift objects are styled: green for a plain object, yellow for a static
  // large one.
  EXPECT_EQ(table({}),
            "DATE                       BYTES   NAME       DESCRIPTION         ETAG\n"
            "2024-05-17T09:12:44.123450 1.5 KiB a.txt      \x1b[38;5;10mObject\x1b[39m              "
            "9b2cf535f27731c974343645a3985328\n"
            "2024-05-17T09:12:45        0 B     big        \x1b[38;5;11mStatic Large Object\x1b[39m "
            "0123456789abcdef0123456789abcdef\n"
            "2024-05-01T10:20:30.500Z   2.0 KiB b/c.bin    GLACIER             abc-2\n"
            "-                          0 B     d          -                   \n"
            "-                          0 B     /work/repo -                   -\n"
            "2024-05-01T10:20:30.000Z   5 B     f          -                   -\n");
  // An unknown name does not fail: size gets a column filled with -. The name bytes.x gives the
  // same values as the BYTES column, for example 1536 / 1024 = 1.5 KiB.
  EXPECT_EQ(table({"name", "size", "bytes.x"}),
            "NAME       SIZE BYTES.X\n"
            "a.txt      -    1.5 KiB\n"
            "big        -    0 B\n"
            "b/c.bin    -    2.0 KiB\n"
            "d          -    0 B\n"
            "/work/repo -    0 B\n"
            "f          -    5 B\n");
  // The Swift entries do hold a content type, such as text/plain, but it cannot be reached as a
  // field of the dynamic object.
  for (const auto& entry : entries) EXPECT_EQ(descriptor::to_field(entry, "content_type"), "-");
}

TEST(DynamicObjects, JsonAndYamlWriteThePayloadAlone) {
  struct Case {
    DynamicObject entry;
    std::string json, yaml;
  };
  // Whole seconds are written without decimals here, 10:20:30Z, although the table prints the same
  // date as 10:20:30.000Z. Absent values of an S3 entry are written as null, while a git entry has
  // no tag or storage class key at all.
  const Case cases[] = {
      {kS3,
       R"({"key":"b/c.bin","last_modified":"2024-05-01T10:20:30.500Z","maybe_e_tag":"abc-2","size":2048,)"
       R"("storage_class":"GLACIER"})",
       "key: b/c.bin\n"
       "last_modified: '2024-05-01T10:20:30.500Z'\n"
       "maybe_e_tag: abc-2\n"
       "size: 2048\n"
       "storage_class: GLACIER\n"},
      {kS3Bare, R"({"key":"d","last_modified":null,"maybe_e_tag":null,"size":0,"storage_class":null})",
       "key: d\nlast_modified: null\nmaybe_e_tag: null\nsize: 0\nstorage_class: null\n"},
      {kGit, R"({"key":"/work/repo","last_modified":null,"size":0})",
       "key: /work/repo\nlast_modified: null\nsize: 0\n"},
      {kGitDated, R"({"key":"f","last_modified":"2024-05-01T10:20:30Z","size":5})",
       "key: f\nlast_modified: '2024-05-01T10:20:30Z'\nsize: 5\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zembu_grpc::json::to_json(c.entry).value(), c.json);
    EXPECT_EQ(zembu_grpc::yaml::to_yaml(c.entry).value(), c.yaml);
  }
  // A Swift entry is its detailed object's own form (written out in the listing records' tests).
  const auto& detailed = std::get<DetailedObject>(kSwift.value);
  EXPECT_TRUE(zembu_grpc::json::to_json(kSwift).value().starts_with(R"({"object":{"name":"a.txt",)"));
  EXPECT_EQ(zembu_grpc::json::to_json(kSwift).value(), zembu_grpc::json::to_json(detailed).value());
  EXPECT_EQ(zembu_grpc::yaml::to_yaml(kSwift).value(), zembu_grpc::yaml::to_yaml(detailed).value());
  // Entries of different kinds can share one list, and nothing in the output names the kind; only
  // the keys differ.
  EXPECT_EQ(zembu_grpc::json::to_json(std::vector<DynamicObject>{kGit, kS3Bare}).value(),
            R"([{"key":"/work/repo","last_modified":null,"size":0},)"
            R"({"key":"d","last_modified":null,"maybe_e_tag":null,"size":0,"storage_class":null}])");
  // The text has the form a git entry is written in, yet it is not read back: the conversion goes
  // one way.
  EXPECT_FALSE(zembu_grpc::json::from_json<DynamicObject>(R"({"key":"f","last_modified":null,"size":5})"));
}

TEST(DynamicObjects, NameSizeAndHash) {
  struct Case {
    DynamicObject entry;
    std::string name;
    std::uint64_t size;
    std::string hash;
  };
  // An entry without a tag has an empty text as its hash, not an absent value. The hash of an S3
  // entry keeps the number of parts, as in abc-2, so it is not necessarily an MD5.
  const Case cases[] = {
      {kSwift, "a.txt", 1536, "9b2cf535f27731c974343645a3985328"},
      // The hash is the listing's, not the large object's tag.
      {kSwiftSlo, "big", 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {kS3, "b/c.bin", 2048, "abc-2"},
      {kS3Bare, "d", 0, ""},
      {kGitDated, "f", 5, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.entry.name(), c.name);
    EXPECT_EQ(c.entry.size(), c.size) << c.name;
    EXPECT_EQ(c.entry.hash(), c.hash) << c.name;
  }
  model::object::S3ListedObject listed;
  listed.key = "k";
  listed.size = 3;
  EXPECT_EQ(DynamicObject::from(listed).value(),
            (DynamicObject{S3Object{"k", std::nullopt, std::nullopt, 3, std::nullopt}}));
  // With neither key nor size set, the conversion fails instead of giving an entry with an empty
  // name.
  EXPECT_FALSE(DynamicObject::from(model::object::S3ListedObject{}));
}

// The rules the cases pin down: the bytes sent must add up to the listed size, and a plain MD5 tag
// must match them as well. A listed size of 0 is not enforced for an S3 entry, unless its tag is
// the MD5 of no bytes and the answer does not carry a different tag.
TEST(DynamicObjects, ADownloadIsCheckedAgainstTheListedSizeAndTheMd5OfAPlainObject) {
  const std::string hello = "hello";  // MD5 5d41402abc4b2a76b9719d911017c592
  const auto s3 = [](std::string tag, std::uint64_t size) {
    return DynamicObject{S3Object{"k", std::nullopt, ETag::from(tag), size, std::nullopt}};
  };
  // The digest is that of hello whatever the size, so the case with size 0 fails on its size
  // alone: for a plain Swift object a listed 0 is binding.
  const auto swift = [](SwiftObjectType type, std::uint64_t size) {
    return DynamicObject{DetailedObject{
        Object{"k", "5d41402abc4b2a76b9719d911017c592", size, "", "", std::nullopt, std::nullopt},
        Detail{"c", std::move(type)}}};
  };
  struct Case {
    const char* name;
    DynamicObject object;
    std::vector<std::string> chunks;
    std::string error;  // the error the stream ends with; empty: it ends cleanly
    // What the download's answer said about the object. The default stands for an answer with no
    // tag and no key encryption.
    download_response::Served served = {};
  };
  // Has the 32 digits of an MD5, so it is compared and must fail; the same digits followed by -2
  // are a tag of parts and are not compared.
  const std::string wrong_md5 = "\"00000000000000000000000000000000\"";
  const std::string no_bytes_md5 = "\"d41d8cd98f00b204e9800998ecf8427e\"";
  const Case cases[] = {
      {"the listed bytes", s3("\"5d41402abc4b2a76b9719d911017c592\"", 5), {"hel", "lo"}, ""},
      {"fewer", s3("\"5d41402abc4b2a76b9719d911017c592\"", 5), {"xx"}, "the store sent 2 of the 5 bytes"},
      {"more", s3("\"5d41402abc4b2a76b9719d911017c592\"", 5), {"hello", "!"}, "more than the 5 bytes"},
      {"as many, other bytes", s3(wrong_md5, 5), {hello}, "do not have the object's MD5"},
      {"a tag of parts is no MD5", s3("\"00000000000000000000000000000000-2\"", 5), {hello}, ""},
      {"listed empty: taken as it comes", s3(wrong_md5, 0), {hello}, ""},
      {"under a key of the key service: its size only",
       s3(wrong_md5, 5),
       {hello},
       "",
       {.key_encrypted = true}},
      {"under the store's own key: its MD5", s3(wrong_md5, 5), {hello}, "MD5", {.e_tag = wrong_md5}},
      {"tagged as no bytes: arrives empty", s3(no_bytes_md5, 0), {}, "", {.e_tag = no_bytes_md5}},
      {"tagged as no bytes: nothing else", s3(no_bytes_md5, 0), {hello}, "more than the 0 bytes"},
      {"tagged as no bytes, answered with another tag: a large object",
       s3(no_bytes_md5, 0),
       {hello},
       "",
       {.e_tag = "\"4bb1b1307c395185d7c92ae9dc130e03\""}},
      {"a plain empty Swift object", swift({SwiftObjectType::Classic{}}, 0), {"x"}, "more than the 0 bytes"},
      {"a plain Swift object", swift({SwiftObjectType::Classic{}}, 5), {"hellO"}, "MD5"},
      {"a Swift large object: its size only",
       DynamicObject{DetailedObject{Object{"k", "0", 5, "", "", std::nullopt, std::nullopt},
                                    Detail{"c", {SwiftObjectType::Slo{ETag::from("0")}}}}},
       {"hellO"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source lambda refers to this counter and to the case, so both must outlive the checked
    // stream. Once the chunks are used up it answers with the end however often it is asked.
    std::size_t next = 0;
    auto checked = checked_download(
        download_response::ByteStream([&]() -> std::optional<download_response::ByteStream::Item> {
          if (next == c.chunks.size()) return std::nullopt;
          return c.chunks[next++];
        }),
        c.object, c.served);
    std::string error;
    // Two levels are told apart here: an empty optional is the end of the stream, while an item
    // without a value is an error. For the chunk xx of 5 listed bytes, the first item is good and
    // the error comes after it.
    while (auto item = checked.recv()) {
      if (!*item) {
        error = item->error().text();
        break;
      }
    }
    EXPECT_FALSE(checked.recv().has_value());  // an error is the end
    // A clean end needs its own comparison, because searching for an empty text succeeds in any
    // message and would hide an unexpected error.
    if (c.error.empty())
      EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace zembu_common::data::dynamic_object
