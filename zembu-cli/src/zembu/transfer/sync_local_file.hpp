// The local side of a transfer pair: a file that exists, or the path where one would be, with the
// one mapping between local paths and object names that every stage of the engine uses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <zembu/utils/error.hpp>

namespace zembu_grpc::json {
class Emitter;
class Reader;
}  // namespace zembu_grpc::json

namespace zembu::transfer::sync_local_file {

/// The prefixes of a transfer: removed from a name, then put in front of it (prefixed_path).
struct Prefixes {
  std::optional<std::string> remove_prefix;
  std::optional<std::string> add_prefix;
  /// The texts are object names mapped to local paths (a download). A name stored with a leading
  /// "/" (an upload of an absolute path keeps it) then lands below the output folder, or below the
  /// current folder without one: the slashes left in front once the remove prefix has gone are
  /// dropped.
  bool to_local = false;

  /// `text` without its add prefix: as map() gives it, less the add prefix in front.
  std::string relative(std::string_view text) const;
  /// `text` mapped: an upload's local path to its object name, a download's object name to its
  /// local path.
  std::string map(std::string_view text) const;
  bool operator==(const Prefixes&) const = default;
};

struct MaybeLocalFile {
  enum class State : std::uint8_t { Present, Missing };
  State state = State::Missing;
  std::string path;

  static MaybeLocalFile present(std::string path) { return {State::Present, std::move(path)}; }
  static MaybeLocalFile missing(std::string path) { return {State::Missing, std::move(path)}; }
  bool is_present() const { return state == State::Present; }

  /// The local side of the object `name`: its mapped path, present when that names an existing
  /// regular file (a directory or an unreadable path counts as missing).
  static MaybeLocalFile from_object_name(std::string_view name, const Prefixes& prefixes);

  bool operator==(const MaybeLocalFile&) const = default;
};

/// {"Present":"path"} or {"Missing":"path"}.
void json_write(zembu_grpc::json::Emitter& e, const MaybeLocalFile& side);
bool json_read(zembu_grpc::json::Reader& r, MaybeLocalFile& side);

}  // namespace zembu::transfer::sync_local_file
