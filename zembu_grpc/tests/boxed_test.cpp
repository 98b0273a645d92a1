// A boxed member behaves as the optional value it replaces: copies are deep and comparisons are those
// of an optional (its JSON and YAML forms are read and written in the records' own tests).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <zembu_grpc/boxed.hpp>

namespace zembu_grpc::testing {
namespace {

TEST(Boxed, ValueSemanticsOfAnOptional) {
  Boxed<std::string> absent;
  Boxed<std::string> text = "a";
  EXPECT_FALSE(absent.has_value());
  EXPECT_EQ(absent, std::nullopt);
  EXPECT_EQ(text, "a");
  EXPECT_NE(text, absent);
  EXPECT_EQ(text, std::optional<std::string>("a"));
  EXPECT_NE(absent, std::optional<std::string>(""));

  // A copy owns its own value, whichever way it is made.
  Boxed<std::string> copy = text;
  copy->append("b");
  EXPECT_EQ(*text, "a");
  Boxed<std::string> assigned;
  assigned = copy;
  *copy = "c";
  EXPECT_EQ(assigned, "ab");
  assigned = absent;
  EXPECT_FALSE(assigned);
  assigned = std::string("d");
  EXPECT_EQ(assigned.value(), "d");
  EXPECT_THROW((void)absent.value(), std::bad_optional_access);
  EXPECT_EQ(absent.value_or("e"), "e");

  // Moved, the value goes along; converted, a box is the optional it stands for.
  Boxed<std::string> moved = std::move(assigned);
  EXPECT_EQ(moved, "d");
  EXPECT_EQ(static_cast<std::optional<std::string>>(moved), std::optional<std::string>("d"));
  EXPECT_EQ(static_cast<std::optional<std::string>>(absent), std::nullopt);
}

}  // namespace
}  // namespace zembu_grpc::testing
