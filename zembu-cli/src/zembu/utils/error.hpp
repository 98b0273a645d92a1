// The command layer's error: what every command handler returns when it fails. Each kind shows as a
// fixed message, or a fixed prefix and the text of the error it wraps, so nested prefixes add up
// ("Config error: IO error: ..."). Only the exit path prints it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>
#include <zembu/config/error.hpp>
#include <zembu/utils/ui/prompt.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/config.hpp>
#include <zembu_common/data/error.hpp>
#include <zembu_common/utils/local_file.hpp>

namespace zembu::utils::ui::printer {
struct PrintError;
}

namespace zembu_common::utils::platform {
struct ReadError;
}

namespace zembu::utils::error {

/// The exit code of a run whose data-store secret prompt failed.
inline constexpr int kSecretPromptExitCode = 10;

/// A data-store type as the error names it: "Unknown", "Git", "Swift" or "S3".
enum class DataStoreKind { Unknown, Git, Swift, S3 };

/// The name of `kind` in the error text.
std::string_view data_store_kind_name(DataStoreKind kind);

struct Error {
  struct Custom {
    std::string message;
    static constexpr std::string_view name = "Custom", format = "{}";
    auto payload() const { return std::tie(message); }
  };
  struct InvalidSwiftRegion {
    std::string region;
    std::vector<std::string> available_regions;
    static constexpr std::string_view name = "InvalidSwiftRegion";
    std::string text() const;
    std::string debug() const;
  };
  struct InvalidSwiftContainerUrl {
    std::string url;
    static constexpr std::string_view name = "InvalidSwiftContainerUrl",
                                      format = "{} is not a valid swift container URL";
    auto payload() const { return std::tie(url); }
  };
  struct UserInput {
    static constexpr std::string_view name = "UserInput", format = "Invalid user input";
  };
  struct Config {
    config::Error error;
    static constexpr std::string_view name = "Config", format = "Config error: {}";
    auto payload() const { return std::tie(error); }
  };
  /// A data-store failure.
  struct DataApi {
    zembu_common::data::error::Error error;
    static constexpr std::string_view name = "DataApi", format = "Data API error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct OAuth2 {
    std::string message;
    static constexpr std::string_view name = "OAuth2", format = "OAuth2 error: {}";
    auto payload() const { return std::tie(message); }
  };
  struct Io {
    zembu_common::ai::error::OsError error;
    static constexpr std::string_view name = "Io", format = "IO error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct Request {
    zembu_common::ai::error::HttpError error;
    static constexpr std::string_view name = "Request", format = "Request error: {}";
    auto payload() const { return std::tie(error); }
  };
  /// An archive that could not be read, by its diagnostic form (kind and details).
  struct Zip {
    std::string diagnostic;
    static constexpr std::string_view name = "Zip", format = "Unzip binary error: {}";
    auto payload() const { return std::tie(diagnostic); }
  };
  struct NorvalisConfig {
    zembu_common::config::Error error;
    static constexpr std::string_view name = "NorvalisConfig", format = "Config error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct NorvalisLocalFile {
    zembu_common::utils::local_file::Error error;
    static constexpr std::string_view name = "NorvalisLocalFile", format = "Local file error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct Ai {
    zembu_common::ai::error::Error error;
    static constexpr std::string_view name = "Ai", format = "Model Forge error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct Serialization {
    zembu_common::ai::error::JsonError error;
    static constexpr std::string_view name = "Serialization", format = "Serialization error: {}";
    auto payload() const { return std::tie(error); }
  };
  struct MissingArgument {
    std::string argument;
    static constexpr std::string_view name = "MissingArgument", format = "Missing argument: {}";
    auto payload() const { return std::tie(argument); }
  };
  struct UnsupportedDataStoreType {
    std::string alias;
    DataStoreKind type = DataStoreKind::Unknown;
    static constexpr std::string_view name = "UnsupportedDataStoreType";
    std::string text() const;
    std::string debug() const;
  };
  struct DialogueError {
    std::string message;
    static constexpr std::string_view name = "DialogueError", format = "Dialogue error: {}";
    auto payload() const { return std::tie(message); }
  };
  /// A data-store secret that had to be typed and could not be (no terminal, input closed): the
  /// exit path ends the run with kSecretPromptExitCode and prints nothing.
  struct SecretPrompt {
    static constexpr std::string_view name = "SecretPrompt", format = "The secret could not be read";
  };

  using Kind = std::variant<Custom, InvalidSwiftRegion, InvalidSwiftContainerUrl, UserInput, Config, DataApi,
                            OAuth2, Io, Request, Zip, NorvalisConfig, NorvalisLocalFile, Ai, Serialization,
                            MissingArgument, UnsupportedDataStoreType, DialogueError, SecretPrompt>;
  Kind kind;

  template <class K>
  requires std::constructible_from<Kind, K&&> Error(K&& kind) : kind(std::forward<K>(kind)) {}
  /// A context-store failure that leaves a command step.
  Error(config::Error error) : kind(Config{std::move(error)}) {}
  /// A system I/O failure.
  Error(std::error_code code) : kind(Io{{code}}) {}
  /// A platform client failure.
  Error(zembu_common::ai::error::Error error) : kind(Ai{std::move(error)}) {}
  /// A data-store failure.
  Error(zembu_common::data::error::Error error) : kind(DataApi{std::move(error)}) {}
  /// A configuration-file failure.
  Error(zembu_common::config::Error error) : kind(NorvalisConfig{std::move(error)}) {}
  /// A failed prompt: "Invalid user input", the declined confirmation's text, or "Dialogue error: ".
  Error(const ui::printer::PromptError& error);
  /// A print operation's failure: Io when a table or description could not be written, Custom with
  /// the writer's text when JSON or YAML could not.
  Error(const ui::printer::PrintError& error);
  /// A local file that cannot take part in a transfer.
  Error(zembu_common::utils::local_file::Error error) : kind(NorvalisLocalFile{std::move(error)}) {}
  /// A JSON reading or writing failure.
  Error(zembu_common::ai::error::JsonError error) : kind(Serialization{std::move(error)}) {}

  /// Custom with `text` as it is.
  static Error custom(std::string text) { return Error(Custom{std::move(text)}); }
  /// `what` could not be read: the system's failure as Io; anything but a regular file where one is
  /// meant, or more than its bound, as Custom "<what> cannot be read: <reason>".
  static Error unreadable(std::string_view what, const zembu_common::utils::platform::ReadError& error);
  /// OAuth2 with `text` as it is.
  static Error oauth2(std::string text) { return Error(OAuth2{std::move(text)}); }

  /// The text users see.
  std::string text() const;
  /// The kind's name and its payload, for logs.
  std::string debug() const;
};

}  // namespace zembu::utils::error
