// What the transfer tests share: a folder of files made for one test, the events a worker sends,
// and streams made from lists.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>
#include <zembu/utils/error.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu::testing {

/// A fresh folder, removed with the object.
class TempTree {
 public:
  /// The folder, without a final "/".
  const std::string& root() const { return dir_.path().native(); }
  /// `relative` below the folder.
  std::string path(std::string_view relative) const { return root() + "/" + std::string(relative); }
  /// Writes `bytes` to `relative`, making its folders.
  void write(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path file = path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  /// The bytes of `relative`, if it is a file.
  std::optional<std::string> read(std::string_view relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  /// Every entry below the folder, relative, folders with a final "/", in byte order.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
      out.push_back(entry.path().lexically_relative(root()).native() + (entry.is_directory() ? "/" : ""));
    std::ranges::sort(out);
    return out;
  }

 private:
  zembu::testing::ScratchDir dir_{"zembu-sync"};
};

/// The regular files below `folder` (links, FIFOs and folders left out), by path relative to it,
/// with their contents; none when there is no folder.
inline std::map<std::string, std::string> files_below(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.symlink_status().type() == std::filesystem::file_type::regular) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().lexically_relative(folder).generic_string()] =
          std::string(std::istreambuf_iterator<char>(in), {});
    }
  return files;
}

/// Everything below `folder` by path, without following links: a regular file by its content, a
/// link by where it leads, a FIFO as such.
inline std::map<std::string, std::string> entries_below(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_symlink()) {
      entries[path] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_fifo()) {
      entries[path] = "FIFO";
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path());
      entries[path] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

/// The lines of a run's failed items in its standard error `err`: those after "Failed     N".
inline std::vector<std::string> failure_lines(const std::string& err) {
  std::istringstream lines(err);
  std::vector<std::string> found;
  std::size_t left = 0;
  for (std::string line; std::getline(lines, line);) {
    if (left > 0) {
      found.push_back(line);
      --left;
    } else if (const std::size_t at = line.find("Failed     "); at != std::string::npos) {
      left = std::stoul(line.substr(at + 11));
    }
  }
  return found;
}

/// Where the object `name` lands below the output folder, as a user reads the mapping: one leading
/// "./" goes, then the remove prefix (without its own "./"), then the slashes in front. `rank`
/// orders the spellings of the names landing on one file: the plain name first, then with slashes
/// in front, then with the remove prefix, then each again with "./".
struct Landing {
  std::string path;
  std::tuple<bool, bool, std::size_t> rank;
};

inline Landing land(std::string_view name, const std::optional<std::string>& removed) {
  const bool dot = name.starts_with("./");
  if (dot) name.remove_prefix(2);
  std::string_view r = removed ? std::string_view(*removed) : std::string_view();
  if (r.starts_with("./")) r.remove_prefix(2);
  const bool stripped = !r.empty() && name.starts_with(r);
  if (stripped) name.remove_prefix(r.size());
  const std::size_t slashes = std::min(name.find_first_not_of('/'), name.size());
  name.remove_prefix(slashes);
  return {std::string(name), {dot, stripped, slashes}};
}

/// Some of the `objects`, each in some of the `spellings` (put in front of it), each pairing drawn
/// with a chance of one in three; at least one name in all.
inline std::vector<std::string> draw_spelt(std::mt19937& random, const std::vector<std::string>& spellings,
                                           const std::vector<std::string>& objects) {
  std::vector<std::string> names;
  while (names.empty())
    for (const std::string& spelling : spellings)
      for (const std::string& object : objects)
        if (random() % 3 == 0) names.push_back(spelling + object);
  return names;
}

/// Runs `use` with a worker of id 0 and returns what it returned with the debug forms of the events
/// the worker (and its copies) sent, once every copy has gone.
template <class Use>
auto with_events(Use&& use) {
  using zembu_common::data::event::Worker;
  auto [sender, receiver] =
      zembu_common::utils::task::unbounded_channel<zembu_common::data::event::WorkerEvent>();
  auto result = [&] {
    const Worker worker(0, std::move(sender));
    return use(worker);
  }();
  std::vector<std::string> events;
  while (auto event = receiver.recv()) events.push_back(event->second.debug());
  return std::pair{std::move(result), std::move(events)};
}

/// A stream that hands out `items` in order.
template <class T>
zembu_common::utils::paging::PagedStream<T, utils::error::Error> stream_of(
    std::vector<std::expected<T, utils::error::Error>> items) {
  return zembu_common::utils::paging::spawn_stream<T, utils::error::Error>(
      [items = std::move(items)](auto& sender) mutable { sender.send_all(items); });
}

/// Every item of `stream`: values as `show` writes them, errors as "error: <text>".
template <class T, class Show>
std::vector<std::string> drain(zembu_common::utils::paging::PagedStream<T, utils::error::Error>& stream,
                               Show show) {
  std::vector<std::string> out;
  while (auto item = stream.recv()) out.push_back(*item ? show(**item) : "error: " + item->error().text());
  return out;
}

}  // namespace zembu::testing
