/*
 * Pins how registry and token messages travel and print: which fields are written, how answers
 * decode, and what error and debug texts say. Requests are encoded to spaced hex; answers are
 * built by nesting delimited and vint from the inside out, then mostly compared as whole messages.
 * Plain fields at their default are left out, while optional ones are written whenever they are
 * set, even to an empty string. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using zembu_grpc::testing::delimited;
using zembu_grpc::testing::hex;
using zembu_grpc::testing::vint;

TEST(RegistryAndTokenRequests, EncodeOnlyWhatIsSet) {
  struct Case {
    std::string encoded, expected;
  };
  // Keys are field number * 8 + wire type. In 0a 02 72 31 12 02 12 00, 0a 02 introduces the two
  // letters of the id, 12 02 an update of two bytes, and 12 00 inside it the empty url. An update
  // with no member set shrinks to 12 00.
  const Case cases[] = {
      {encode_to_string(RegistryGetAllRequest{}), ""},
      {encode_to_string(RegistryGetAllRequest{.page = 2, .size = 50}), "08 02 10 32"},
      {encode_to_string(RegistryGetAllRequest{.size = 50}), "10 32"},
      {encode_to_string(TokenGetAllRequest{}), ""},
      {encode_to_string(TokenGetAllRequest{.page = 2, .size = 50}), "08 02 10 32"},
      {encode_to_string(RegistryGetRequest{}), ""},
      {encode_to_string(RegistryGetRequest{.id = "r1"}), "0a 02 72 31"},
      {encode_to_string(RegistryDeleteRequest{.id = "r1"}), "0a 02 72 31"},
      {encode_to_string(TokenDeleteRequest{.id = "r1"}), "0a 02 72 31"},
      {encode_to_string(TokenRenewRequest{.id = "r1"}), "0a 02 72 31"},
      {encode_to_string(TokenRenewRequest{}), ""},
      {encode_to_string(RegistryUpdateRequest{.id = "r1", .registry_update = RegistryUpdate{}}),
       "0a 02 72 31 12 00"},
      {encode_to_string(RegistryUpdateRequest{.id = "r1", .registry_update = RegistryUpdate{.url = ""}}),
       "0a 02 72 31 12 02 12 00"},
      {encode_to_string(RegistryUpdate{.password = "", .username = ""}), "0a 00 1a 00"},
      {encode_to_string(Registry{}), ""},
      {encode_to_string(RegistryNewRequest{.registry = Registry{}}), "0a 00"},
      {encode_to_string(TokenSpec{.label_selector = ""}), "0a 00"},
      {encode_to_string(TokenSpec{.name = "ci"}), "12 02 63 69"},
      {encode_to_string(TokenSpec{.role = role::Role::quantum_reader}), "18 05"},
      {encode_to_string(TokenNewRequest{.token_spec = TokenSpec{}}), "0a 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.encoded), c.expected);
}

TEST(RegistryAndTokenAnswers, Decode) {
  // An empty element still counts: field 1 with length 0 adds one default Registry.
  auto without_metadata = decode_message<RegistryList>(delimited(1, ""));
  ASSERT_TRUE(without_metadata.has_value());
  EXPECT_EQ(*without_metadata, RegistryList{.items = {Registry{}}});

  auto with_empty_metadata = decode_message<TokenList>(delimited(2, ""));
  ASSERT_TRUE(with_empty_metadata.has_value());
  EXPECT_EQ(*with_empty_metadata, TokenList{.metadata = PaginatedMetadata{}});

  // Fields 3 and 4 are nested messages: the spec carries role number 4, the status a text and the
  // version 3.
  auto token = decode_message<Token>(delimited(2, "t1") + delimited(3, vint(3, 4)) +
                                     delimited(4, delimited(1, "tok") + vint(2, 3)));
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(*token, (Token{.id = "t1",
                           .spec = TokenSpec{.role = role::Role::quantum_operator},
                           .status = TokenStatus{.value = "tok", .version = 3}}));

  // Field 2 of the status arrives as text, two levels down. The error names it first and then each
  // field around it.
  auto failed = decode_message<TokenList>(delimited(1, delimited(4, delimited(2, "x"))));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(),
            "failed to decode Protobuf message: TokenStatus.version: Token.status: TokenList.items: invalid "
            "wire type: "
            "LengthDelimited (expected Varint)");
}

TEST(Me, KeepsUnknownNumbersAndWideQuotas) {
  // A map entry is a message in field 1 of the quotas, with the key as its field 1 and the count
  // as its field 2.
  auto entry = [](std::string_view name, std::uint64_t count) {
    return delimited(1, delimited(1, name) + vint(2, count));
  };
  // The trailing vint(2, ...) belongs to the quotas themselves, not to an entry: a storage figure
  // too large for 32 bits that must survive whole.
  auto me = decode_message<Me>(vint(3, 9) + vint(5, 3) +
                               delimited(2, entry("gpu", 2) + entry("cpu", 8) + entry("gpu", 4) +
                                                entry("ram", 0x1'0000'0005) + vint(2, 1'000'000'000'000)));
  ASSERT_TRUE(me.has_value());
  // 9 has no name in the enumeration, yet the number is kept; the debug text below prints it as a
  // bare 9.
  EXPECT_EQ(to_i32(me->role), 9);
  EXPECT_EQ(me->token_kind, token_kind::TokenKind::app);
  ASSERT_TRUE(me->quotas.has_value());
  EXPECT_EQ(me->quotas->resources, (std::map<std::string, std::uint32_t>{
                                       {"cpu", 8}, {"gpu", 4}, {"ram", 5}}));  // last value, low 32 bits
  EXPECT_EQ(me->quotas->storage, 1'000'000'000'000u);
  EXPECT_EQ(debug_text(*me),
            R"(Me { name: "", quotas: Some(ProjectQuotas { resources: {"cpu": 8, "gpu": 4, "ram": 5}, )"
            R"(storage: 1000000000000 }), role: 9, tenant: "", token_kind: App, trust_id: "" })");
}

TEST(RegistryAndTokenDebugText, SecretsAreMasked) {
  // The mask is six asterisks whether the secret has seven letters or, as below, three.
  EXPECT_EQ(
      debug_text(Registry{.id = "r1", .password = "hunter2", .url = "registry.example", .username = "ada"}),
      R"(Registry { created_at: "", id: "r1", password: ******, updated_at: "", url: "registry.example", )"
      R"(user: "", username: "ada" })");
  // Some around the mask still shows that a password is set.
  EXPECT_EQ(debug_text(RegistryUpdate{.password = "hunter2"}),
            R"(RegistryUpdate { password: Some(******), url: None, username: None })");
  EXPECT_EQ(debug_text(TokenStatus{.value = "tok", .version = 2}),
            "TokenStatus { value: ******, version: 2 }");
  EXPECT_EQ(debug_text(TokenSpec{.role = role::Role::model_forge_operator}),
            R"(TokenSpec { label_selector: None, name: "", role: ModelForgeOperator })");
  // Role here is the message, not the enumeration role::Role; it prints as its bare name, without
  // braces.
  EXPECT_EQ(debug_text(Role{}), "Role");
}

TEST(RoleAndTokenKind, NamesAreExact) {
  EXPECT_EQ(from_str_name<role::Role>("model_forge_operator"), role::Role::model_forge_operator);
  EXPECT_EQ(from_str_name<role::Role>("UNKNOWN"), role::Role::UNKNOWN);
  // Other case, hyphens, the debug form and a leading space are refused: matching is by exact
  // text.
  for (auto rejected :
       {"MODEL_FORGE_OPERATOR", "model-forge-operator", "QuantumReader", " administrator", ""})
    EXPECT_EQ(from_str_name<role::Role>(rejected), std::nullopt) << rejected;
  EXPECT_EQ(from_str_name<token_kind::TokenKind>("oauth"), token_kind::TokenKind::oauth);
  EXPECT_EQ(from_str_name<token_kind::TokenKind>("Admin"), std::nullopt);
  EXPECT_EQ(as_str_name(role::Role::quantum_reader), "quantum_reader");
  EXPECT_EQ(debug_name(role::Role::quantum_reader), "QuantumReader");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
