// A REST request being put together by one of the clients' builders: headers are checked as they
// are added, and the first problem is kept and reported once the request is finished.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/utils/http_client.hpp>

namespace zembu_common::ai::dez::detail {

struct Draft {
  api::RequestWrapper wrapper;
  std::optional<std::string> failure;

  void fail(std::string reason) {
    if (!failure) failure = std::move(reason);
  }
  void add(std::string name, std::string value, bool sensitive = false) {
    if (auto problem = utils::http_client::header_problem(name, value)) fail(std::move(*problem));
    wrapper.request.headers.push_back(
        utils::http_client::Header{std::move(name), std::move(value), sensitive});
  }
  /// The request, or the Request error of its first problem.
  std::expected<api::RequestWrapper, error::Error> finish() && {
    if (failure) return std::unexpected(error::Error::Request{error::HttpError{std::move(*failure)}});
    return std::move(wrapper);
  }
};

}  // namespace zembu_common::ai::dez::detail
