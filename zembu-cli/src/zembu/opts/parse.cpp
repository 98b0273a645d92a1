/*
 * Gives a ParseError its display text and its kind's name, both read from one constant table that
 * the numeric value of the kind indexes.
 */
#include <array>
#include <cstddef>
#include <zembu/opts/parse.hpp>

namespace zembu::opts::parse {
namespace {

struct KindText {
  std::string_view name;
  std::string_view text;
};

// In the order of ParseError::Kind.
constexpr std::array<KindText, 9> kKinds = {{
    {"NameValueParse", "Invalid format, must be formatted like name=value"},
    {"JobVolumeParse",
     "Invalid volume, must be formatted like container@alias(/prefix):mount_path(:permission)(:cache) or "
     "url:mount_path(:permission)(:cache) or [name@]standalone:mount_path(:permission)"},
    {"JobVolumePermission", "Invalid volume permission"},
    {"OutputParse", "Invalid output format"},
    {"LogFromParse", "Invalid log origin"},
    {"RoleParse", "Invalid role format"},
    {"BucketParse", "Invalid bucket reference, must be formatted like container@alias"},
    {"ContainerParse", "Invalid container format"},
    {"DataStoreAliasParse", "Invalid data store alias format"},
}};

}  // namespace

std::string_view ParseError::text() const {
  // The kind is the row number: BucketParse has the value 6 and picks the seventh row. A kind
  // added or moved in the enum needs the same change in kKinds, since operator[] is not required
  // to check the index.
  return kKinds[static_cast<std::size_t>(kind)].text;
}

std::string_view ParseError::debug() const {
  return kKinds[static_cast<std::size_t>(kind)].name;
}

}  // namespace zembu::opts::parse
