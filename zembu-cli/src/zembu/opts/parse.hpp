// Why a value parser of the command line refused a value. The parser shows the text as the reason
// the value is invalid, and the run ends as a command-line error.
#pragma once

#include <string_view>

namespace zembu::opts::parse {

struct ParseError {
  enum class Kind {
    NameValueParse,       // a label or environment variable without "="
    JobVolumeParse,       // a volume specification of a run
    JobVolumePermission,  // the permission part of a volume specification
    OutputParse,          // an -o/--output value
    LogFromParse,         // a log origin of the log commands
    RoleParse,            // a token role
    BucketParse,          // a bucket reference
    ContainerParse,       // a container reference
    DataStoreAliasParse,  // a data-store alias
  };
  Kind kind = Kind::NameValueParse;

  /// The display text.
  std::string_view text() const;
  /// The kind's name.
  std::string_view debug() const;
  bool operator==(const ParseError&) const = default;
};

}  // namespace zembu::opts::parse
