/*
 * Pins the wire bytes, decode errors and debug text of the framework, QPU flavor, partner and
 * contract messages. Encoding is compared with hex written out by hand, and decoder input is put
 * together from the small helpers of wire_testing.hpp, so encoder and decoder are checked
 * separately and a mistake common to both can't cancel out. In those helpers' calls the first
 * argument is the field number, and nested calls build nested messages.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::bytes;
using testing::delimited;
using testing::hex;
using testing::key;
using testing::varint;
using testing::vint;

// Returns the error's text, or "decoded" when the input is accepted, so that a case that wrongly
// succeeds fails with a readable difference and never asks a successful result for its error.
template <class T>
std::string decode_error(const std::string& input) {
  auto result = decode_message<T>(input);
  if (result) return "decoded";
  return result.error().text();
}

TEST(FrameworkMessages, QpuFamilySpellsQpuInCapitalsOnTheWireOnly) {
  // The left side is the Protobuf full name, the right side its expected spelling. The last two
  // rows show that names outside the QPU family are unaffected.
  const std::pair<std::string, std::string> cases[] = {
      {full_name<QpuFlavor>(), "ai.v1.QPUFlavor"},
      {full_name<CreateQpuFlavor>(), "ai.v1.CreateQPUFlavor"},
      {full_name<UpdateQpuFlavor>(), "ai.v1.UpdateQPUFlavor"},
      {full_name<QpuFlavorCreateRequest>(), "ai.v1.QPUFlavorCreateRequest"},
      {full_name<QpuFlavorSimpleRequest>(), "ai.v1.QPUFlavorSimpleRequest"},
      {full_name<QpuFlavorUpdateRequest>(), "ai.v1.QPUFlavorUpdateRequest"},
      {full_name<QpuFlavorList>(), "ai.v1.QPUFlavorList"},
      {full_name<Framework>(), "ai.v1.Framework"},
      {full_name<TermsOfServiceLocale>(), "ai.v1.TermsOfServiceLocale"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
  // Debug text and decode errors keep the type name.
  EXPECT_EQ(debug_text(QpuFlavor{.qubits = 5}),
            R"(QpuFlavor { id: "", name: "", description: "", qubits: 5, partner_id: "" })");
  // Field 1 of the list is an item, and field 4 inside it is `qubits`, sent here as a
  // length-delimited value where a varint belongs. The message names the innermost field first and
  // then the list that holds it.
  EXPECT_EQ(decode_error<QpuFlavorList>(delimited(1, delimited(4, ""))),
            "failed to decode Protobuf message: QpuFlavor.qubits: QpuFlavorList.items: invalid wire type: "
            "LengthDelimited (expected Varint)");
}

// The rows turn on presence. A plain field at its default is left out, but an optional one that is
// set is sent even when empty, false or zero: `qubits` of 0 is "18 00" in the update and absent
// from the create message. Likewise an empty nested message that is set still takes a key and a
// zero length, and an empty string inside a list keeps its place.
TEST(FrameworkMessages, EncodedBytes) {
  struct Case {
    const char* what;
    std::string encoded;
    // Each field starts with a key byte, the field number times 8 plus the wire type (0 for
    // varint, 2 for length-delimited). So "2a 01 61" is field 5, length 1, "a", and "30 00" is
    // field 6 with the varint 0.
    const char* hex;
  };
  // Fields are written in ascending number. A map entry is a nested message with the key as field
  // 1 and the value as field 2: "22 09" opens an entry of nine bytes in field 4, "0a 02 65 6e" is
  // "en", and "12 03 0a 01 75" is the locale holding the url "u".
  const Case cases[] = {
      {"default create spec", encode_to_string(CreateFramework{}), ""},
      {"default update spec", encode_to_string(UpdateFramework{}), ""},
      {"default QPU create spec", encode_to_string(CreateQpuFlavor{}), ""},
      {"default QPU update spec", encode_to_string(UpdateQpuFlavor{}), ""},
      {"default framework update request", encode_to_string(FrameworkUpdateRequest{}), ""},
      {"default QPU update request", encode_to_string(QpuFlavorUpdateRequest{}), ""},
      {"reset_saved_paths false is still sent", encode_to_string(UpdateFramework{.reset_saved_paths = false}),
       "30 00"},
      {"saved paths in list order", encode_to_string(UpdateFramework{.saved_paths = {"a", "b"}}),
       "2a 01 61 2a 01 62"},
      {"list filter on the empty type", encode_to_string(FrameworkListRequest{.type = ""}), "0a 00"},
      {"list without filter", encode_to_string(FrameworkListRequest{}), ""},
      {"QPU update of qubits to 0", encode_to_string(UpdateQpuFlavor{.qubits = 0}), "18 00"},
      {"QPU create with 0 qubits", encode_to_string(CreateQpuFlavor{.id = "q", .qubits = 0}), "0a 01 71"},
      {"empty create spec is present",
       encode_to_string(QpuFlavorCreateRequest{.qpu_flavor_spec = CreateQpuFlavor{}}), "0a 00"},
      {"empty update spec is present",
       encode_to_string(FrameworkUpdateRequest{.id = "f", .framework_update_spec = UpdateFramework{}}),
       "0a 01 66 12 00"},
      {"framework tags in table order",
       encode_to_string(Framework{.description = "d",
                                  .doc_url = "",
                                  .id = "i",
                                  .logo_url = "",
                                  .name = "n",
                                  .partner_id = "p",
                                  .saved_paths = {"s"},
                                  .type = "qpu",
                                  .supported_qpus = {"x"}}),
       "0a 01 64 12 00 1a 01 69 22 00 2a 01 6e 32 01 70 3a 01 73 42 03 71 70 75 4a 01 78"},
      {"update spec tags in table order",
       encode_to_string(UpdateFramework{.description = "",
                                        .doc_url = "",
                                        .logo_url = "",
                                        .name = "",
                                        .saved_paths = {""},
                                        .reset_saved_paths = true,
                                        .type = "",
                                        .supported_qpus = {""}}),
       "0a 00 12 00 1a 00 22 00 2a 00 30 01 3a 00 42 00"},
      {"terms of service entry: key 1, message value 2",
       encode_to_string(
           Contract{.terms_of_service = {{"en", TermsOfServiceLocale{.url = "u"}}}, .signed_at = ""}),
       "22 09 0a 02 65 6e 12 03 0a 01 75 2a 00"},
      {"partner tags in table order",
       encode_to_string(Partner{.uuid = "1",
                                .created_at = "2",
                                .updated_at = "3",
                                .project_uuid = "4",
                                .id = "5",
                                .name = "6",
                                .description = "7",
                                .contract = Contract{}}),
       "0a 01 31 12 01 32 1a 01 33 22 01 34 2a 01 35 32 01 36 3a 01 37 42 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.hex) << c.what;
}

TEST(FrameworkMessages, ZeroBytesDecodeAsDefaults) {
  // An empty input is a valid message with no field set. The default string_view also has a null
  // data pointer, so the decoder must cope with that as well as with the zero length.
  EXPECT_EQ(decode_message<Framework>(std::string_view{}).value(), Framework{});
  EXPECT_EQ(decode_message<Partner>(std::string_view{}).value(), Partner{});
  EXPECT_EQ(decode_message<Contract>(std::string_view{}).value(), Contract{});
  EXPECT_EQ(decode_message<QpuFlavor>(std::string_view{}).value(), QpuFlavor{});
  EXPECT_EQ(decode_message<FrameworkList>(std::string_view{}).value(), FrameworkList{});
  EXPECT_EQ(decode_message<PartnerList>(std::string_view{}).value(), PartnerList{});
  EXPECT_EQ(decode_message<QpuFlavorList>(std::string_view{}).value(), QpuFlavorList{});
}

TEST(FrameworkMessages, DecodingListsMapsAndWideNumbers) {
  // Repeated field 7 collects its values in the order they arrive, the empty one included. Fields
  // 8 and 2 arrive empty and so are present as "", while the logo, never sent, stays without a
  // value.
  auto framework = decode_message<Framework>(delimited(7, "/w") + delimited(7, "") + delimited(7, "/x") +
                                             delimited(8, "") + delimited(2, ""))
                       .value();
  EXPECT_EQ(framework.saved_paths, (std::vector<std::string>{"/w", "", "/x"}));
  EXPECT_EQ(framework.type, "");
  EXPECT_EQ(framework.doc_url, "");
  EXPECT_FALSE(framework.logo_url.has_value());

  // Two entries share the key "fr", one has no key and one has no value. The later "fr" replaces
  // the earlier, a missing key becomes the empty string, and a missing value becomes a default
  // locale.
  auto contract = decode_message<Contract>(
                      delimited(4, delimited(1, "fr") + delimited(2, delimited(1, "first"))) +
                      delimited(4, delimited(1, "fr") + delimited(2, delimited(1, "second"))) +
                      delimited(4, delimited(2, delimited(1, "keyless"))) + delimited(4, delimited(1, "de")))
                      .value();
  EXPECT_EQ(contract.terms_of_service,
            (std::map<std::string, TermsOfServiceLocale>{{"fr", {"second"}}, {"", {"keyless"}}, {"de", {}}}));
  EXPECT_FALSE(contract.signed_at.has_value());

  // The varint is wider than the 32-bit field and is cut to its low 32 bits, not refused:
  // 0x700000011 leaves 0x11.
  EXPECT_EQ(decode_message<QpuFlavor>(vint(4, 0x7'0000'0011ull)).value().qubits, 0x11u);

  // The first partner carries only an id; the second also carries field 8 with zero length, which
  // makes its contract present but default.
  auto partners = decode_message<PartnerList>(delimited(1, delimited(5, "a")) +
                                              delimited(1, delimited(5, "b") + delimited(8, "")))
                      .value();
  // Stops the test here if the count is wrong, since the lines below index both items.
  ASSERT_EQ(partners.items.size(), 2u);
  EXPECT_EQ(partners.items[0].id, "a");
  EXPECT_FALSE(partners.items[0].contract.has_value());
  EXPECT_EQ(partners.items[1].contract, Contract{});
}

TEST(FrameworkMessages, DecodeErrorsNameMessageAndField) {
  using WT = WireType;
  struct Case {
    std::string text;
    const char* expected;
  };
  // A path reads from the innermost field outwards. In the third row the bad value sits in the
  // url, inside a map entry, a contract and a partner; the entry itself adds no step. The
  // underflow row joins key, length and data by hand, because it must declare three bytes and
  // supply only one.
  const Case cases[] = {
      {decode_error<Framework>(vint(8, 1)),
       "failed to decode Protobuf message: Framework.r#type: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {decode_error<Partner>(vint(8, 1)),
       "failed to decode Protobuf message: Partner.contract: invalid wire type: Varint (expected "
       "LengthDelimited)"},
      {decode_error<Partner>(delimited(8, delimited(4, delimited(2, vint(1, 3))))),
       "failed to decode Protobuf message: TermsOfServiceLocale.url: Contract.terms_of_service: "
       "Partner.contract: "
       "invalid wire type: Varint (expected LengthDelimited)"},
      {decode_error<Contract>(key(5, WT::LengthDelimited) + varint(3) + "a"),
       "failed to decode Protobuf message: Contract.signed_at: buffer underflow"},
      {decode_error<UpdateFramework>(delimited(6, "")),
       "failed to decode Protobuf message: UpdateFramework.reset_saved_paths: invalid wire type: "
       "LengthDelimited "
       "(expected Varint)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(FrameworkMessages, DebugText) {
  // Plain fields are printed even when empty, and optional ones as None or Some(...). The field
  // `type` appears as r#type, here as in the decode errors.
  EXPECT_EQ(
      debug_text(Framework{.id = "qiskit", .saved_paths = {"/ws"}, .type = "qpu", .supported_qpus = {"q1"}}),
      R"(Framework { description: "", doc_url: None, id: "qiskit", logo_url: None, name: "", partner_id: "", )"
      R"(saved_paths: ["/ws"], r#type: Some("qpu"), supported_qpus: ["q1"] })");
  EXPECT_EQ(debug_text(FrameworkListRequest{}), "FrameworkListRequest { r#type: None }");
  // A nested optional message is wrapped in Some, while the values of a map are printed bare after
  // their quoted keys.
  EXPECT_EQ(debug_text(Partner{.id = "p",
                               .contract = Contract{.id = "c",
                                                    .terms_of_service = {{"en", {"https://t/en"}}},
                                                    .signed_at = "2024-01-01T00:00:00Z"}}),
            R"(Partner { uuid: "", created_at: "", updated_at: "", project_uuid: "", id: "p", name: "", )"
            R"(description: "", contract: Some(Contract { id: "c", created_at: "", updated_at: "", )"
            R"(terms_of_service: {"en": TermsOfServiceLocale { url: "https://t/en" }}, )"
            R"(signed_at: Some("2024-01-01T00:00:00Z") }) })");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
