// Golden output of the printer: what a print writes on standard output, colour on and off.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <zembu/utils/ui/printer.hpp>

#include "capture.hpp"

namespace zembu::testing {

/// What `print` writes on standard output with colour on or off; a failed print fails the test.
template <class Print>
std::string printed(bool colour, Print print) {
  utils::ui::printer::set_no_color(!colour);
  CaptureFd out(1);
  auto result = print();
  std::string text = out.text();
  utils::ui::printer::set_no_color(false);
  EXPECT_TRUE(result) << result.error().text();
  return text;
}

struct Golden {
  const char* what;
  std::string plain;
  std::string coloured;  // empty: the same bytes as the plain form
};

/// Prints twice, colour off then on, and compares each with its golden bytes.
template <class Print>
void expect_golden(const Golden& g, Print print) {
  EXPECT_EQ(printed(false, print), g.plain) << g.what << ", colour off";
  EXPECT_EQ(printed(true, print), g.coloured.empty() ? g.plain : g.coloured) << g.what << ", colour on";
}

}  // namespace zembu::testing
