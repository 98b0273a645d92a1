// Container entries, whatever the store: a Swift container, an S3 bucket, or a branch of a git
// data store, which keeps its containers as branches. Container listings print them as one table
// (DATE, NAME), or as JSON and YAML in which only the keys tell the kinds apart.
#pragma once

#include <descriptor/declared.hpp>
#include <descriptor/record.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <zembu_common/model/data.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/message.hpp>

struct git_reference;

namespace zembu_common::model::bucket {

using object::EntryError;
using utils::DateTime;

/// One bucket of an S3 ListBuckets answer as the S3 client reads it: any element may be missing.
struct S3ListedBucket {
  std::optional<std::string> name;
  /// The RFC 3339 text of the answer.
  std::optional<std::string> creation_date;
};

/// An S3 bucket.
struct S3Bucket {
  std::string name;
  std::optional<DateTime> creation_date;

  static constexpr std::string_view type_name = "S3Bucket";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(
        field<&S3Bucket::name>(0, "name"),
        field<&S3Bucket::creation_date>(0, "creation_date").json("creation_date").always());
  }
  bool operator==(const S3Bucket&) const = default;

  /// The entry of a listed bucket; a date that does not read or falls outside 1677 to 2262 is
  /// absent. A bucket without a name fails.
  static std::expected<S3Bucket, EntryError> from(const S3ListedBucket& listed);
  /// S3Bucket { name: "…", creation_date: None } or Some(<RFC 3339 date>).
  std::string debug() const;
};

/// A branch of a git data store.
struct GitBranch {
  /// libgit2's short name of the branch ("main", "origin/main").
  std::string name;

  static constexpr std::string_view type_name = "GitBranch";
  static constexpr std::string_view package = "";
  static constexpr bool plain_json = true;
  static constexpr auto fields() {
    return zembu_grpc::field_list(zembu_grpc::field<&GitBranch::name>(0, "name"));
  }
  bool operator==(const GitBranch&) const = default;

  /// The entry of a libgit2 branch reference; a reference that is no branch, or a name that is not
  /// UTF-8, fails with the name (its other bytes escaped).
  static std::expected<GitBranch, EntryError> from(const git_reference* branch);
};

/// One entry of a container listing.
struct Bucket {
  std::variant<data::Container, S3Bucket, GitBranch> value;

  static std::expected<Bucket, EntryError> from(const S3ListedBucket& listed);
  static std::expected<Bucket, EntryError> from(const git_reference* branch);

  /// The container's name: the Swift container's, the S3 bucket's or the git branch's.
  const std::string& name() const;
  /// The kind's name and the entry's debug form in parentheses: S3(S3Bucket { … }).
  std::string debug() const;
  bool operator==(const Bucket&) const = default;
};

/// JSON and YAML: the entry's own form, with nothing that names the kind. Container entries are
/// written, never read: reading one fails.
void json_write(zembu_grpc::json::Emitter& e, const Bucket& bucket);
bool json_read(zembu_grpc::json::Reader& r, Bucket& bucket);

/// Tables of S3 buckets and git branches on their own (listings show them through Bucket).
constexpr auto describe_view(const S3Bucket*) {
  using namespace descriptor::view;
  return descriptor::record<S3Bucket>(
      column<&S3Bucket::name>("name"),
      column<&S3Bucket::creation_date>("creation_date").as(utils::option_described));
}
constexpr auto describe_view(const GitBranch*) {
  using namespace descriptor::view;
  return descriptor::record<GitBranch>(column<&GitBranch::name>("name"));
}

}  // namespace zembu_common::model::bucket

/// Container entries: "date" and "name" for every kind, "-" for any other key. A Swift container's
/// date is the store's text as it is; an S3 bucket's is RFC 3339 with milliseconds, "-" when
/// absent; a git branch has none ("-").
template <>
struct descriptor::Describe<zembu_common::model::bucket::Bucket>
    : descriptor::DescribeDefaults<zembu_common::model::bucket::Bucket> {
  static std::vector<std::string> headers() { return {"date", "name"}; }
  static std::string to_field(const zembu_common::model::bucket::Bucket& bucket, std::string_view key);
};

/// The container entries. Their codecs are compiled in codecs_models.cpp only.
#define ZEMBU_COMMON_BUCKET_RECORDS(X) \
  X(zembu_common::model::bucket::S3Bucket) X(zembu_common::model::bucket::GitBranch)
ZEMBU_COMMON_BUCKET_RECORDS(ZEMBU_DECLARE_CODECS)
DESCRIPTOR_DECLARE_VIEW(zembu_common::model::bucket::S3Bucket)
DESCRIPTOR_DECLARE_VIEW(zembu_common::model::bucket::GitBranch)
