// The error of a whole command: what the exit path logs and prints. It shows the text of the error
// it holds, with a prefix only for the HTTP and URL kinds.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <zembu/utils/error.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/utils/http.hpp>

namespace zembu {

struct Error {
  struct Config {
    config::Error error;
    static constexpr std::string_view name = "Config", format = "{}";
    auto payload() const { return std::tie(error); }
  };
  struct Utils {
    utils::error::Error error;
    static constexpr std::string_view name = "Utils", format = "{}";
    auto payload() const { return std::tie(error); }
  };
  struct Ai {
    zembu_common::ai::error::Error error;
    static constexpr std::string_view name = "Ai", format = "{}";
    auto payload() const { return std::tie(error); }
  };
  struct Request {
    zembu_common::ai::error::HttpError error;
    static constexpr std::string_view name = "Request", format = "Request error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct Url {
    zembu_common::utils::http::UrlError error;
    static constexpr std::string_view name = "Url", format = "Url error: {}";
    auto payload() const { return std::tie(error); }
  };

  using Kind = std::variant<Config, Utils, Ai, Request, Url>;
  Kind kind;

  template <class K>
  requires std::constructible_from<Kind, K&&> Error(K&& kind) : kind(std::forward<K>(kind)) {}
  /// A context-store failure outside a command handler (saving after login).
  Error(config::Error error) : kind(Config{std::move(error)}) {}
  /// A command handler's failure.
  Error(utils::error::Error error) : kind(Utils{std::move(error)}) {}
  /// A platform client failure outside a handler (building the client).
  Error(zembu_common::ai::error::Error error) : kind(Ai{std::move(error)}) {}
  Error(zembu_common::utils::http::UrlError error) : kind(Url{std::move(error)}) {}

  /// The text the exit path prints.
  std::string text() const;
  /// The kind's name and its payload, for logs.
  std::string debug() const;
};

}  // namespace zembu
