// Texts joined at compile time from pieces given as template arguments, with static storage, so
// that a name derived from other names is a plain std::string_view.
//
//   joined<"/", "ai.v1.JobService", "/", "JobGet">   "/ai.v1.JobService/JobGet"
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc {

namespace joined_detail {
template <FixedString... Parts>
inline constexpr auto chars = [] {
  std::array<char, (Parts.view().size() + ... + 0)> out{};
  std::size_t i = 0;
  for (std::string_view part : {Parts.view()...})
    for (char c : part) out[i++] = c;
  return out;
}();
}  // namespace joined_detail

/// The concatenation of `Parts`.
template <FixedString... Parts>
inline constexpr std::string_view joined{joined_detail::chars<Parts...>.data(),
                                         joined_detail::chars<Parts...>.size()};

}  // namespace zembu_grpc
