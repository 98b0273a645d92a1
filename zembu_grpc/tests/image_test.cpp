/*
 * Pins the binary Protobuf form of the image, image version and mirror records, along with the
 * name tables of their enumerations and their debug text. Encoding tests build a message, encode
 * it and compare the bytes as hex; decoding tests put input together with the byte helpers and
 * look at the resulting record or error text. The decoding cases cover empty input, presence,
 * repeated keys and merged nested records. The tests share no state, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using image_mirror_state::ImageMirrorState;
using licensing_type::LicensingType;
using product_type::ProductType;
using testing::bytes;
using testing::delimited;
using testing::hex;
using testing::vint;

// Turns a failed decode into its text so that it can sit in a table of expected strings. Input
// that decodes gives "decoded", which equals none of the expected messages, so a missing failure
// shows up as a mismatch.
template <class T>
std::string decode_error(const std::string& input) {
  auto result = decode_message<T>(input);
  if (result) return "decoded";
  return result.error().text();
}

// Lookup takes the exact spelling, with no case folding and no trimming: "notebook" gives 2, while
// "NOTEBOOK" and "notebook " with a trailing space give nothing. A refused name is not the same as
// UNKNOWN, which is a valid name with the number 0.
TEST(ImageEnumerations, NameLookupIsExact) {
  struct Case {
    std::string_view name;
    std::optional<std::int32_t> number;
  };
  const Case product_cases[] = {
      {"notebook", 2},
      {"UNKNOWN", 0},
      {"app", 3},
      {"job", 1},
      {"NOTEBOOK", std::nullopt},
      {"Job", std::nullopt},
      {"notebook ", std::nullopt},
      {"", std::nullopt},
      {"unknown", std::nullopt},
  };
  for (const auto& c : product_cases) {
    auto value = from_str_name<ProductType>(c.name);
    EXPECT_EQ(value ? std::optional{to_i32(*value)} : std::nullopt, c.number) << c.name;
  }
  EXPECT_EQ(from_str_name<ImageMirrorState>("DELETING"), ImageMirrorState::DELETING);
  EXPECT_EQ(from_str_name<ImageMirrorState>("Deleting"), std::nullopt);
  EXPECT_EQ(from_str_name<LicensingType>("PER_REPLICA"), LicensingType::PER_REPLICA);
  EXPECT_EQ(from_str_name<LicensingType>("PerReplica"), std::nullopt);
  EXPECT_EQ(as_str_name(ProductType::notebook), "notebook");
  EXPECT_EQ(as_str_name(ProductType{4}), "");
}

// Conversion from a number is strict: 3 is a ProductType, 4 and -1 are not. transform calls
// debug_name only for an accepted number, so a refused one stays empty and turns into "none" in
// the loop.
TEST(ImageEnumerations, NumbersAndDebugNames) {
  struct Case {
    std::optional<std::string_view> debug;  // of the number; none when it is outside the table
    std::string_view expected;
  };
  const Case cases[] = {
      {from_i32<ProductType>(3).transform(debug_name<ProductType>), "App"},
      {from_i32<ProductType>(0).transform(debug_name<ProductType>), "Unknown"},
      {from_i32<ProductType>(4).transform(debug_name<ProductType>), "none"},
      {from_i32<ProductType>(-1).transform(debug_name<ProductType>), "none"},
      {from_i32<ImageMirrorState>(5).transform(debug_name<ImageMirrorState>), "Error"},
      {from_i32<ImageMirrorState>(7).transform(debug_name<ImageMirrorState>), "Deleted"},
      {from_i32<ImageMirrorState>(8).transform(debug_name<ImageMirrorState>), "none"},
      {from_i32<LicensingType>(1).transform(debug_name<LicensingType>), "PerResource"},
      {from_i32<LicensingType>(3).transform(debug_name<LicensingType>), "PerApp"},
      {from_i32<LicensingType>(4).transform(debug_name<LicensingType>), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.debug.value_or("none"), c.expected);
  // The v1:: prefix is needed: in this unnamed namespace the plain name means the enumeration from
  // the using declaration above, while the qualified name finds the message declared in v1 itself.
  EXPECT_EQ(debug_text(v1::LicensingType{}), "LicensingType");  // the scoping message
}

// A key is the field number times 8 plus the wire type, 0 for a varint and 2 for a
// length-delimited value. In "3a 01 67" the key 0x3a is 7 * 8 + 2, followed by length 1 and the
// letter g. Fields go out by rising number, so licensing, field 10 with key 52, ends the create
// spec.
TEST(ImageMessages, EncodedBytes) {
  struct Case {
    const char* what;
    std::string encoded;
    const char* hex;
  };
  // Presence decides what is written. A plain field vanishes at its default, so a create with
  // product UNKNOWN encodes to nothing, while an optional field is written once set, so the same
  // product in an update gives "38 00". That lets an update carry an empty description ("0a 00")
  // or published = false ("20 00") as a set value. An empty nested record still costs its key and
  // a zero length. A negative enumeration value is sign-extended to 64 bits, which takes ten bytes
  // at 7 bits each.
  const Case cases[] = {
      {"default create spec", encode_to_string(CreateImage{}), ""},
      {"default update spec", encode_to_string(UpdateImage{}), ""},
      {"default version create spec", encode_to_string(CreateImageVersion{}), ""},
      {"default version update spec", encode_to_string(UpdateImageVersion{}), ""},
      {"default mirror status", encode_to_string(ImageMirrorStatus{}), ""},
      {"default version update request", encode_to_string(ImageVersionUpdateRequest{}), ""},
      {"update setting the description to empty", encode_to_string(UpdateImage{.description = ""}), "0a 00"},
      {"update request holding an empty spec",
       encode_to_string(ImageUpdateRequest{.image_update_spec = UpdateImage{}}), "12 00"},
      {"update of the product to UNKNOWN", encode_to_string(UpdateImage{.product = ProductType::UNKNOWN}),
       "38 00"},
      {"create with product UNKNOWN", encode_to_string(CreateImage{.product = ProductType::UNKNOWN}), ""},
      {"unpublish", encode_to_string(UpdateImageVersion{.published = false}), "20 00"},
      {"make default", encode_to_string(UpdateImageVersion{.default_ = true}), "08 01"},
      {"stop being the default", encode_to_string(UpdateImageVersion{.default_ = false}), "08 00"},
      {"create spec, every field, licensing last",
       encode_to_string(CreateImage{.description = "a",
                                    .doc_url = "b",
                                    .editor_id = "c",
                                    .framework_id = "d",
                                    .id = "e",
                                    .logo_url = "f",
                                    .name = "g",
                                    .product = ProductType::app,
                                    .source = "h",
                                    .licensing = ""}),
       "0a 01 61 12 01 62 1a 01 63 22 01 64 2a 01 65 32 01 66 3a 01 67 40 03 4a 01 68 52 00"},
      {"update spec, every field",
       encode_to_string(UpdateImage{.description = "",
                                    .doc_url = "",
                                    .editor_id = "",
                                    .framework_id = "",
                                    .logo_url = "",
                                    .name = "",
                                    .product = ProductType::job,
                                    .source = ""}),
       "0a 00 12 00 1a 00 22 00 2a 00 32 00 38 01 42 00"},
      {"version create spec, every field",
       encode_to_string(CreateImageVersion{.tag = "1", .editor_version = "", .framework_version = ""}),
       "0a 01 31 12 00 1a 00"},
      {"version update spec, every field",
       encode_to_string(UpdateImageVersion{
           .default_ = false, .editor_version = "", .framework_version = "", .published = true}),
       "08 00 12 00 1a 00 20 01"},
      {"a negative state takes ten bytes", encode_to_string(ImageMirrorStatus{.state = ImageMirrorState{-1}}),
       "30 ff ff ff ff ff ff ff ff ff 01"},
      {"mirror status, every field",
       encode_to_string(ImageMirrorStatus{.done_at = "",
                                          .failure_reason = "",
                                          .last_done_at = "",
                                          .retries_count = 2,
                                          .started_at = "",
                                          .state = ImageMirrorState::FAILED}),
       "0a 00 12 00 1a 00 20 02 2a 00 30 04"},
      {"version update request holding an empty spec",
       encode_to_string(ImageVersionUpdateRequest{
           .image_id = "i", .tag = "t", .version_update_spec = UpdateImageVersion{}}),
       "0a 01 69 12 01 74 1a 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.hex) << c.what;
}

// Empty input is a valid message and equals a default-constructed record, so an empty payload is
// not an error.
TEST(ImageMessages, ZeroBytesDecodeAsDefaults) {
  EXPECT_EQ(decode_message<Image>(std::string_view{}).value(), Image{});
  EXPECT_EQ(decode_message<ImageVersion>(std::string_view{}).value(), ImageVersion{});
  EXPECT_EQ(decode_message<ImageList>(std::string_view{}).value(), ImageList{});
  EXPECT_EQ(decode_message<ImageVersionList>(std::string_view{}).value(), ImageVersionList{});
}

TEST(ImageMessages, DecodingPresenceAndUnknownNumbers) {
  // Key 0x58 is 11 * 8 + 0, so field 11 arrives as 0. An explicit zero must become a set value,
  // unlike the absent size below.
  EXPECT_EQ(decode_message<ImageVersion>(bytes("58 00")).value().size, std::optional<std::uint64_t>{0});
  auto version = decode_message<ImageVersion>(vint(2, 5) + vint(9, 2)).value();
  EXPECT_TRUE(version.default_);
  EXPECT_TRUE(version.published);
  EXPECT_FALSE(version.size.has_value());

  // Key 0x30 is field 6, and 8 is one past DELETED. Decoding keeps such a number although from_i32
  // refuses it, so the record encodes to the same bytes again and the debug text falls back to the
  // bare number.
  auto status = decode_message<ImageMirrorStatus>(bytes("30 08")).value();
  EXPECT_EQ(to_i32(status.state), 8);
  EXPECT_EQ(hex(encode_to_string(status)), "30 08");
  EXPECT_EQ(debug_text(status),
            "ImageMirrorStatus { done_at: None, failure_reason: None, last_done_at: None, retries_count: 0, "
            "started_at: None, state: 8 }");

  // A whole image as the platform sends it, nested records included.
  auto image =
      decode_message<Image>(delimited(5, delimited(3, "fw") + delimited(8, "qpu")) + delimited(7, "img") +
                            delimited(11, delimited(5, "partner")) + vint(13, 2) + vint(13, 9))
          .value();
  EXPECT_EQ(image.framework->type, "qpu");
  EXPECT_EQ(image.partner->id, "partner");
  // Field 13 was sent twice, as 2 and then as 9. The last occurrence wins for a scalar, and 9
  // survives although no product has that number.
  EXPECT_EQ(to_i32(image.product), 9);
  EXPECT_FALSE(image.partner_id.has_value());
}

// A second occurrence means different things. Each field 1 appends an item, even with metadata in
// between, while the second field 2 merges into the first: one brings current_page 3, the other
// total 40, and both stay.
TEST(ImageMessages, ListsKeepWireOrderAndMergeMetadata) {
  auto list = decode_message<ImageList>(delimited(1, delimited(7, "first")) + delimited(2, vint(1, 3)) +
                                        delimited(1, delimited(7, "second")) + delimited(2, vint(3, 40)))
                  .value();
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].id, "first");
  EXPECT_EQ(list.items[1].id, "second");
  // The extra parentheses keep the comma between the initialisers from splitting the macro's
  // arguments.
  EXPECT_EQ(list.metadata, (PaginatedMetadata{.current_page = 3, .total = 40}));

  auto versions = decode_message<ImageVersionList>(delimited(1, delimited(12, "v1")) +
                                                   delimited(1, delimited(7, vint(6, 3))))
                      .value();
  ASSERT_EQ(versions.items.size(), 2u);
  EXPECT_EQ(versions.items[0].tag, "v1");
  EXPECT_EQ(versions.items[1].mirror_status->state, ImageMirrorState::DONE);
}

// The path starts at the innermost field and adds one entry for each enclosing message on the way
// out, with the cause at the end: ImageMirrorStatus.state, then ImageVersion.mirror_status, then
// ImageVersionList.items.
TEST(ImageMessages, DecodeErrorsNameMessageAndField) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // The bytes c3 28 are refused because c3 opens a two-byte UTF-8 sequence and 28 is not a
  // continuation byte. The other cases send a known field with the wrong wire type.
  const Case cases[] = {
      {decode_error<Image>(delimited(13, "")),
       "failed to decode Protobuf message: Image.product: invalid wire type: LengthDelimited (expected "
       "Varint)"},
      {decode_error<ImageVersion>(vint(7, 1)),
       "failed to decode Protobuf message: ImageVersion.mirror_status: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {decode_error<ImageList>(delimited(1, delimited(10, bytes("c3 28")))),
       "failed to decode Protobuf message: Image.name: ImageList.items: invalid string value: data is not "
       "UTF-8 "
       "encoded"},
      {decode_error<ImageVersionList>(delimited(1, delimited(7, delimited(6, "")))),
       "failed to decode Protobuf message: ImageMirrorStatus.state: ImageVersion.mirror_status: "
       "ImageVersionList.items: invalid wire type: LengthDelimited (expected Varint)"},
      {decode_error<ImageVersion>(delimited(5, delimited(5, vint(8, 1)))),
       "failed to decode Protobuf message: Framework.r#type: Image.framework: ImageVersion.image: invalid "
       "wire "
       "type: Varint (expected LengthDelimited)"},
      {decode_error<ImageVersion>(delimited(2, "")),
       "failed to decode Protobuf message: ImageVersion.default: invalid wire type: LengthDelimited "
       "(expected "
       "Varint)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Debug text lists unset fields too: optional ones as Some(...) or None, plain ones by their bare
// value. A size set to zero therefore prints as Some(0) and differs from None.
TEST(ImageMessages, DebugText) {
  EXPECT_EQ(debug_text(UpdateImageVersion{.default_ = false}),
            "UpdateImageVersion { default: Some(false), editor_version: None, framework_version: None, "
            "published: None }");
  EXPECT_EQ(
      debug_text(ImageVersion{.image = Image{.product = ProductType::notebook}, .size = 0, .tag = "v1"}),
      R"(ImageVersion { created_at: "", default: false, editor_version: None, framework_version: None, )"
      R"(image: Some(Image { created_at: "", description: None, doc_url: None, editor_id: None, )"
      R"(framework: None, framework_id: None, id: "", licensing: "", logo_url: None, name: "", partner: None, )"
      R"(partner_id: None, product: Notebook, source: "", updated_at: "", uuid: "" }), image_id: None, )"
      R"(mirror_status: None, partner_id: None, published: false, published_at: None, size: Some(0), )"
      R"(tag: "v1", updated_at: "", uuid: "" })");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
