/*
 * Turns S3 listing entries and libgit2 branch references into Bucket variants, and gives a variant
 * its name, debug text, JSON form and table cells. Each Bucket::from overload runs the factory of
 * its own kind first and hands a failure on unchanged, so the caller sees the same EntryError
 * either way. The output functions then pick their form by the alternative the variant holds.
 */
#include <fmt/format.h>
#include <git2.h>

#include <zembu_common/model/bucket.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::model::bucket {

namespace {

/// `bytes` between double quotes as debug texts show them, with every byte that starts no
/// well-formed UTF-8 character written as \xNN.
std::string quoted_bytes(std::string_view bytes) {
  std::string out = "\"";
  std::size_t run = 0;  // start of the well-formed run being read
  // Appends the pending run [run, end) escaped by write_string, without the quotes that function
  // puts around it. An empty run adds nothing.
  auto flush = [&](std::size_t end) {
    std::string quoted;
    zembu_grpc::debug::write_string(quoted, bytes.substr(run, end - run));
    out.append(quoted, 1, quoted.size() - 2);
  };
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t length = zembu_grpc::char_length_at(bytes, i)) {
      i += length;
      continue;
    }
    // The run before a bad byte must go out first to keep the order. For the bytes 61 ff 62, this
    // writes a, then \xff, and the last flush writes b.
    flush(i);
    out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[i]));
    run = ++i;
  }
  flush(bytes.size());
  out += '"';
  return out;
}

}  // namespace

std::expected<S3Bucket, EntryError> S3Bucket::from(const S3ListedBucket& listed) {
  if (!listed.name)
    return std::unexpected(
        EntryError::naming("S3 bucket entry without a name", {{"created", listed.creation_date}}));
  S3Bucket bucket{*listed.name, std::nullopt};
  if (listed.creation_date) bucket.creation_date = DateTime::parse(*listed.creation_date);
  return bucket;
}

std::string S3Bucket::debug() const {
  std::string out = "S3Bucket { name: ";
  zembu_grpc::debug::write_string(out, name);
  out += ", creation_date: ";
  out += creation_date ? "Some(" + creation_date->text() + ")" : "None";
  out += " }";
  return out;
}

std::expected<GitBranch, EntryError> GitBranch::from(const git_reference* branch) {
  const char* name = nullptr;
  // On success the name points into memory the reference owns; GitBranch copies it into its own
  // string, so the entry may outlive the reference.
  if (git_branch_name(&name, branch) != 0 || name == nullptr)
    return std::unexpected(
        EntryError{"git reference is no branch: " + quoted_bytes(git_reference_name(branch))});
  if (!zembu_grpc::is_valid_utf8(name))
    return std::unexpected(EntryError{"git branch name is not UTF-8: " + quoted_bytes(name)});
  return GitBranch{name};
}

std::expected<Bucket, EntryError> Bucket::from(const S3ListedBucket& listed) {
  auto bucket = S3Bucket::from(listed);
  if (!bucket) return std::unexpected(std::move(bucket.error()));
  return Bucket{std::move(*bucket)};
}

std::expected<Bucket, EntryError> Bucket::from(const git_reference* branch) {
  auto git = GitBranch::from(branch);
  if (!git) return std::unexpected(std::move(git.error()));
  return Bucket{std::move(*git)};
}

const std::string& Bucket::name() const {
  // The spelled-out return type matters: with a deduced one the lambda would return a copy, and
  // the caller's reference would dangle. Every alternative therefore needs a std::string member
  // called name.
  return std::visit([](const auto& entry) -> const std::string& { return entry.name; }, value);
}

std::string Bucket::debug() const {
  if (const auto* swift = std::get_if<data::Container>(&value))
    return "Swift(" + zembu_grpc::debug_text(*swift) + ")";
  if (const auto* s3 = std::get_if<S3Bucket>(&value)) return "S3(" + s3->debug() + ")";
  // std::get throws on any other alternative, so a new kind in the variant needs its own branch
  // above.
  return "Git(" + zembu_grpc::debug_text(std::get<GitBranch>(value)) + ")";
}

void json_write(zembu_grpc::json::Emitter& e, const Bucket& bucket) {
  // The entries hold no value without a text form, so writing them cannot fail.
  std::visit([&](const auto& entry) { (void)zembu_grpc::json::write(e, entry); }, bucket.value);
}

bool json_read(zembu_grpc::json::Reader& r, Bucket&) {
  // Only the keys tell the kinds apart, and an S3 bucket without its date has the keys of a git
  // branch: no reading could be right.
  return r.skip_value() && r.fail("container entries are written, never read");
}

}  // namespace zembu_common::model::bucket

std::string descriptor::Describe<zembu_common::model::bucket::Bucket>::to_field(
    const zembu_common::model::bucket::Bucket& bucket, std::string_view key) {
  using namespace zembu_common::model;
  constexpr std::string_view kNone = "-";
  if (key == "name") return Describe<std::string>::to_field(bucket.name(), {});
  // Keys are settled before kinds, so from here on only the date cell is left to choose.
  if (key != "date") return std::string(kNone);
  if (const auto* swift = std::get_if<data::Container>(&bucket.value))
    return Describe<std::string>::to_field(swift->last_modified, {});
  if (const auto* s3 = std::get_if<bucket::S3Bucket>(&bucket.value))
    return s3->creation_date ? s3->creation_date->millis_text() : std::string(kNone);
  return std::string(kNone);
}
