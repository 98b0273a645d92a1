// The error of the context store (context.json): a file that could not be read, written or parsed,
// or a failure of the configuration file it consults.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <zembu_common/config.hpp>

namespace zembu::config {

struct Error {
  /// The JSON reader's or writer's message.
  struct Serialization {
    std::string message;
    static constexpr std::string_view name = "Serialization", format = "Serialization error: {}";
    auto payload() const { return std::tie(message); }
  };
  /// A system call on the store's file or folder failed.
  struct Io {
    std::filesystem::path path;
    std::string message;
    static constexpr std::string_view name = "Io", format = "IO error: {}: {}";
    auto payload() const { return std::tie(path, message); }
  };
  /// The configuration file's own error.
  struct ConfigError {
    zembu_common::config::Error error;
    static constexpr std::string_view name = "ConfigError", format = "{}";
    auto payload() const { return std::tie(error); }
  };

  using Kind = std::variant<Serialization, Io, ConfigError>;
  Kind kind;

  /// The text users see.
  std::string text() const;
  /// The kind's name and its fields, for logs.
  std::string debug() const;
};

}  // namespace zembu::config
