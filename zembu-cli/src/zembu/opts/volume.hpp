// Storage references given on the command line: the volume specifications of --volume, the
// data-store references inside them, container names, data-store aliases and bucket references
// ("container@alias").
//
// A volume specification reads
//
//   SOURCE[->TARGET]:MOUNT_PATH[:PERMISSION][:cache|:no-cache]
//
// taken apart from the right, one colon at a time, so a URL source keeps the colons of its scheme
// and port. SOURCE is "[name@]standalone", a data-store reference "container@alias[/prefix]" or an
// absolute URL (a public git repository when it is http(s) and ends in ".git", a public Swift
// container otherwise); TARGET is a data-store reference.
//
// Every check here is a hand-written scan in time linear in the text: a value comes straight from
// the user, so nothing may backtrack on it or recurse with its length.
//
// The options of the `zembu volume` family, which manages the project's user volumes, are here too.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu/opts/parse.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::volume {

/// The longest volume specification read, in bytes; a longer one is refused as malformed.
inline constexpr std::size_t kMaxVolumeSpecification = 4096;

/// One parsed --volume value: exactly the platform's Volume message a run sends, with its source
/// in `volume_source`, its target (if any) in `volume_target`, and none of the message's older
/// plain source fields.
struct Volume {
  zembu_grpc::ai::v1::Volume message;

  /// The volume `text` specifies; JobVolumeParse when it has fewer than the needed colons, its
  /// source is no standalone word, data-store reference or URL, its target no data-store
  /// reference, or it is not UTF-8 or longer than kMaxVolumeSpecification.
  static std::expected<Volume, parse::ParseError> from_str(std::string_view text);

  operator zembu_grpc::ai::v1::Volume() const& { return message; }
  operator zembu_grpc::ai::v1::Volume() && { return std::move(message); }
  bool operator==(const Volume&) const = default;
};

struct VolumeParser {
  /// The location of "container@alias[/prefix]", nothing when `text` is none. The container ends
  /// at the last "@" that a valid alias follows, up to the first "/" after it or the end; the
  /// prefix is everything after that "/". A prefix naming a ".tar" file gives its last segment as
  /// the archive and the rest as the prefix. Neither the container nor the prefix may hold a line
  /// feed, and a text that is not UTF-8 is none.
  static std::optional<zembu_grpc::ai::v1::DataStoreVolumeSource> parse_data_store(std::string_view text);
};

/// Whether `text` is a container name: 3 to 63 ASCII letters, digits, "-", "_" or ".", beginning
/// and ending with a letter or a digit.
bool is_container_name(std::string_view text);
/// Whether `text` is a data-store alias: at least 2 ASCII letters, digits, "-", "_" or ".",
/// beginning and ending with a letter or a digit.
bool is_data_store_alias(std::string_view text);

/// `text` when it is a container name; ContainerParse otherwise.
std::expected<std::string, parse::ParseError> validate_container(std::string_view text);
/// `text` when it is a data-store alias; DataStoreAliasParse otherwise.
std::expected<std::string, parse::ParseError> validate_alias(std::string_view text);

/// A bucket reference: a container of a data store, both names checked.
struct Bucket {
  std::string container;
  std::string alias;

  /// As parse_bucket_reference.
  static std::expected<Bucket, parse::ParseError> from_str(std::string_view text);
  bool operator==(const Bucket&) const = default;
};

/// The bucket of "container@alias", cut at the first "@": BucketParse without one, then the
/// container's ContainerParse, then the alias's DataStoreAliasParse.
std::expected<Bucket, parse::ParseError> parse_bucket_reference(std::string_view text);

/// `zembu volume get ID [-o OUTPUT]`.
struct VolumeGet {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const VolumeGet&) const = default;
};

/// The keys `volume list --fields` accepts.
inline constexpr std::array<std::string_view, 4> kVolumeListFields = {"id", "source", "target", "cache"};

/// `zembu volume list [-o OUTPUT] [-f FIELDS]` (also `ls`). Not the platform's message of the same
/// name.
struct VolumeList {
  utils::ListOutput output;  // --fields keys from kVolumeListFields, in the order given
  bool operator==(const VolumeList&) const = default;
};

/// `zembu volume delete [ID...] [-f]`.
struct VolumeDelete {
  std::vector<std::string> id;
  bool force = false;
  bool operator==(const VolumeDelete&) const = default;
};

/// `zembu volume create CONTAINER ALIAS PREFIX` or `zembu volume create NAME --standalone`, with
/// [--cache true|false] [-o OUTPUT].
struct VolumeCreate {
  std::string container;              // the standalone volume's name with `standalone`
  std::optional<std::string> alias;   // absent only with `standalone`
  std::optional<std::string> prefix;  // absent only with `standalone`
  bool standalone = false;
  std::optional<bool> cache;
  std::optional<utils::OutputObject> output;
  bool operator==(const VolumeCreate&) const = default;
};

/// The chosen `zembu volume` subcommand, in the order of the help listing.
struct VolumeShim {
  std::variant<std::monostate, VolumeGet, VolumeList, VolumeDelete, VolumeCreate> command;
  bool operator==(const VolumeShim&) const = default;
};

/// Declares get, list (alias ls), delete and create under the `volume` command.
void add_volume_commands(CLI::App& family, VolumeShim& shim);

}  // namespace zembu::opts::volume
