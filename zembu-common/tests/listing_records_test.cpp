// The store listing records: Swift listings read strictly, the JSON and YAML of listed objects and
// container entries, the container table, S3 entries and storage classes, git branches read from a
// real repository, and listing pages.
#include <git2.h>
#include <gtest/gtest.h>

#include <descriptor/describe.hpp>
#include <string>
#include <variant>
#include <vector>
#include <zembu_common/model/bucket.hpp>
#include <zembu_common/model/data.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::model {
namespace {

using bucket::Bucket;
using bucket::GitBranch;
using bucket::S3Bucket;
using bucket::S3ListedBucket;
using data::Container;
using data::DetailedObject;
using data::ListResult;
using data::ManifestSegment;
using data::Object;
using data::SwiftObjectType;
using e_tag::ETag;
using object::EntryError;
using object::S3ListedObject;
using object::S3Object;
using utils::DateTime;

// The result is unwrapped without a check here, so pass only literals that are known to parse.
DateTime at(std::string_view rfc3339) {
  return DateTime::parse(rfc3339).value();
}

// ------------------------------------------------------------------------------------------------
// Swift listings

const Object kPlain{"a.txt",      "9b2cf535f27731c974343645a3985328", 5,
                    "text/plain", "2024-05-17T09:12:44.123450",       std::nullopt,
                    std::nullopt};

// A record may be an object with its keys in any order or an array with its values in field order.
// Errors are compared as whole texts, position included, so a change in wording or in where the
// reader stops shows up here.
TEST(SwiftListing, ObjectsReadStrictly) {
  // The braces are left out so that a row can put further keys in front of these fields and still
  // form one object.
  constexpr std::string_view kFields =
      R"("name":"a.txt","hash":"9b2cf535f27731c974343645a3985328","bytes":5,"content_type":"text/plain",)"
      R"("last_modified":"2024-05-17T09:12:44.123450")";
  const std::string plain = "{" + std::string(kFields) + "}";
  // The quotes that are part of the ETag's text in the listing are gone once it is read, and 32
  // hex digits without a part count give the Md5 form.
  Object slo = kPlain;
  slo.slo_etag = ETag{ETag::Md5{"d41d8cd98f00b204e9800998ecf8427e"}};
  Object dlo = kPlain;
  dlo.manifest = "segments/a.txt/";
  struct Case {
    std::string json;
    std::variant<std::vector<Object>, std::string> result;  // the objects or the exact error
  };
  // The column mostly points at the last character read. In [{"bytes":"5"}] the closing quote of
  // "5" is character 13, and a missing field is reported at the closing brace, naming the first
  // absent field in declaration order. Key names match exactly, so "Name" is skipped as unknown
  // and name is then missing. 18446744073709551616 is one above the largest u64, so it is taken as
  // a floating point number and refused. An eighth array value is reported as trailing characters
  // at its own column, 75.
  const Case cases[] = {
      {"[]", std::vector<Object>{}},
      {"[" + plain + "]", std::vector{kPlain}},
      {R"([{"slo_etag":null,"manifest":null,)" + std::string(kFields) + "}]", std::vector{kPlain}},
      {R"([{"slo_etag":"\"d41d8cd98f00b204e9800998ecf8427e\"",)" + std::string(kFields) + "}]",
       std::vector{slo}},
      {R"([{"manifest":"segments/a.txt/",)" + std::string(kFields) + "}]", std::vector{dlo}},
      // Keys the record does not know are skipped with their values.
      {R"([{"symlink_path":{"a":[1,{"b":null}]},)" + std::string(kFields) + "}]", std::vector{kPlain}},
      // One value per field, in order, the optional ones possibly null.
      {R"([["a.txt","9b2cf535f27731c974343645a3985328",5,"text/plain","2024-05-17T09:12:44.123450",null,null]])",
       std::vector{kPlain}},
      {R"([["a.txt","9b2cf535f27731c974343645a3985328",5,"text/plain","2024-05-17T09:12:44.123450",null]])",
       "invalid length 6, expected struct Object with 7 elements at line 1 column 94"},
      {R"([["a.txt","9b2cf535f27731c974343645a3985328",5,"text/plain","x",null,null,1]])",
       "trailing characters at line 1 column 75"},
      {"[" + plain + R"(,{"name":"b"}])", "missing field `hash` at line 1 column 155"},
      {R"([{"name":"a.txt","hash":"h","bytes":5,"last_modified":"t"}])",
       "missing field `content_type` at line 1 column 58"},
      {R"([{"name":"a","name":"b"}])", "duplicate field `name` at line 1 column 19"},
      {R"([{"Name":"a.txt","hash":"h","bytes":5,"content_type":"c","last_modified":"t"}])",
       "missing field `name` at line 1 column 77"},
      {R"([{"bytes":"5"}])", "invalid type: string \"5\", expected u64 at line 1 column 13"},
      {R"([{"bytes":-1}])", "invalid value: integer `-1`, expected u64 at line 1 column 12"},
      {R"([{"bytes":1.0}])", "invalid type: floating point `1.0`, expected u64 at line 1 column 13"},
      {R"([{"bytes":1e2}])", "invalid type: floating point `100.0`, expected u64 at line 1 column 13"},
      {R"([{"bytes":18446744073709551616}])",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 30"},
      {R"([{"bytes":null}])", "invalid type: null, expected u64 at line 1 column 14"},
      {R"([{"bytes":true}])", "invalid type: boolean `true`, expected u64 at line 1 column 14"},
      {R"([{"slo_etag":5}])", "invalid type: integer `5`, expected a string at line 1 column 14"},
      {"[5]", "invalid type: integer `5`, expected struct Object at line 1 column 2"},
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto read = zembu_grpc::json::from_json<std::vector<Object>>(c.json);
    // The alternative held by the row decides what is expected: a vector means the text must read,
    // a string means it must fail with that error.
    if (const auto* objects = std::get_if<std::vector<Object>>(&c.result)) {
      EXPECT_EQ(read.value(), *objects) << c.json;
    } else {
      // A fatal check, because there is no error to compare when the read succeeds. It ends the
      // whole test, so later rows do not run.
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error().text(), std::get<std::string>(c.result)) << c.json;
    }
  }
}

// In the array form the order is name, bytes, count, last_modified. The object row puts count
// first to show that order does not matter there. An array that is too short is reported at its
// closing bracket, column 16 for ["data",1536,3] inside the list.
TEST(SwiftListing, ContainersReadStrictly) {
  const Container kData{"data", 1536, 3, "2024-05-17T09:12:44.123450"};
  struct Case {
    std::string json;
    std::variant<std::vector<Container>, std::string> result;
  };
  const Case cases[] = {
      {R"([{"count":3,"bytes":1536,"name":"data","last_modified":"2024-05-17T09:12:44.123450"}])",
       std::vector{kData}},
      {R"([["data",1536,3,"2024-05-17T09:12:44.123450"]])", std::vector{kData}},
      {R"([["data",1536,3]])",
       "invalid length 3, expected struct Container with 4 elements at line 1 column 16"},
      {R"([{"name":"data","bytes":1536,"last_modified":"t"}])", "missing field `count` at line 1 column 49"},
      {R"(["data"])", "invalid type: string \"data\", expected struct Container at line 1 column 7"},
  };
  for (const auto& c : cases) {
    auto read = zembu_grpc::json::from_json<std::vector<Container>>(c.json);
    if (const auto* containers = std::get_if<std::vector<Container>>(&c.result)) {
      EXPECT_EQ(read.value(), *containers) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error().text(), std::get<std::string>(c.result)) << c.json;
    }
  }
}

// ------------------------------------------------------------------------------------------------
// Listed objects written

DetailedObject detailed(Object object, SwiftObjectType type) {
  // The container is fixed to photos, which the expected texts below repeat for the objects and
  // for their segments alike.
  return {std::move(object), {"photos", std::move(type)}};
}

// A kind without a payload is written as a bare name. One with a payload becomes an object with a
// single key in JSON and a tag in front of the value in YAML. The segments of a DLO are full
// records with a detail of their own, so the writers have to recurse.
TEST(SwiftObjects, JsonAndYaml) {
  Object slo_object = kPlain;
  // ETag::from takes the surrounding quotes off, which is why the expected texts show the bare
  // digest.
  slo_object.slo_etag = ETag::from("\"d41d8cd98f00b204e9800998ecf8427e\"");
  const Object segment{"seg/0", "h0", 3, "application/octet-stream", "t", std::nullopt, std::nullopt};
  // The same segment appears twice with different kinds, so that a nested list covers both a kind
  // that is a plain name and one that carries a payload.
  const DetailedObject with_segments = detailed(
      kPlain, {SwiftObjectType::Dlo{{detailed(segment, {SwiftObjectType::Classic{}}),
                                     detailed(segment, {SwiftObjectType::Slo{ETag::from("abc-2")}})}}});
  struct Case {
    DetailedObject object;
    std::string json;
    std::string yaml;
  };
  // The YAML writer quotes the date, which a YAML reader could otherwise take for a timestamp, and
  // leaves a plain word such as t unquoted. Absent optional fields are written as null in both
  // formats and are not left out.
  const Case cases[] = {
      {detailed(kPlain, {SwiftObjectType::Classic{}}),
       R"({"object":{"name":"a.txt","hash":"9b2cf535f27731c974343645a3985328","bytes":5,)"
       R"("content_type":"text/plain","last_modified":"2024-05-17T09:12:44.123450","manifest":null,)"
       R"("slo_etag":null},"detail":{"container":"photos","object_type":"Classic"}})",
       "object:\n"
       "  name: a.txt\n"
       "  hash: 9b2cf535f27731c974343645a3985328\n"
       "  bytes: 5\n"
       "  content_type: text/plain\n"
       "  last_modified: '2024-05-17T09:12:44.123450'\n"
       "  manifest: null\n"
       "  slo_etag: null\n"
       "detail:\n"
       "  container: photos\n"
       "  object_type: Classic\n"},
      {detailed(slo_object, {SwiftObjectType::Slo{*slo_object.slo_etag}}),
       R"({"object":{"name":"a.txt","hash":"9b2cf535f27731c974343645a3985328","bytes":5,)"
       R"("content_type":"text/plain","last_modified":"2024-05-17T09:12:44.123450","manifest":null,)"
       R"("slo_etag":"d41d8cd98f00b204e9800998ecf8427e"},)"
       R"("detail":{"container":"photos","object_type":{"SLO":"d41d8cd98f00b204e9800998ecf8427e"}}})",
       "object:\n"
       "  name: a.txt\n"
       "  hash: 9b2cf535f27731c974343645a3985328\n"
       "  bytes: 5\n"
       "  content_type: text/plain\n"
       "  last_modified: '2024-05-17T09:12:44.123450'\n"
       "  manifest: null\n"
       "  slo_etag: d41d8cd98f00b204e9800998ecf8427e\n"
       "detail:\n"
       "  container: photos\n"
       "  object_type: !SLO d41d8cd98f00b204e9800998ecf8427e\n"},
      {with_segments,
       R"({"object":{"name":"a.txt","hash":"9b2cf535f27731c974343645a3985328","bytes":5,)"
       R"("content_type":"text/plain","last_modified":"2024-05-17T09:12:44.123450","manifest":null,)"
       R"("slo_etag":null},"detail":{"container":"photos","object_type":{"DLO":[)"
       R"({"object":{"name":"seg/0","hash":"h0","bytes":3,"content_type":"application/octet-stream",)"
       R"("last_modified":"t","manifest":null,"slo_etag":null},)"
       R"("detail":{"container":"photos","object_type":"Classic"}},)"
       R"({"object":{"name":"seg/0","hash":"h0","bytes":3,"content_type":"application/octet-stream",)"
       R"("last_modified":"t","manifest":null,"slo_etag":null},)"
       R"("detail":{"container":"photos","object_type":{"SLO":"abc-2"}}}]}}})",
       "object:\n"
       "  name: a.txt\n"
       "  hash: 9b2cf535f27731c974343645a3985328\n"
       "  bytes: 5\n"
       "  content_type: text/plain\n"
       "  last_modified: '2024-05-17T09:12:44.123450'\n"
       "  manifest: null\n"
       "  slo_etag: null\n"
       "detail:\n"
       "  container: photos\n"
       "  object_type: !DLO\n"
       "  - object:\n"
       "      name: seg/0\n"
       "      hash: h0\n"
       "      bytes: 3\n"
       "      content_type: application/octet-stream\n"
       "      last_modified: t\n"
       "      manifest: null\n"
       "      slo_etag: null\n"
       "    detail:\n"
       "      container: photos\n"
       "      object_type: Classic\n"
       "  - object:\n"
       "      name: seg/0\n"
       "      hash: h0\n"
       "      bytes: 3\n"
       "      content_type: application/octet-stream\n"
       "      last_modified: t\n"
       "      manifest: null\n"
       "      slo_etag: null\n"
       "    detail:\n"
       "      container: photos\n"
       "      object_type: !SLO abc-2\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zembu_grpc::json::to_json(c.object).value(), c.json);
    EXPECT_EQ(zembu_grpc::yaml::to_yaml(c.object).value(), c.yaml);
    // Reading the JSON back must give an equal record, nested segments included. YAML is only
    // compared as text.
    EXPECT_EQ(zembu_grpc::json::from_json<DetailedObject>(c.json).value(), c.object);
  }
}

// The kind is written and read here without a record around it, which brings out the edge cases:
// an empty segment list, an ETag of nothing but quotes, and one that looks like a number.
TEST(SwiftObjects, KindsOnTheirOwn) {
  struct Case {
    SwiftObjectType type;
    std::string json, yaml;
  };
  // The tag made of two quotes keeps them, so it stays distinct from an empty text. In YAML the
  // tag 123 must be quoted, or a reader would take it for a number.
  const Case cases[] = {
      {{SwiftObjectType::Classic{}}, R"("Classic")", "Classic\n"},
      {{SwiftObjectType::Dlo{}}, R"({"DLO":[]})", "!DLO []\n"},
      {{SwiftObjectType::Slo{ETag::from("\"\"")}}, R"({"SLO":"\"\""})", "!SLO '\"\"'\n"},
      {{SwiftObjectType::Slo{ETag::from("123")}}, R"({"SLO":"123"})", "!SLO '123'\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zembu_grpc::json::to_json(c.type).value(), c.json);
    EXPECT_EQ(zembu_grpc::yaml::to_yaml(c.type).value(), c.yaml);
    EXPECT_EQ(zembu_grpc::json::from_json<SwiftObjectType>(c.json).value(), c.type) << c.json;
  }
  // A list of them: each tag in front of its payload, after the dash.
  EXPECT_EQ(zembu_grpc::yaml::to_yaml(std::vector<SwiftObjectType>{{SwiftObjectType::Classic{}},
                                                                   {SwiftObjectType::Slo{ETag::from("e")}},
                                                                   {SwiftObjectType::Dlo{}}})
                .value(),
            "- Classic\n- !SLO e\n- !DLO []\n");

  struct Refused {
    std::string json, error;
  };
  // A variant needs exactly one key. With two, the reader stops after the second key, at column
  // 16, and does not look at its value. The bare name "SLO" is a known variant, but it lacks its
  // payload, so the error differs from that for the unknown "Plain".
  const Refused refused[] = {
      {R"("Plain")", "unknown variant `Plain`, expected one of `Classic`, `DLO`, `SLO` at line 1 column 7"},
      {R"("SLO")", "invalid type: unit variant, expected newtype variant at line 1 column 5"},
      {R"({"SLO":"a","DLO":[]})",
       "invalid length 2, expected one key naming the variant at line 1 column 16"},
      {R"({})", "invalid length 0, expected one key naming the variant at line 1 column 2"},
      {R"({"DLO":{}})", "invalid type: map, expected a sequence at line 1 column 7"},
      {"5", "invalid type: integer `5`, expected enum SwiftObjectType at line 1 column 1"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(zembu_grpc::json::from_json<SwiftObjectType>(r.json).error().text(), r.error) << r.json;
}

// The description is the text and colour a person sees for each kind, and only a DLO adds its
// number of segments.
TEST(SwiftObjects, KindDescriptions) {
  // Default-made segments are enough, because the expected text depends on how many there are and
  // not on what they hold.
  auto dlo = [](std::size_t segments) {
    return SwiftObjectType{SwiftObjectType::Dlo{std::vector<DetailedObject>(segments)}};
  };
  struct Case {
    SwiftObjectType type;
    std::string text;
    descriptor::Colour colour;
  };
  const Case cases[] = {
      {{SwiftObjectType::Classic{}}, "Object", descriptor::colour::green},
      {{SwiftObjectType::Slo{ETag::from("e")}}, "Static Large Object", descriptor::colour::yellow},
      {dlo(3), "Dynamic Large Object (3)", descriptor::colour::blue},
      {dlo(0), "Dynamic Large Object (0)", descriptor::colour::blue},
  };
  for (const auto& c : cases) {
    const auto description = c.type.description();
    EXPECT_EQ(description.text, c.text);
    EXPECT_EQ(description.style.foreground, c.colour) << c.text;
    // The foreground colour is the whole style: a background, an underline or another attribute
    // would fail here.
    EXPECT_FALSE(description.style.background || description.style.underline);
    EXPECT_TRUE(description.style.attributes.empty());
  }
}

// Container and object name are joined with a slash into one path. An absent ETag is written as an
// empty string and not as null, and the quotes around a listed ETag are taken off.
TEST(SwiftObjects, ManifestSegments) {
  const std::vector<ManifestSegment> manifest = {
      ManifestSegment::from("photos_segments", "a.txt/0001", ETag::from("\"abc-2\""), 104857600),
      ManifestSegment::from("photos_segments", "a.txt/0002", std::nullopt, 5),
      ManifestSegment::new_("c", "o", "d41d8cd98f00b204e9800998ecf8427e", 0),
  };
  EXPECT_EQ(zembu_grpc::json::to_json(manifest).value(),
            R"([{"path":"photos_segments/a.txt/0001","etag":"abc-2","size_bytes":104857600},)"
            R"({"path":"photos_segments/a.txt/0002","etag":"","size_bytes":5},)"
            R"({"path":"c/o","etag":"d41d8cd98f00b204e9800998ecf8427e","size_bytes":0}])");
}

// Both numbers are divided by 1024 and shown with one decimal: 1536 bytes give 1.5 KiB, and a
// count of 2048 gives 2.0 Ki, without the B because it counts objects. An unknown field name
// yields a text in place of the value and no failure.
TEST(SwiftContainers, OwnTable) {
  const Container container{"data", 1536, 2048, "2024-05-17T09:12:44.123450"};
  using D = descriptor::Describe<Container>;
  EXPECT_EQ(D::default_headers(), (std::vector<std::string>{"name", "bytes", "count", "last_modified"}));
  EXPECT_EQ(D::to_field(container, "bytes"), "1.5 KiB");
  EXPECT_EQ(D::to_field(container, "count"), "2.0 Ki");
  EXPECT_EQ(D::to_field(container, "last_modified"), "2024-05-17T09:12:44.123450");
  EXPECT_EQ(D::to_field(container, "size"), "field not found");
  EXPECT_EQ(
      zembu_grpc::debug_text(container),
      R"(Container { name: "data", bytes: 1536, count: 2048, last_modified: "2024-05-17T09:12:44.123450" })");
}

// ------------------------------------------------------------------------------------------------
// S3 objects

TEST(S3Objects, MadeFromListedEntries) {
  // Every part of a listed entry may be absent, but only a missing key is an error. The other
  // fields stay empty, or 0 for the size.
  struct Case {
    S3ListedObject listed;
    std::variant<S3Object, std::string> result;
  };
  // Dates are brought to UTC, so 09:12:44 at +02:00 becomes 07:12:44. They must fit a signed
  // 64-bit count of nanoseconds since 1970, whose last instant is 2262-04-11T23:47:16.854775807Z:
  // the edge row is kept, and 23:47:17 is dropped. The ETag "abc-12" is split at the dash into its
  // digest and its part count. The error lists only what the entry holds, so an empty entry gives
  // the sentence without brackets.
  const Case cases[] = {
      {{"a.txt", "2024-05-17T09:12:44.000Z", "\"9b2cf535f27731c974343645a3985328\"", 5, "STANDARD"},
       S3Object{"a.txt", at("2024-05-17T09:12:44Z"), ETag{ETag::Md5{"9b2cf535f27731c974343645a3985328"}}, 5,
                "STANDARD"}},
      {{"big", "2024-05-17T09:12:44.123456789+02:00", "\"abc-12\"", 3, "GLACIER"},
       S3Object{"big", at("2024-05-17T07:12:44.123456789Z"), ETag{ETag::Multipart{"abc", "12"}}, 3,
                "GLACIER"}},
      {{"bare", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, S3Object{"bare"}},
      // Dates a nanosecond count cannot hold, or that do not read, are absent.
      {{"old", "1677-09-21T00:12:43Z", std::nullopt, 1, std::nullopt}, S3Object{"old", std::nullopt, {}, 1}},
      {{"far", "2262-04-11T23:47:17Z", std::nullopt, 1, std::nullopt}, S3Object{"far", std::nullopt, {}, 1}},
      {{"odd", "yesterday", std::nullopt, 1, std::nullopt}, S3Object{"odd", std::nullopt, {}, 1}},
      {{"edge", "2262-04-11T23:47:16.854775807Z", std::nullopt, 1, std::nullopt},
       S3Object{"edge", at("2262-04-11T23:47:16.854775807Z"), {}, 1}},
      // Without a key the listing fails, naming what the entry holds.
      {{std::nullopt, "2024-05-17T09:12:44.000Z", "\"abc\"", 5, "STANDARD"},
       R"(S3 listing entry without a key (ETag "\"abc\"", size "5", last modified "2024-05-17T09:12:44.000Z"))"},
      {{}, "S3 listing entry without a key"},
  };
  for (const auto& c : cases) {
    auto made = S3Object::from(c.listed);
    if (const auto* object = std::get_if<S3Object>(&c.result)) {
      EXPECT_EQ(made.value(), *object) << object->key;
    } else {
      // The error may be read only after a failed conversion, so an unexpected success has to end
      // the test here.
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().text(), std::get<std::string>(c.result));
    }
  }
}

// The class shown depends on the endpoint as well as on the given name.
TEST(S3Objects, StorageClassShown) {
  const std::string fast = "https://s3.gra.hpos.zembu.invalid";
  const std::string other = "https://s3.gra.io.cloud.invalid";
  struct Case {
    std::optional<std::string> given;
    // A reference, so the endpoint strings must be declared before the table and outlive it.
    const std::string& endpoint;
    std::optional<std::string> shown;
  };
  // The mapping is applied once and not repeated: on the first endpoint STANDARD_IA becomes
  // STANDARD and does not go on to HIGH_PERF. Names must match exactly, so lower case or a
  // trailing space passes through unchanged, as does an absent class.
  const Case cases[] = {
      {"STANDARD_IA", fast, "STANDARD"},
      {"STANDARD", fast, "HIGH_PERF"},
      {"EXPRESS_ONEZONE", fast, "EXPRESS_ONEZONE"},
      {"EXPRESS_ONEZONE", other, "HIGH_PERF"},
      {"STANDARD", other, "STANDARD"},
      {"STANDARD_IA", other, "STANDARD_IA"},
      {"GLACIER", fast, "GLACIER"},
      {"GLACIER", other, "GLACIER"},
      {"standard", fast, "standard"},
      {"express_onezone", other, "express_onezone"},
      {"STANDARD ", fast, "STANDARD "},
      {std::nullopt, fast, std::nullopt},
      {std::nullopt, other, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S3Object::map_storage_class(c.given, c.endpoint), c.shown)
        << c.given.value_or("none") << c.endpoint;
}

TEST(S3Objects, JsonAndYaml) {
  struct Case {
    S3Object object;
    std::string json, yaml;
  };
  // Fractions of a second are written with no digits, or with three, six or nine, whichever is the
  // fewest that loses nothing: .12 becomes .120, and .000123 keeps six digits. The date one
  // nanosecond before 1970 checks that a negative count still gives a positive fraction.
  const Case cases[] = {
      {S3Object{"a.txt", at("2024-05-17T09:12:44Z"), ETag::from("\"abc-2\""), 5, "HIGH_PERF"},
       R"({"key":"a.txt","last_modified":"2024-05-17T09:12:44Z","maybe_e_tag":"abc-2","size":5,)"
       R"("storage_class":"HIGH_PERF"})",
       "key: a.txt\n"
       "last_modified: '2024-05-17T09:12:44Z'\n"
       "maybe_e_tag: abc-2\n"
       "size: 5\n"
       "storage_class: HIGH_PERF\n"},
      {S3Object{"b", at("2024-05-17T09:12:44.12Z"), std::nullopt, 0, std::nullopt},
       R"({"key":"b","last_modified":"2024-05-17T09:12:44.120Z","maybe_e_tag":null,"size":0,"storage_class":null})",
       "key: b\n"
       "last_modified: '2024-05-17T09:12:44.120Z'\n"
       "maybe_e_tag: null\n"
       "size: 0\n"
       "storage_class: null\n"},
      {S3Object{"c", at("1999-12-31T23:59:59.000123Z"), std::nullopt, 0, std::nullopt},
       R"({"key":"c","last_modified":"1999-12-31T23:59:59.000123Z","maybe_e_tag":null,"size":0,"storage_class":null})",
       ""},
      {S3Object{"d", at("1969-12-31T23:59:59.999999999Z"), std::nullopt, 0, std::nullopt},
       R"({"key":"d","last_modified":"1969-12-31T23:59:59.999999999Z","maybe_e_tag":null,"size":0,)"
       R"("storage_class":null})",
       ""},
      {S3Object{"e"}, R"({"key":"e","last_modified":null,"maybe_e_tag":null,"size":0,"storage_class":null})",
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zembu_grpc::json::to_json(c.object).value(), c.json);
    // An empty yaml text means that the row checks JSON alone, not that the output should be
    // empty.
    if (!c.yaml.empty()) {
      EXPECT_EQ(zembu_grpc::yaml::to_yaml(c.object).value(), c.yaml);
    }
  }
}

// ------------------------------------------------------------------------------------------------
// Container entries

const Bucket kSwift{Container{"photos", 1536, 3, "2024-05-17T09:12:44.123450"}};
// Nine digits of fraction let the outputs be told apart: the mixed table cuts them to .987, the
// bucket's own table drops them, and JSON and the debug form keep them all.
const Bucket kS3{S3Bucket{"backups", at("2024-05-17T09:12:44.987654321Z")}};
const Bucket kS3Undated{S3Bucket{"scratch", std::nullopt}};
const Bucket kGit{GitBranch{"main"}};

// Entries of different kinds share one table, so only the columns common to them, date and name,
// carry values.
TEST(Buckets, TableOfEveryKind) {
  const std::vector<Bucket> entries = {kSwift, kS3, kS3Undated, kGit};
  auto table = [&](const std::vector<std::string>& fields) {
    descriptor::StringWriter out;
    // A non-fatal check, since the fatal ones cannot be used in a lambda that returns a value.
    EXPECT_TRUE(descriptor::Describer::describe_list_with_header(entries, fields, out, {}));
    return out.text();
  };
  // An empty field list selects the default columns. The Swift date is shown as the text it came
  // as, while an S3 date is cut, not rounded, to milliseconds. A dash stands for an absent date
  // and for a git branch, which has none.
  EXPECT_EQ(table({}),
            "DATE                       NAME\n"
            "2024-05-17T09:12:44.123450 photos\n"
            "2024-05-17T09:12:44.987Z   backups\n"
            "-                          scratch\n"
            "-                          main\n");
  // bytes is a field of the Swift container, yet this table does not know it, so even photos gets
  // a dash.
  EXPECT_EQ(table({"name", "size", "bytes"}),
            "NAME    SIZE BYTES\n"
            "photos  -    -\n"
            "backups -    -\n"
            "scratch -    -\n"
            "main    -    -\n");
  // This form has three digits even for a whole second, whereas the JSON form would write none.
  EXPECT_EQ(descriptor::to_field(Bucket{S3Bucket{"b", at("2024-05-17T09:12:44Z")}}, "date"),
            "2024-05-17T09:12:44.000Z");
}

// Each entry is written as the bare record it holds, with no word for its kind. An undated S3
// bucket still writes creation_date as null, while a git branch has no such key.
TEST(Buckets, JsonAndYamlNameNoKind) {
  struct Case {
    Bucket bucket;
    std::string json, yaml;
  };
  const Case cases[] = {
      {kSwift, R"({"name":"photos","bytes":1536,"count":3,"last_modified":"2024-05-17T09:12:44.123450"})",
       "name: photos\nbytes: 1536\ncount: 3\nlast_modified: '2024-05-17T09:12:44.123450'\n"},
      {kS3, R"({"name":"backups","creation_date":"2024-05-17T09:12:44.987654321Z"})",
       "name: backups\ncreation_date: '2024-05-17T09:12:44.987654321Z'\n"},
      {kS3Undated, R"({"name":"scratch","creation_date":null})", "name: scratch\ncreation_date: null\n"},
      {kGit, R"({"name":"main"})", "name: main\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zembu_grpc::json::to_json(c.bucket).value(), c.json);
    EXPECT_EQ(zembu_grpc::yaml::to_yaml(c.bucket).value(), c.yaml);
  }
  EXPECT_EQ(zembu_grpc::json::to_json(std::vector<Bucket>{kGit, kS3Undated}).value(),
            R"([{"name":"main"},{"name":"scratch","creation_date":null}])");
  // Even a text that the writer itself produced is refused, at its last character, column 15.
  EXPECT_EQ(zembu_grpc::json::from_json<Bucket>(R"({"name":"main"})").error().text(),
            "container entries are written, never read at line 1 column 15");
}

// Here, unlike in JSON, the kind is named around the record. The Swift date is quoted because it
// is kept as text, and the S3 date is not, because it is a parsed time inside an optional.
TEST(Buckets, DebugForms) {
  EXPECT_EQ(
      kSwift.debug(),
      R"(Swift(Container { name: "photos", bytes: 1536, count: 3, last_modified: "2024-05-17T09:12:44.123450" }))");
  EXPECT_EQ(kS3.debug(),
            R"(S3(S3Bucket { name: "backups", creation_date: Some(2024-05-17T09:12:44.987654321Z) }))");
  EXPECT_EQ(kS3Undated.debug(), R"(S3(S3Bucket { name: "scratch", creation_date: None }))");
  EXPECT_EQ(kGit.debug(), R"(Git(GitBranch { name: "main" }))");
}

TEST(Buckets, S3EntriesAndTheirOwnTable) {
  EXPECT_EQ(Bucket::from(S3ListedBucket{"backups", "2024-05-17T09:12:44.987654321Z"}).value(), kS3);
  EXPECT_EQ(Bucket::from(S3ListedBucket{"scratch", std::nullopt}).value(), kS3Undated);
  // A date beyond the nanosecond range is dropped and the bucket is kept. Only a missing name
  // makes the conversion fail.
  EXPECT_EQ(Bucket::from(S3ListedBucket{"late", "2300-01-01T00:00:00Z"}).value(), (Bucket{S3Bucket{"late"}}));
  EXPECT_EQ(Bucket::from(S3ListedBucket{std::nullopt, "2024-05-17T09:12:44Z"}).error().text(),
            R"(S3 bucket entry without a name (created "2024-05-17T09:12:44Z"))");

  const S3Bucket& dated = std::get<S3Bucket>(kS3.value);
  using D = descriptor::Describe<S3Bucket>;
  EXPECT_EQ(D::default_headers(), (std::vector<std::string>{"name", "creation_date"}));
  // The bucket's own table writes day, month and a two-digit year, then the time without a
  // fraction. An absent date is a tilde here and a dash in the mixed table.
  EXPECT_EQ(D::to_field(dated, "creation_date"), "17-05-24 09:12:44");
  EXPECT_EQ(D::to_field(std::get<S3Bucket>(kS3Undated.value), "creation_date"), "~");
  EXPECT_EQ(D::to_field(dated, "date"), "field not found");
  EXPECT_EQ(descriptor::Describe<GitBranch>::default_headers(), std::vector<std::string>{"name"});
  EXPECT_EQ(descriptor::Describe<GitBranch>::to_field(GitBranch{"main"}, "date"), "field not found");
}

/// A repository with one commit, in a fresh folder.
class GitBranches : public zembu::testing::TempFolderTest {
 protected:
  // Builds the least that a branch can point to: a repository, an empty tree and one commit of
  // that tree.
  void SetUp() override {
    TempFolderTest::SetUp();
    // libgit2 must be initialised before any other call to it. It counts these calls, so the
    // shutdown in TearDown balances this one.
    git_libgit2_init();
    ASSERT_EQ(git_repository_init(&repo_, root_.c_str(), false), 0);
    git_signature* author = nullptr;
    // Name and time are fixed, 1715937164 seconds being 2024-05-17T09:12:44Z, so the commit does
    // not depend on the machine or the clock.
    ASSERT_EQ(git_signature_new(&author, "Test", "test@example.invalid", 1715937164, 0), 0);
    git_treebuilder* builder = nullptr;
    // With no source tree given the builder starts empty, and writing it at once stores an empty
    // tree.
    ASSERT_EQ(git_treebuilder_new(&builder, repo_, nullptr), 0);
    git_oid tree_id;
    ASSERT_EQ(git_treebuilder_write(&tree_id, builder), 0);
    git_treebuilder_free(builder);
    git_tree* tree = nullptr;
    ASSERT_EQ(git_tree_lookup(&tree, repo_, &tree_id), 0);
    // The null reference name means that no branch is moved or created, so listed() finds only
    // what a test adds through reference(). The commit has no parents.
    ASSERT_EQ(git_commit_create_v(&commit_id_, repo_, nullptr, author, author, nullptr, "first", tree, 0), 0);
    git_tree_free(tree);
    git_signature_free(author);
  }
  void TearDown() override {
    // The repository is released while the library is still up, and the folder is cleaned up last.
    // TearDown also runs when SetUp stopped early, and then freeing a null repository does
    // nothing.
    git_repository_free(repo_);
    git_libgit2_shutdown();
    TempFolderTest::TearDown();
  }
  /// A reference `name` to the commit.
  void reference(const std::string& name) {
    git_reference* ref = nullptr;
    // The name is the full one, with refs/ in front. Overwriting is off, so creating the same name
    // twice fails the test.
    ASSERT_EQ(git_reference_create(&ref, repo_, name.c_str(), &commit_id_, false, nullptr), 0) << name;
    // This releases only the handle in memory; the reference itself stays in the repository for
    // listed() to find.
    git_reference_free(ref);
  }
  /// Every branch, local and remote-tracking, as the listing makes them (or their errors).
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    git_branch_iterator* it = nullptr;
    EXPECT_EQ(git_branch_iterator_new(&it, repo_, GIT_BRANCH_ALL), 0);
    git_reference* ref = nullptr;
    git_branch_t type;
    // Each step hands over a reference that belongs to the caller, so it is freed before the next
    // one replaces it. The loop ends on any result other than 0, which includes the normal end of
    // the iteration.
    while (git_branch_next(&ref, &type, it) == 0) {
      auto entry = Bucket::from(ref);
      // A name that cannot be converted adds its error text to the list and does not stop it, so
      // the other branches are still seen.
      out.push_back(entry ? zembu_grpc::json::to_json(*entry).value() : entry.error().text());
      git_reference_free(ref);
    }
    git_branch_iterator_free(it);
    // Sorting makes the result independent of the order in which libgit2 yields the branches.
    std::sort(out.begin(), out.end());
    return out;
  }

  git_repository* repo_ = nullptr;
  // The one commit that every reference made by the fixture points to.
  git_oid commit_id_{};
};

// Only the prefix refs/heads/ or refs/remotes/ is removed, so feature/x keeps its slash and a
// remote branch keeps the name of its remote.
TEST_F(GitBranches, ShortNamesAndNamesThatAreNotUtf8) {
  reference("refs/heads/main");
  reference("refs/heads/feature/x");
  reference("refs/remotes/origin/main");
  reference("refs/heads/caf\xc3\xa9");
  EXPECT_EQ(listed(), (std::vector<std::string>{R"({"name":"café"})", R"({"name":"feature/x"})",
                                                R"({"name":"main"})", R"({"name":"origin/main"})"}));
  // The byte e9 on its own is é in Latin-1 but not valid UTF-8. The error shows it escaped, along
  // with the quotes, so the message itself stays printable.
  reference("refs/heads/caf\xe9-\"x\"");
  // The error text starts with g, which sorts before the brace that opens each JSON entry, so it
  // comes first.
  EXPECT_EQ(listed().front(), R"(git branch name is not UTF-8: "caf\xe9-\"x\"")");

  // The listing walks branches only and would not meet a tag, so this one is handed to the
  // conversion directly.
  git_reference* tag = nullptr;
  ASSERT_EQ(git_reference_create(&tag, repo_, "refs/tags/v1", &commit_id_, false, nullptr), 0);
  EXPECT_EQ(GitBranch::from(tag).error().text(), R"(git reference is no branch: "refs/tags/v1")");
  git_reference_free(tag);
}

// ------------------------------------------------------------------------------------------------
// Pages

TEST(ListResults, MapKeepsMarkerCountAndMore) {
  ListResult<Container> page{{Container{"a"}, Container{"b"}}, "b", 1000, true};
  // map turns each item into another type and carries marker, count and the more flag over
  // unchanged. It runs on a temporary copy, so the items can be moved into their buckets.
  const ListResult<Bucket> buckets =
      ListResult<Container>(page).map([](Container c) { return Bucket{std::move(c)}; });
  EXPECT_EQ(buckets, (ListResult<Bucket>{{Bucket{Container{"a"}}, Bucket{Container{"b"}}}, "b", 1000, true}));
  // With no items the function is not called, but the marker and the count still have to survive
  // the change of type.
  const ListResult<std::size_t> empty =
      ListResult<Container>{{}, "z", 7}.map([](const Container& c) { return c.name.size(); });
  EXPECT_EQ(empty, (ListResult<std::size_t>{{}, "z", 7}));

  const auto s3 = [](S3ListedObject listed) { return S3Object::from(listed); };
  ListResult<S3ListedObject> listed{{{"a"}, {"b"}}, "b", 2, true};
  // try_map works as map does when every item converts.
  EXPECT_EQ(std::move(listed).try_map(s3).value(),
            (ListResult<S3Object>{{S3Object{"a"}, S3Object{"b"}}, "b", 2, true}));
  // The entry in the middle has no key. One failing item turns the whole page into that item's
  // error, and the entries around it are not returned.
  ListResult<S3ListedObject> with_hole{{{"a"}, {}, {"c"}}, "c", 3};
  EXPECT_EQ(std::move(with_hole).try_map(s3).error(), EntryError{"S3 listing entry without a key"});
}

}  // namespace
}  // namespace zembu_common::model
