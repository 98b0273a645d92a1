// Reading and writing config.json.
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <zembu_common/config.hpp>
#include <zembu_common/utils/platform.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/log.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::config {
namespace {

namespace fs = std::filesystem;
namespace json = zembu_grpc::json;

/// The file holds OAuth2 settings, a client secret among them: only its owner reads it.
constexpr mode_t kFileMode = 0600;

std::unexpected<Error> read_failure(std::string message) {
  return std::unexpected(Error{Error::ReadFileError{std::move(message)}});
}

/// The whole file at `path` as UTF-8 text. Why it is no file to read (anything but a regular file,
/// or one larger than kMaxFileBytes) goes to `refusal` besides.
std::expected<std::string, Error> read_text(const fs::path& path, std::optional<std::string>& refusal) {
  auto text = utils::platform::read_file(path, ConfigFile::kMaxFileBytes);
  if (!text) {
    if (text.error().kind != utils::platform::ReadError::Kind::System) refusal = text.error().text();
    return read_failure(text.error().text());
  }
  if (!zembu_grpc::is_valid_utf8(*text)) return read_failure("stream did not contain valid UTF-8");
  return std::move(*text);
}

std::unexpected<Error> deserialization_failure(const json::Error& error) {
  return std::unexpected(Error{Error::DeserializationError{error.text()}});
}

/// Puts the default in place of a segment size the data stores must not be given: the file is
/// edited by hand, and a size of 0 or 1 byte would cut uploads into millions of pieces. Returns what
/// was done, for the log and the user; nothing when the size was fine.
std::optional<std::string> mend_segment_size(AllConfig& config) {
  const auto size = config.files_segment_size;
  if (!size || (*size >= kMinFilesSegmentSize && *size <= kMaxFilesSegmentSize)) return std::nullopt;
  config.files_segment_size = kDefaultFilesSegmentSize;
  auto warning = fmt::format("files_segment_size {} of the configuration file is outside {} to {}; using {}",
                             *size, kMinFilesSegmentSize, kMaxFilesSegmentSize, kDefaultFilesSegmentSize);
  zembu_grpc::log::emit(zembu_grpc::log::Level::Warn, "zembu_common::config", warning);
  return warning;
}

/// The three-key form read from `text`, unmended.
std::expected<AllConfig, Error> parse_as_written(std::string_view text) {
  auto config = json::from_json<AllConfig>(text);
  if (!config) return deserialization_failure(config.error());
  return std::move(*config);
}

/// The set in the file at `path`, in either form, with its segment size mended; what the mending
/// did goes to `warning`, why the file is none to read to `refusal`.
std::expected<AllConfig, Error> read_config(const fs::path& path, std::optional<std::string>& warning,
                                            std::optional<std::string>& refusal) {
  auto text = read_text(path, refusal);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto all = parse_as_written(*text)) {
    warning = mend_segment_size(*all);
    return all;
  }
  // Older files held one configuration; its reader's message tells what is wrong with either form.
  auto single = json::from_json<Config>(*text);
  if (!single) return deserialization_failure(single.error());
  return AllConfig::from(std::move(*single));
}

}  // namespace

std::expected<AllConfig, Error> AllConfig::parse(std::string_view json) {
  auto config = parse_as_written(json);
  if (config) mend_segment_size(*config);
  return config;
}

std::expected<AllConfig, Error> AllConfig::try_from(const fs::path& path) {
  std::optional<std::string> warning, refusal;
  return read_config(path, warning, refusal);
}

std::string AllConfig::to_json_text() const {
  // Nothing in the set lacks a text form: no enumeration, no float.
  return json::to_json(*this, json::Layout::Pretty).value();
}

std::expected<void, Error> AllConfig::save(const fs::path& path) const {
  if (auto saved = utils::platform::save_file_atomically(path, to_json_text(), kFileMode); !saved)
    return std::unexpected(Error{Error::SaveConfigError{path, saved.error().code.message()}});
  return {};
}

ConfigFile ConfigFile::load(fs::path path) {
  ConfigFile file;
  file.path_ = std::move(path);
  auto loaded = read_config(file.path_, file.warning_, file.refusal_);
  if (loaded) {
    file.config_ = std::move(*loaded);
    return file;
  }
  file.load_error_ = std::move(loaded.error());
  // Anything at the path, or a path that cannot even be looked at, is kept. A link that leads
  // nowhere holds nothing: the first save creates its target.
  std::error_code ignored;
  file.keep_file_ = fs::status(file.path_, ignored).type() != fs::file_type::not_found;
  return file;
}

std::expected<void, Error> ConfigFile::save() const {
  if (keep_file_) return std::unexpected(*load_error_);
  return config_.save(path_);
}

}  // namespace zembu_common::config
