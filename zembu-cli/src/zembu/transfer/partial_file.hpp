// Downloads write each file beside its target under a hidden name, ".NAME.zembu-part-XXXXXX", and
// rename it into place once complete, so that an interrupted download never leaves a truncated
// file under the real name. What makes sure the hidden files do not outlive the program:
//   - while one exists, SIGINT, SIGTERM and SIGHUP remove every such file before the process ends
//     the way the signal would have ended it (a signal the process ignored stays ignored);
//   - the local walk of an upload passes over names of this form, so a file left by a killed
//     process (SIGKILL, a power cut) is never uploaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zembu::transfer::partial_file {

/// What follows ".NAME" in the name of a partial file, before the six characters mkstemp chooses.
inline constexpr std::string_view kMarker = ".zembu-part-";

/// Whether `file_name` (a name without folders) has the form of a partial file.
bool is_partial_file_name(std::string_view file_name);

/// Keeps one partial file in the set that an ending signal removes, for as long as it lives.
class Registration {
 public:
  Registration() = default;
  /// Forgets the file (without removing it).
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  /// Creates the file with mkstemp from `path_template` (its last six characters "XXXXXX") and
  /// registers it, with no ending signal between the two; the open descriptor, or -1 with errno
  /// set when the file cannot be created.
  int create(std::string& path_template);

 private:
  std::uint64_t id_ = 0;
};

}  // namespace zembu::transfer::partial_file
