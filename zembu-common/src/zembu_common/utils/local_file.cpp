/*
 * Hashes a file on disk and reports the bytes read as events. Both compute methods build a Hasher
 * that borrows the file and the worker: compute_hash calls its md5 once, while
 * compute_default_segments_hash hands it to digest::default_segments_md5. The text of a hashing
 * error stops in these two, whose callers get an empty optional or a single error kind. LocalFile
 * holds only the path, so size and digests are taken anew at each call.
 */
#include <cstdint>
#include <zembu_common/data/event.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/utils/error_kind.hpp>
#include <zembu_common/utils/local_file.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::utils::local_file {

namespace {

constexpr log::Logger logger("zembu_common::utils::local_file");

}  // namespace

std::string Error::text() const {
  return error_kind::text(kind);
}

std::string Error::debug() const {
  return error_kind::debug(kind);
}

std::expected<LocalFile, Error> LocalFile::from_path(std::filesystem::path path) {
  if (!zembu_grpc::is_valid_utf8(path.native()))
    return std::unexpected(Error{Error::FilePathNotHandled{error_kind::debug_of(path)}});
  // The path is moved from only here, after the check, because the error above still quotes it.
  return LocalFile(std::move(path).native());
}

std::string_view LocalFile::file_name() const {
  std::string_view rest = path_;
  // "a/b/", "a/b/." and "a/b/./" all name b.
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // For "a/b/./" the last slash goes, then this dot, then the slash before it, leaving "a/b"; a
    // lone "." becomes empty.
    if (rest != "." && !rest.ends_with("/.")) break;
    rest.remove_suffix(1);
  }
  const std::size_t slash = rest.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  return last == ".." ? std::string_view() : last;
}

std::expected<struct ::stat, std::error_code> LocalFile::metadata() const {
  struct ::stat st {};
  if (::stat(path_.c_str(), &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  return st;
}

std::uint64_t LocalFile::get_file_size() const {
  const auto st = metadata();
  return st ? static_cast<std::uint64_t>(st->st_size) : 0;
}

std::optional<std::string> LocalFile::compute_hash(std::optional<digest::ByteRange> range,
                                                   const data::event::Worker& worker) const {
  auto digest = hasher(worker).md5(range);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

std::expected<std::vector<std::string>, Error> LocalFile::compute_default_segments_hash(
    const data::event::Worker& worker) const {
  auto digests = digest::default_segments_md5(hasher(worker));
  if (!digests) return std::unexpected(Error{Error::UnableToComputeSegmentHash{}});
  return std::move(*digests);
}

// Never gives an error, as get_file_size turns a failed stat into 0.
std::expected<std::uint64_t, std::string> LocalFile::Hasher::size() const {
  return file_.get_file_size();
}

std::expected<std::string, std::string> LocalFile::Hasher::md5(std::optional<digest::ByteRange> range) const {
  const std::uint64_t offset = range ? range->offset : 0;
  // Used for the log lines only, where the second number is a length and not an end; md5_file gets
  // the optional range itself.
  const std::uint64_t length = range ? range->length : UINT64_MAX;
  logger.info(fmt::format("computing hash on [{}, {}]", offset, length), {{"filename", file_.path()}});
  const std::string label(file_.file_name());
  auto digest = digest::md5_file(file_.path(), range, [&](std::uint64_t bytes) {
    worker_.send_event(data::event::DataEvent::HashBytes{label, bytes});
  });
  if (digest)
    logger.info(fmt::format("hash on [{}, {}] = {}", offset, length, *digest), {{"filename", file_.path()}});
  return digest;
}

void json_write(zembu_grpc::json::Emitter& e, const LocalFile& file) {
  e.string(file.path());
}

bool json_read(zembu_grpc::json::Reader& r, LocalFile& file) {
  std::string path;
  if (!zembu_grpc::json::read_text(r, path, "a string")) return false;
  // Assigned only once the text was read, so a failed read leaves the caller's file as it was.
  file = LocalFile(std::move(path));
  return true;
}

}  // namespace zembu_common::utils::local_file
