/*
 * Pins the names and numbers of the shared enumerations and the protocol names of two messages, so
 * that a renamed or reordered value fails here. Lookups run in both directions, together with the
 * inputs they must refuse.
 */
#include <gtest/gtest.h>

#include <zembu_grpc/ai/v1/common.hpp>

namespace zembu_grpc::ai::v1 {
namespace {

TEST(CodeEnumeration, NamesAndNumbers) {
  EXPECT_EQ(enum_values<code::Code>.size(), 55u);
  // The table lies in number order without gaps: index and number agree from 0 to 54.
  for (std::int32_t i = 0; i < 55; ++i) EXPECT_EQ(to_i32(enum_values<code::Code>[i].value), i);
  EXPECT_EQ(as_str_name(code::Code::JOB_IMAGE_PULL_BACKOFF), "JOB_IMAGE_PULL_BACKOFF");
  // A number without a name gives an empty text.
  EXPECT_EQ(as_str_name(code::Code{99}), "");
  EXPECT_EQ(from_str_name<code::Code>("APP_SCALING"), code::Code::APP_SCALING);
  EXPECT_EQ(from_str_name<code::Code>("app_scaling"), std::nullopt);
  EXPECT_EQ(from_str_name<code::Code>("APP_SCALING "), std::nullopt);
  EXPECT_TRUE(is_valid<code::Code>(54));
  EXPECT_FALSE(is_valid<code::Code>(55));
  EXPECT_EQ(from_i32<code::Code>(-1), std::nullopt);
  EXPECT_EQ(from_i32<code::Code>(55), std::nullopt);
  EXPECT_EQ(from_i32<code::Code>(0), code::Code::UNKNOWN);
  EXPECT_EQ(code::try_from(54), code::Code::DATASYNC_PROGRESS_FAILED_UNKNOWN_ERROR);
  // try_from hands the refused number back as its error, where from_i32 gives only nullopt.
  EXPECT_EQ(code::try_from(-3), std::unexpected(-3));
}

TEST(OrderEnumeration, NamesAreExact) {
  EXPECT_EQ(from_str_name<order::Order>("asc"), order::Order::asc);
  EXPECT_EQ(from_str_name<order::Order>("desc"), order::Order::desc);
  EXPECT_EQ(from_str_name<order::Order>("UNKNOWN"), order::Order::UNKNOWN);
  for (auto rejected : {"ASC", "Desc", "unknown", ""})
    EXPECT_EQ(from_str_name<order::Order>(rejected), std::nullopt);
}

TEST(CommonMessages, ProtocolNames) {
  EXPECT_EQ(full_name<Info>(), "ai.v1.Info");
  EXPECT_EQ(full_name<Empty>(), "google.protobuf.Empty");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
