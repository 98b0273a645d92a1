#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>
#include <zembu_common/data/partial_file.hpp>

namespace zembu_common::data::partial_file {
namespace {

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};
/// The characters chosen for a partial file: as many as mkstemp chooses.
constexpr std::size_t kChosen = 6;
/// The extended attribute that tells this program's partial files from other files of such a name.
constexpr const char* kMark = "user.zembu.partial";
/// The extended attribute that marks what `Made` makes, holding the name it was made under.
constexpr const char* kMadeMark = "user.zembu.made";

// A handler may only write to a descriptor: the signal goes through this pipe to a thread that
// removes the files with ordinary calls.
int signal_pipe[2] = {-1, -1};
std::array<struct sigaction, kEndingSignals.size()> previous_actions{};

/// A registered file: its name relative to a folder open (or to the working folder, AT_FDCWD).
struct Registered {
  int folder = AT_FDCWD;
  std::string path;
  /// A folder made to be filled, removed with all it holds.
  bool tree = false;
};

std::mutex registry_mutex;
std::map<std::uint64_t, Registered> registry;
std::uint64_t next_id = 1;

/// Where an ending stands: none yet; removing the local things, where another ending signal is the
/// same ending (a wrapper such as timeout sends its signal to the program and to its group, so one
/// ending may come twice within microseconds); releasing, where another one ends the program at once.
constexpr std::sig_atomic_t kNoEnding = 0, kRemoving = 1, kReleasing = 2;
volatile std::sig_atomic_t ending_state = kNoEnding;

extern "C" void on_ending_signal(int signal) {
  if (ending_state == kRemoving) return;
  if (ending_state == kReleasing) {
    // Its default action, taken as soon as this handler returns (the signal is held until then).
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
    return;
  }
  ending_state = kRemoving;
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

/// The releases of `OnEnding`, apart from the registry of local things: a release registered or
/// forgotten while an ending runs must not wait for it.
struct Releases {
  std::mutex mutex;
  std::condition_variable done;
  std::map<std::uint64_t, std::function<void()>> registered;
  std::uint64_t next_id = 1;
  /// Whether an ending is under way, and how many of its releases still run.
  bool ending = false;
  int running = 0;
};

Releases& releases() {
  static auto* const all = new Releases;  // never destroyed: a release may still run at exit
  return *all;
}

/// Runs `release` on a thread of its own, counted as running until it returns. `all.mutex` is held.
void start_release(Releases& all, std::function<void()> release) {
  ++all.running;
  std::thread([&all, release = std::move(release)] {
    release();
    const std::lock_guard guard(all.mutex);
    --all.running;
    all.done.notify_all();
  }).detach();
}

/// Starts every registered release and waits until all have returned, `kReleaseTime` at most.
void run_releases() {
  Releases& all = releases();
  std::unique_lock guard(all.mutex);
  all.ending = true;
  for (auto& [id, release] : all.registered) start_release(all, release);
  all.done.wait_for(guard, kReleaseTime, [&] { return all.running == 0; });
}

/// An entry of a folder as the kernel lists it (getdents64).
struct FolderEntry {
  ino64_t inode;
  off64_t next;
  unsigned short size;
  unsigned char type;
  char name[1];
};

/// Calls `visit` with the name of each entry of the folder open as `fd` but "." and "..", listed
/// into a buffer on the stack: no allocation, so that it serves when other threads are stopped.
template <class Visit>
void each_entry(int fd, Visit&& visit) {
  alignas(8) char buffer[2048];
  long listed = 0;
  while ((listed = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0)
    for (long at = 0; at < listed;) {
      const auto* entry = reinterpret_cast<const FolderEntry*>(buffer + at);
      at += entry->size;
      const std::string_view name = entry->name;
      if (name != "." && name != "..") visit(entry->name);
    }
}

/// Removes the folder `name` of the folder open as `at` with everything below it, never through a
/// link. What another thread of the program still makes in it meanwhile is taken in a further pass.
/// System calls only: it also serves when the other threads are stopped, one perhaps holding the
/// allocator's lock.
void remove_tree(int at, const char* name) {
  constexpr int kPasses = 8;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return;
    if (errno != ENOTEMPTY && errno != EEXIST) return;
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    each_entry(fd, [fd](const char* child) {
      if (::unlinkat(fd, child, 0) != 0 && errno == EISDIR) remove_tree(fd, child);
    });
    ::close(fd);
  }
}

/// Waits for an ending signal, removes every registered file and ends the process as the signal
/// would have. The registry stays locked from then on: no new partial file is made.
/// Removes every registered file and folder, each from the folder it was made in, not from what a
/// path leads to now. The registry is locked by the caller.
void remove_registered() {
  for (const auto& [id, file] : registry) {
    if (file.tree)
      remove_tree(file.folder, file.path.c_str());
    else
      ::unlinkat(file.folder, file.path.c_str(), 0);
  }
}

/// The signal that stops the program's other threads for its end (a real-time signal nothing else
/// of the program handles), 0 for none; and how many threads it has stopped.
int stop_signal = 0;
std::atomic<int> stopped{0};

extern "C" void on_stop_signal(int) {
  // Every signal is held in this handler: the thread stays here until the process ends.
  stopped.fetch_add(1);
  for (;;) ::pause();
}

/// Sends the stop signal to every thread of the program but this one; how many it reached.
int stop_others() {
  const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) return 0;
  const auto self = static_cast<long>(::syscall(SYS_gettid));
  const pid_t process = ::getpid();
  int reached = 0;
  each_entry(tasks, [&](const char* name) {
    long id = 0;
    for (const char* c = name; *c >= '0' && *c <= '9'; ++c) id = id * 10 + (*c - '0');
    if (id > 0 && id != self && ::syscall(SYS_tgkill, process, id, stop_signal) == 0) ++reached;
  });
  ::close(tasks);
  return reached;
}

/// Stops the program's other threads where they stand: a thread that still fills a folder being
/// removed (the git library makes the folders on a file's way by their path) could make it again
/// after the removal. Waits a second at most for them to take the signal (a thread holding it
/// blocked never does), then reaches once more the threads made meanwhile by one not yet stopped.
/// From here on only system calls: a stopped thread may hold the allocator's lock.
void stop_other_threads() {
  if (stop_signal == 0) return;
  for (const int milliseconds : {1000, 100}) {
    // Every other thread living now, those stopped already among them (they hold the signal unseen).
    const int living = stop_others();
    for (int waited = 0; stopped.load() < living && waited < milliseconds; ++waited) {
      const timespec millisecond{0, 1000000};
      ::nanosleep(&millisecond, nullptr);
    }
  }
}

[[noreturn]] void remove_on_signal() {
  unsigned char byte = 0;
  while (::read(signal_pipe[0], &byte, 1) != 1)
    if (errno != EINTR) std::_Exit(1);  // cannot happen: the pipe's write end is never closed
  const int signal = byte;
  registry_mutex.lock();
  // The local things first, as they go fast: a second signal may end the program any time after.
  remove_registered();
  ending_state = kReleasing;
  run_releases();
  // The other threads ran on meanwhile: one still filling a folder may have made it again. Once they
  // are stopped, what they made is removed for good.
  stop_other_threads();
  remove_registered();
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
    if (kEndingSignals[i] == signal) ::sigaction(signal, &previous_actions[i], nullptr);
  ::raise(signal);
  // The previous action was a handler that returned: end as an interrupted program does.
  std::_Exit(128 + signal);
}

/// Installs the handlers and starts the thread that removes the files, once.
void watch_ending_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return;  // then files are only removed as usual
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &previous_actions[i]);
      // A signal the user made the program ignore (nohup) does not end it now either.
      if (previous_actions[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &action, nullptr);
    }
    // A real-time signal that nothing has taken, to stop the other threads at the end.
    for (int candidate = SIGRTMIN + 1; candidate <= SIGRTMAX && stop_signal == 0; ++candidate) {
      struct sigaction taken {};
      if (::sigaction(candidate, nullptr, &taken) != 0 || taken.sa_handler != SIG_DFL ||
          (taken.sa_flags & SA_SIGINFO) != 0)
        continue;
      struct sigaction stop {};
      stop.sa_handler = on_stop_signal;
      sigfillset(&stop.sa_mask);
      if (::sigaction(candidate, &stop, nullptr) == 0) stop_signal = candidate;
    }
    std::thread(remove_on_signal).detach();
  });
}

/// Six characters of the kind mkstemp chooses.
std::string chosen_characters() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string chosen;
  for (std::size_t i = 0; i < kChosen; ++i) chosen += kAlphabet[random() % kAlphabet.size()];
  return chosen;
}

/// Whether `chosen` has the form of the characters `chosen_characters` gives.
bool is_chosen(std::string_view chosen) {
  return chosen.size() == kChosen && std::all_of(chosen.begin(), chosen.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c));
         });
}

/// Takes the lock of the partial file open as `fd`, waiting for a cleaner that holds it. False
/// (errno ENOENT) when the cleaner removed the file meanwhile.
bool lock(int fd) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return true;  // a file system without locks: written unlocked
  struct ::stat st {};
  if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
    errno = ENOENT;
    return false;
  }
  return true;
}

/// The name of the file at `path`, without its folders.
std::string_view file_name_of(std::string_view path) {
  return path.substr(path.rfind('/') + 1);
}

/// Marks the partial file `path`, open as `fd`, as one of this program's: the mark holds the file's
/// own name, so that it tells nothing about the file once it is named otherwise (put in place with
/// a mark that could not be taken off). A file system that keeps no such attribute leaves the file
/// unmarked: it is then never removed as stale.
void mark(int fd, std::string_view path) {
  const std::string_view name = file_name_of(path);
  ::fsetxattr(fd, kMark, name.data(), name.size(), 0);
}

/// Makes the file `name` in the folder `folder` with the permissions `mode` (less the umask), so
/// that nothing of that name is ever seen without the lock and the mark that tell a killed run's
/// file from a live one's: made without a name (O_TMPFILE), given the mark `attribute` holding
/// `name`, locked, and only then linked under `name`. The descriptor, or -1 with errno set (EEXIST
/// when the name is taken). Where the file system makes no file without a name, or it cannot be
/// linked so (no /proc), it is made by its name, and the caller locks and marks it: a run killed in
/// between leaves it unmarked, and so kept.
int make_marked_file(int folder, const std::string& name, mode_t mode, const char* attribute) {
  if (const int unnamed = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); unnamed >= 0) {
    ::fsetxattr(unnamed, attribute, name.data(), name.size(), 0);
    while (::flock(unnamed, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Linked through its descriptor's entry in /proc: the call by descriptor alone (AT_EMPTY_PATH)
    // is for privileged users.
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return unnamed;
    const int failed = errno;
    ::close(unnamed);
    errno = failed;
    if (failed == EEXIST) return -1;
  }
  // The caller locks and marks it then (doing so again is harmless where it was done here).
  return ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode);
}

/// Whether the mark that `read` gives (into a buffer of a size, as getxattr does) names `name`.
template <class Read>
bool marks(const Read& read, std::string_view name) {
  std::array<char, NAME_MAX + 1> value{};
  const ssize_t size = read(value.data(), value.size());
  return size >= 0 && std::string_view(value.data(), static_cast<std::size_t>(size)) == name;
}

/// Whether the file open as `fd` is a partial file this program made under the name `name`.
bool marked(int fd, std::string_view name) {
  return marks([fd](char* value, std::size_t size) { return ::fgetxattr(fd, kMark, value, size); }, name);
}

/// Brings the data of the file open as `fd` to the file system: 0, or -1 with errno set.
int sync_data(int fd) {
  int done = 0;
  while ((done = ::fdatasync(fd)) != 0 && errno == EINTR) {
  }
  return done;
}

std::error_code last_error(int code = errno) {
  return {code, std::system_category()};
}

/// Removes the partial file `path` of the folder open as `folder` (or AT_FDCWD) when no writer holds
/// it and it is one this program made.
bool remove_if_unheld(int folder, const std::string& path) {
  const int fd = ::openat(folder, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct ::stat held {
  }, named{};
  bool removed = false;
  // Still the file of that name, locked by nobody (the lock is kept until it is gone, so that a
  // writer that opened it meanwhile sees it removed), and marked as made here.
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      marked(fd, file_name_of(path)) && ::fstatat(folder, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    removed = ::unlinkat(folder, path.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

bool is_partial_file_name(std::string_view file_name) {
  const std::size_t at = file_name.rfind(kMarker);
  if (!file_name.starts_with('.') || at == std::string_view::npos || at == 0) return false;
  return is_chosen(file_name.substr(at + kMarker.size()));
}

bool is_partial_file(const std::string& path) {
  const std::string_view name = file_name_of(path);
  return is_partial_file_name(name) &&
         marks([&](char* value, std::size_t size) { return ::lgetxattr(path.c_str(), kMark, value, size); },
               name);
}

std::string hidden_stem(std::string_view file_name) {
  const std::size_t room = NAME_MAX - 1 - kMarker.size() - kChosen;
  if (file_name.size() > room) {
    std::size_t keep = room;
    // A cut inside a UTF-8 sequence would leave a name no text can show.
    while (keep > 0 && (static_cast<unsigned char>(file_name[keep]) & 0xC0) == 0x80) --keep;
    file_name = file_name.substr(0, keep);
  }
  return "." + std::string(file_name) + std::string(kMarker);
}

unsigned process_umask() {
  static const unsigned mask = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("Umask:")) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    return 022u;
  }();
  return mask;
}

unsigned new_file_mode() {
  return 0666 & ~process_umask();
}

int open_folder_in(int at, const char* name, bool make, bool through_link, struct ::stat& found) {
  found = {};
  while (::fstatat(at, name, &found, AT_SYMLINK_NOFOLLOW) != 0) {
    found = {};
    if (errno != ENOENT || !make || (::mkdirat(at, name, 0777) != 0 && errno != EEXIST)) return -1;
  }
  const bool link = S_ISLNK(found.st_mode);
  if (link && !through_link) {
    errno = ELOOP;
    return -1;
  }
  // Whatever took the name's place since the look is never followed unless a link was expected.
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
}

Registration::~Registration() {
  if (id_ != 0) {
    const std::lock_guard lock(registry_mutex);
    registry.erase(id_);
  }
  // Only once no ending signal can use it any more.
  if (folder_ != AT_FDCWD) ::close(folder_);
}

int Registration::create(int folder, std::string_view file_name) {
  // A copy of its own: the file is removed from this folder for as long as it is registered,
  // whoever closes the descriptor it was given.
  if (folder_ == AT_FDCWD && (folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0)) < 0) {
    folder_ = AT_FDCWD;
    return -1;
  }
  return create_named(hidden_stem(file_name));
}

int Registration::create_named(const std::string& stem) {
  watch_ending_signals();
  // As many names as mkstemp tries before it gives up.
  constexpr int kTries = 62 * 62 * 62;
  for (int tries = 0; tries < kTries;) {
    int fd = -1;
    {
      const std::lock_guard guard(registry_mutex);
      std::string path = stem + chosen_characters();
      fd = make_marked_file(folder_, path, 0600, kMark);
      if (fd < 0 && errno == EEXIST) {
        ++tries;
        continue;
      }
      if (fd < 0) return fd;
      if (id_ == 0) id_ = next_id++;
      registry.insert_or_assign(id_, Registered{folder_, path});
      path_ = std::move(path);
    }
    if (lock(fd)) {
      mark(fd, path_);
      return fd;
    }
    ::close(fd);  // removed as stale between its making and its lock: made anew
  }
  errno = EEXIST;
  return -1;
}

void unmark(int fd) {
  ::fremovexattr(fd, kMark);
}

int flush_through_copy(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  // Closing a descriptor open for reading only flushes nothing (NFS): the data is synced instead,
  // which reports what was met writing it back since `fd` was opened, whoever wrote it.
  if ((flags & O_ACCMODE) == O_RDONLY) return sync_data(fd);
  // A lock taken with flock belongs to the open file, not to one descriptor: closing the copy
  // keeps it.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -1;
  return ::close(copy);
}

PartFile::PartFile(int folder, std::string file_name, Flush flush)
    : target_(std::move(file_name)), flush_(flush) {
  fd_ = registration_.create(folder, target_);
  created_ = fd_ >= 0;
}

PartFile::~PartFile() {
  if (created_ && !placed_) ::unlinkat(registration_.folder(), registration_.path().c_str(), 0);
  if (fd_ >= 0) ::close(fd_);
}

std::error_code PartFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    if (n == 0) return last_error(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code PartFile::place() {
  return place(std::nullopt);
}

std::error_code PartFile::place(unsigned mode) {
  return place(std::optional<unsigned>(mode & 0777));
}

std::error_code PartFile::place(std::optional<unsigned> given) {
  // The target is named relative to the folder the partial file was made in.
  const int folder = registration_.folder();
  const std::string& name = target_;
  struct ::stat existing {};
  const mode_t mode =
      given ? *given
      : ::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)
          ? existing.st_mode & 0777
          : new_file_mode();
  // Before the mode: a file its owner may not write keeps its attributes.
  unmark(fd_);
  if (::fchmod(fd_, mode) != 0) return last_error();
  // A write the file system could not carry out shows here at the latest: before the old file is
  // replaced.
  if (flush_(fd_) != 0) return last_error();
  // The lock on the partial file is kept until it has its final name.
  if (::renameat(folder, registration_.path().c_str(), folder, name.c_str()) != 0) return last_error();
  placed_ = true;
  // The data was flushed above and the target holds it now: what closing says comes too late to
  // keep the old file, and the file is whole.
  ::close(std::exchange(fd_, -1));
  remove_stale(folder, target_);
  return {};
}

void remove_stale(int folder, std::string_view file_name) {
  static std::mutex mutex;
  // The partial files of each folder seen, by the folder's identity (not its path, which may lead
  // elsewhere by now): listed once, when the first file of the folder is put in place.
  static std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> partial_files;
  struct ::stat st {};
  if (::fstat(folder, &st) != 0) return;
  const std::lock_guard guard(mutex);
  auto [found, added] = partial_files.try_emplace({st.st_dev, st.st_ino});
  if (added) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed)) {
      while (const ::dirent* entry = ::readdir(entries))
        if (is_partial_file_name(entry->d_name)) found->second.emplace_back(entry->d_name);
      ::closedir(entries);
    } else if (listed >= 0) {
      ::close(listed);
    }
  }
  const std::string stem = hidden_stem(file_name);
  std::erase_if(found->second, [&](const std::string& name) {
    return name.size() == stem.size() + kChosen && name.starts_with(stem) && remove_if_unheld(folder, name);
  });
}

Made::Made(const std::filesystem::path& parent, std::string_view stem, Kind kind, unsigned mode,
           Choose choose)
    : kind_(kind) {
  parent_ = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (parent_ < 0) return;
  watch_ending_signals();
  const bool folder = kind == Kind::Folder;
  constexpr int kTries = 62 * 62 * 62;
  for (int tries = 0; tries < kTries && fd_ < 0; ++tries) {
    {
      const std::lock_guard guard(registry_mutex);
      std::string name = std::string(stem) + (choose != nullptr ? choose() : chosen_characters());
      // A folder is born with the sticky bit, the sign of one still being made, which it keeps
      // until it is locked and marked: one a run killed meanwhile left is told so by it.
      if (folder ? ::mkdirat(parent_, name.c_str(), mode | S_ISVTX) != 0
                 : (fd_ = make_marked_file(parent_, name, mode, kMadeMark)) < 0) {
        if (errno == EEXIST) continue;
        return;
      }
      id_ = next_id++;
      registry.insert_or_assign(id_, Registered{parent_, name, folder});
      if (folder) fd_ = ::openat(parent_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      name_ = std::move(name);
      if (fd_ < 0) {
        const int failed = errno;
        registry.erase(std::exchange(id_, 0));
        // Taken away before it was held (by another run, as a killed run's): made anew.
        if (failed == ENOENT) continue;
        ::unlinkat(parent_, name_.c_str(), folder ? AT_REMOVEDIR : 0);
        errno = failed;
        return;
      }
    }
    // Locked before it is marked: a mark is only ever seen on a thing whose run is gone or holds it.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct ::stat made {
    }, named{};
    if (folder && !(::fstat(fd_, &made) == 0 && made.st_nlink > 0 &&
                    ::fstatat(parent_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_dev == made.st_dev && named.st_ino == made.st_ino)) {
      // Removed before it was held, as a killed run's: made anew; whatever has its name now stays.
      forget();
      continue;
    }
    ::fsetxattr(fd_, kMadeMark, name_.data(), name_.size(), 0);
    if (folder) ::fchmod(fd_, made.st_mode & 07777 & ~S_ISVTX);
  }
  if (fd_ < 0) {
    errno = EEXIST;
    return;
  }
  path_ = parent / name_;
}

Made::~Made() {
  if (fd_ >= 0) {
    struct ::stat made {
    }, named{};
    // Removed only while its name still leads to what was made here.
    if (::fstat(fd_, &made) == 0 && ::fstatat(parent_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == named.st_dev && made.st_ino == named.st_ino) {
      if (kind_ == Kind::Folder)
        remove_tree(parent_, name_.c_str());
      else
        ::unlinkat(parent_, name_.c_str(), 0);
    }
  }
  forget();
  if (parent_ >= 0) ::close(parent_);
}

void Made::forget() {
  if (id_ != 0) {
    const std::lock_guard lock(registry_mutex);
    registry.erase(id_);
    id_ = 0;
  }
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::error_code Made::place(const std::filesystem::path& target) {
  if (::renameat(parent_, name_.c_str(), AT_FDCWD, target.c_str()) != 0) return last_error();
  // Its mark would name what is no longer there: taken off, and the lock given up with it.
  ::fremovexattr(fd_, kMadeMark);
  forget();
  return {};
}

void remove_left(const std::filesystem::path& parent, std::string_view stem, Made::Kind kind) {
  const int listed = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listed < 0 ? nullptr : ::fdopendir(listed);
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return;
  }
  const bool folder = kind == Made::Kind::Folder;
  while (const ::dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= stem.size() || !name.starts_with(stem)) continue;
    const int fd = ::openat(listed, entry->d_name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) continue;
    struct ::stat held {
    }, named{};
    // Of the kind, left by a run that is gone (its lock free, and kept until it is removed), and
    // still what the name leads to.
    if (::fstat(fd, &held) == 0 && (folder ? S_ISDIR(held.st_mode) : S_ISREG(held.st_mode)) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(listed, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      const auto read_mark = [fd](char* value, std::size_t size) {
        return ::fgetxattr(fd, kMadeMark, value, size);
      };
      if (marks(read_mark, name)) {
        // Marked as made by this program under this very name: with all it holds.
        if (folder)
          remove_tree(listed, entry->d_name);
        else
          ::unlinkat(listed, entry->d_name, 0);
      } else if (folder && (held.st_mode & S_ISVTX) != 0 && is_chosen(name.substr(stem.size())) &&
                 read_mark(nullptr, 0) < 0 && (errno == ENODATA || errno == ENOTSUP)) {
        // A folder of the name this program chooses, never marked and still with the sign of one
        // being made: its run was killed while making it. Removed only while empty.
        ::unlinkat(listed, entry->d_name, AT_REMOVEDIR);
      }
    }
    ::close(fd);
  }
  ::closedir(entries);
}

OnEnding::OnEnding(std::function<void()> release) {
  watch_ending_signals();
  Releases& all = releases();
  const std::lock_guard guard(all.mutex);
  // An ending that has begun has already started the releases it found: this one joins them.
  if (all.ending) {
    start_release(all, std::move(release));
    return;
  }
  id_ = all.next_id++;
  all.registered.emplace(id_, std::move(release));
}

OnEnding::~OnEnding() {
  if (id_ == 0) return;
  Releases& all = releases();
  const std::lock_guard guard(all.mutex);
  all.registered.erase(id_);
}

}  // namespace zembu_common::data::partial_file
