#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <zembu_common/utils/shared_library.hpp>

namespace {

using zembu_common::utils::shared_library::Library;

// A library or function that is not there is the reason a caller reports, naming it.
TEST(SharedLibrary, WhatIsMissingIsNamed) {
  const auto missing = Library::open("libzembu-none.so.0");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot load libzembu-none.so.0: ")) << missing.error();

  const auto libc = Library::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  const auto length = libc->function<std::size_t (*)(const char*)>("strlen");
  ASSERT_TRUE(length);
  EXPECT_EQ((*length)("four"), 4u);
  const auto absent = libc->function<void (*)()>("zembu_none");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "libc.so.6 lacks zembu_none");
}

}  // namespace
