// Downloads and unpacked archives write each file beside its target under a hidden name,
// ".NAME.zembu-part-XXXXXX", and rename it into place once complete, so that an interrupted
// transfer never leaves a truncated file under the real name. A NAME too long for that form is
// shortened in the hidden name (see `hidden_stem`). What makes sure the hidden files do not
// outlive their writer:
//   - while one exists, SIGINT, SIGTERM and SIGHUP remove every such file before the process ends
//     the way the signal would have ended it (a signal the process ignored stays ignored);
//   - its writer holds an exclusive lock (flock) on it for its whole life, so that a file left by
//     a killed process (SIGKILL, a power cut) is told from one being written: once NAME is in
//     place, the partial files of NAME that nobody holds are removed;
//   - only files this program made are removed so: each carries a mark (an extended attribute
//     holding the file's own name, taken off again before it takes its final name), and a file of
//     that name without the mark is the user's and stays. The file is made without a name and
//     linked under its hidden name only once locked and marked, so that a writer killed at any
//     moment leaves none unmarked. Where the file system keeps no such attributes, or makes no
//     file without a name, leftovers may stay too;
//   - the local walk of an upload passes over the files of such a name that carry the mark, so
//     that this program's partial files are never uploaded, and a user's file of such a name is.
// The same ending path removes what else a run makes outside the user's files (`Made`) and then
// undoes what it started in a store (`OnEnding`); a second ending signal ends the program at once.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zembu_common::data::partial_file {

/// What follows ".NAME" in the name of a partial file, before the six characters chosen for it.
inline constexpr std::string_view kMarker = ".zembu-part-";

/// Whether `file_name` (a name without folders) has the form of a partial file.
bool is_partial_file_name(std::string_view file_name);

/// Whether the file at `path` (not followed when a link) is a partial file this program made: its
/// name has that form, and it carries the mark of its name.
bool is_partial_file(const std::string& path);

/// The hidden name of a partial file of `file_name` without its six chosen characters:
/// ".NAME.zembu-part-", NAME cut (at a character's start) where the whole would not fit in a name.
std::string hidden_stem(std::string_view file_name);

/// The process's umask.
unsigned process_umask();
/// The mode a file created now gets: 0666 less the process's umask.
unsigned new_file_mode();

/// One step of a way down below a folder, the one way every change below a folder the user named
/// reaches its place: the folder named `name` (one name, no "/") in the folder open as `at`, opened
/// (O_PATH) from that descriptor, made first where nothing is when `make`. A link there is followed
/// only when `through_link`, else the step fails with ELOOP. `found` is what stood at the name,
/// not followed (st_mode 0 when nothing did). The descriptor, or -1 with errno set.
int open_folder_in(int at, const char* name, bool make, bool through_link, struct ::stat& found);

/// Keeps one partial file in the set that an ending signal removes, for as long as it lives.
class Registration {
 public:
  Registration() = default;
  /// Forgets the file (without removing it).
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  /// Creates the partial file of the file named `file_name` in the folder open as `folder` (O_PATH
  /// will do) with its lock held and its mark, registered with no ending signal between the two,
  /// inside that folder whatever has become of the names on its way since it was opened: `folder()` is then a
  /// descriptor of that folder, held until the registration ends, and `path()` the file's name there. An
  /// ending signal removes the file from that folder too.
  int create(int folder, std::string_view file_name);
  /// The folder that `path()` is relative to.
  int folder() const { return folder_; }
  const std::string& path() const { return path_; }

 private:
  /// Makes the file `stem` + six chosen characters in `folder_`, registered as it is made.
  int create_named(const std::string& stem);

  std::uint64_t id_ = 0;
  int folder_ = AT_FDCWD;
  std::string path_;
};

/// Takes the mark of a partial file off the file open as `fd`, about to take its final name.
void unmark(int fd);

/// Flushes the file open as `fd` by closing a copy of its descriptor: the file system reports the
/// errors of writing back its data then (NFS, some FUSE file systems), while `fd` keeps the lock;
/// also an error that the close of another descriptor which wrote the data met and nobody looked
/// at. A descriptor open for reading only flushes nothing so: its data is synced (fdatasync). 0,
/// or -1 with errno set.
int flush_through_copy(int fd);

/// A file written beside its target under a partial file's name and put in the target's place
/// once whole; removed unless placed (also when an ending signal stops the program).
class PartFile {
 public:
  /// How the written data reaches the file system before the file replaces its target: 0, or -1
  /// with errno set.
  using Flush = int (*)(int fd);

  /// Creates the partial file of the file named `file_name` in the folder open as `folder` (O_PATH
  /// will do): the file is made, put in place, removed unless placed, and the partial files other
  /// writers left are looked for, all in that folder, whatever has become of the names on its way
  /// since it was opened.
  PartFile(int folder, std::string file_name, Flush flush = flush_through_copy);
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  /// Whether the file was made; errno tells why not, right after construction.
  bool opened() const { return fd_ >= 0; }
  /// Writes all of `bytes`; the error, or none.
  std::error_code write(std::string_view bytes);
  /// Gives the file the permissions of the file it replaces (a new file's when there is none, or
  /// when the name is a link: never those of what a link leads to, nor set-id bits), flushes it and
  /// only then puts it in the target's place, so that the old file stays unless the new one is
  /// whole; then removes the partial files of the target that other writers left. The error, or
  /// none.
  std::error_code place();
  /// The same with the permissions `mode` (set-id and sticky bits are never given).
  std::error_code place(unsigned mode);
  /// The partial file, open for writing while it is not placed (its times may be set through it).
  int fd() const { return fd_; }

 private:
  std::error_code place(std::optional<unsigned> mode);

  std::string target_;
  Flush flush_;
  Registration registration_;
  int fd_ = -1;
  bool created_ = false;
  bool placed_ = false;
};

/// Something a run makes for its own use outside the user's files (a folder to clone into before it
/// takes its final name, a private repository, a key file), made new in `parent` as `stem`
/// followed by chosen characters. What makes sure it does not outlive its run:
///   - it is removed (a folder with everything in it) when it ends without being placed, and by an
///     ending signal that stops the program while it lives, as partial files are;
///   - its run holds an exclusive lock (flock) on it for its whole life, and it carries a mark (an
///     extended attribute holding its own name): what a killed run left (SIGKILL, a power cut) is
///     told from what a live run holds by these two, and `remove_left` removes only the first.
///     Where the file system keeps no such attribute, leftovers stay;
///   - it is never seen without them, so that a run killed while making it leaves nothing the
///     next run keeps: a file is made without a name and linked once locked and marked; a folder
///     is made with the sticky bit, the sign of one being made, taken off once it is locked and
///     marked.
class Made {
 public:
  enum class Kind { File, Folder };
  /// Chooses what follows the stem in a name; tried again while the name is taken.
  using Choose = std::string (*)();

  /// Makes it with the permissions `mode` less the umask (a file open for reading and writing, a
  /// folder for reading), locked, marked and registered with no ending signal between the making
  /// and the registration. `choose` gives six characters of the kind mkstemp chooses when none is
  /// given. `made()` is false when it could not be made (errno tells why).
  Made(const std::filesystem::path& parent, std::string_view stem, Kind kind, unsigned mode,
       Choose choose = nullptr);
  /// Removes it unless placed, when what has its name is still what was made.
  ~Made();
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;

  bool made() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }
  /// The descriptor holding the lock, while it is not placed.
  int fd() const { return fd_; }
  /// Renames it to `target` and gives it up: no longer removed, marked or locked. The error, or
  /// none (then it is still removed when it ends).
  std::error_code place(const std::filesystem::path& target);

 private:
  void forget();

  std::uint64_t id_ = 0;
  Kind kind_ = Kind::File;
  int parent_ = -1;
  int fd_ = -1;
  std::string name_;
  std::filesystem::path path_;
};

/// Removes from the folder `parent` what runs that no longer live left of `kind` named `stem`
/// followed by anything, whose lock nobody holds: what carries the mark of a made thing holding its
/// own name, with all it holds; and an empty folder named `stem` and six characters of the kind
/// chosen for it, with no mark and still the sign of one being made. What a live run holds, and
/// anything else unmarked, stays.
void remove_left(const std::filesystem::path& parent, std::string_view stem, Made::Kind kind);

/// How long an ending signal lets the releases of `OnEnding` run, all together, before the
/// program ends.
inline constexpr std::chrono::seconds kReleaseTime{5};

/// Work that undoes what the run started outside this machine (a multipart upload open in a
/// store), done when an ending signal stops the program while the registration lives: after the
/// local things are removed, each release on a thread of its own, all of them within
/// `kReleaseTime`. A second ending signal meanwhile ends the program at once. Registered while
/// an ending is under way, the release starts at once and is waited for as well.
class OnEnding {
 public:
  explicit OnEnding(std::function<void()> release);
  /// Forgets the release (without running it).
  ~OnEnding();
  OnEnding(const OnEnding&) = delete;
  OnEnding& operator=(const OnEnding&) = delete;

 private:
  std::uint64_t id_ = 0;
};

/// Removes the partial files of the file named `file_name` (just put in place) in the folder open
/// as `folder` (O_PATH will do) that no writer holds and that carry the mark of this program's
/// partial files: that folder is listed and its files removed, whatever has become of the names on
/// its way. Each folder is looked at once per process: partial files are only ever left by other
/// processes, which live files of this one are not.
void remove_stale(int folder, std::string_view file_name);

}  // namespace zembu_common::data::partial_file
