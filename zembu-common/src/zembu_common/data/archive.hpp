// A local directory stored as one tar archive object, and such an object unpacked into a directory,
// without a temporary file and with about one segment of the archive in memory at a time.
//
//   upload_tar    a writer thread packs the tree into blocks of archive bytes; the calling thread
//                 receives them, cuts them into segments of the store's segment size and uploads
//                 each as soon as it is full, or the whole archive in one Regular request when it
//                 never reaches that size.
//   download_tar  the calling thread pulls the object's chunks from the store; an extractor thread
//                 unpacks them as one continuous tar stream into the directory.
//
// Both sides exchange ObjectBufferMessages over a channel of 100 messages, whose bound is the only
// back-pressure: the side ahead blocks until the other catches up.
//
// Archives are uncompressed tar in the GNU layout: 512-byte blocks, names relative to the uploaded
// directory (which has no entry of its own), names and link targets longer than the header's fields
// carried by GNU long-name records, owner and group 0, directory mode 0755 (0555 when its owner
// may not write), other entries 0644 (0444), the modification time in seconds; a directory's
// entry comes before its contents, the entries of a directory in the reverse of the order the
// system lists them; symbolic links are stored as links, never followed; the end is two zero
// blocks with no padding after them (an empty tree is 1024 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu_common/data/api.hpp>
#include <zembu_common/data/event.hpp>
#include <zembu_common/data/partial_file.hpp>

namespace zembu_common::data::archive {

/// The messages an archive channel holds at most.
inline constexpr std::size_t kArchiveChannelCapacity = 100;

/// One message of an archive channel.
struct ObjectBufferMessage {
  /// The next bytes of the archive, in order; never changed once sent.
  struct Append {
    std::string bytes;
  };
  /// Upload: the archive is complete, every block of it was sent. Download: the object has ended.
  struct Flush {};

  std::variant<Append, Flush> kind;
};

/// An upload body over blocks of archive bytes it borrows (one segment, or the whole archive):
/// every reader starts again from the first byte, and every read is reported to the worker, when
/// there is one, as an Upload event of its length.
class ObservableByteStream final : public api::GetNewRequestBody {
 public:
  ObservableByteStream(std::span<const std::string> blocks, const event::Worker* worker);

  api::Result<std::unique_ptr<api::BodyReader>> get_new_request_body() const override;
  std::uint64_t get_content_length() const override { return length_; }

 private:
  std::span<const std::string> blocks_;
  const event::Worker* worker_;
  std::uint64_t length_ = 0;
};

/// Stores `local_directory` as the archive object `object_name` of `container`: one Regular request
/// when the archive stays below the segment size that the store's settings give for the size of
/// the tree, else StartMultipart, Segment 0, 1, … and FinalizeMultipart. Upload events go to
/// `worker`. Fails with the first failed request's error, or with Io when the tree cannot be read
/// completely: then neither a Regular nor a FinalizeMultipart request is sent, so nothing is stored
/// under the name (segments already sent stay where the store keeps them).
api::Result<void> upload_tar(const api::DynamicDataApi& api, std::string_view container,
                             std::string_view object_name, const std::filesystem::path& local_directory,
                             std::optional<event::Worker> worker);

/// What an unpacking left out: the entries refused, each an Io error naming it and why, and the
/// names of the entries kept out because something of the user's stood at their path.
struct Unpacked {
  std::vector<error::Error> refused;
  std::vector<std::string> kept;
};

/// Unpacks the archive object `object_name` of `container` into `local_directory`, created with its
/// parents when missing: existing files are replaced (with `keep_files`, an entry whose path holds
/// anything but a folder, a link included, is left out and named in `kept`, and so is every entry
/// below such a thing of the user's), other files of the directory stay, modification times are
/// restored, permission bits are those of the archive less the umask (never set-id or sticky bits),
/// ownership is not restored, and the holes a sparse entry declares stay holes. A folder the
/// unpacking makes takes the permissions and time of its entry once everything below it is in
/// place, wherever the archive lists that entry; the directory itself, and every folder that was
/// there, keeps its own. Every entry is made in the folder it belongs to, reached from one
/// descriptor of the directory opened at the start, one name at a time and never through a link:
/// a link of the user's where the archive has a folder is replaced by a folder (kept with
/// `keep_files`), and a folder that is swapped for another, or for a link, once the unpacking
/// found it is written no more. Nothing is written outside the directory: an entry named with
/// "..", an absolute name, a link leading out of the directory or round a loop of links (which
/// would lead where it is spelt once the loop is broken), or any other entry the disk refuses is
/// left out and the rest unpacked; `refused` names those entries. Download events go to `worker`.
/// ObjectNotFound when there is no such object, the store's errors, the stream's error when the
/// download breaks off, Io with the reason when the archive is damaged or cannot be unpacked
/// (entries unpacked before the failure stay; the folders made so far are given their own). Each
/// file is written under a hidden name and takes its own only once `flush` has brought its data to
/// the file system; `flush` is given the file open for writing since before its data was written.
/// An entry whose flush fails is left out, and the file it would have replaced stays.
api::Result<Unpacked> download_tar(const api::DynamicDataApi& api, std::string_view container,
                                   std::string_view object_name, const std::filesystem::path& local_directory,
                                   std::optional<event::Worker> worker,
                                   partial_file::PartFile::Flush flush = partial_file::flush_through_copy,
                                   bool keep_files = false);

}  // namespace zembu_common::data::archive
