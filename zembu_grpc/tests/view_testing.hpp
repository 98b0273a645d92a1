// Helpers for the tests of message views: a description as text, and the sweep row of a type.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <descriptor/describe.hpp>
#include <string>
#include <vector>

namespace zembu_grpc::testing {

/// What the printer's description output writes for `item` (its final line break aside).
template <class T>
std::string description(const T& item) {
  descriptor::StringWriter out;
  EXPECT_TRUE(descriptor::Describer::describe_object(item, out, descriptor::Context{}));
  return out.text();
}

/// The shape of a type's table and description: every key, the default keys and the width.
struct Shape {
  std::vector<std::string> headers;
  std::vector<std::string> default_headers;
  std::size_t width = 0;
  bool operator==(const Shape&) const = default;
};

template <class T>
Shape shape() {
  using D = descriptor::Describe<T>;
  return {D::headers(), D::default_headers(), D::width()};
}

/// The heading the printer shows for `key`: the type's own, else the key in upper snake case.
template <class T>
std::string heading(std::string_view key) {
  return descriptor::Describe<T>::header_name(key).value_or(descriptor::upper_snake_case(key));
}

}  // namespace zembu_grpc::testing
