// What a reader said of an answer, read again from the answer as every line of it shows it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/log/mask.hpp>
#include <zembu_grpc/json/reader.hpp>

namespace zembu_common::utils::util {

/// What a reader said of the answer `body`, read as every line of the answer shows it: what the
/// same reading (`reread`, giving a std::expected) says of the answer as judged for every line
/// (log::mask_answer), so that what it quotes of the answer shows nothing another line of the
/// answer masks; where the judged answer reads, the message masked as an answer is. The place is
/// the one in the answer as it came.
template <class Reread>
zembu_grpc::json::Error judged_reading(zembu_grpc::json::Error error, std::string_view body, Reread reread) {
  if (const std::string judged = log::mask_answer(body); judged != body) {
    if (auto again = reread(std::string_view(judged)); !again)
      error.message = std::move(again.error().message);
    else
      error.message = log::mask_answer(error.message);
  }
  return error;
}

}  // namespace zembu_common::utils::util
