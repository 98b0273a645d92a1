// The views of this library's own records, compiled once.
#include <descriptor/record_impl.hpp>
#include <zembu_common/config.hpp>
#include <zembu_common/model/bucket.hpp>
#include <zembu_common/model/data.hpp>

DESCRIPTOR_DEFINE_VIEW(zembu_common::config::Config)
DESCRIPTOR_DEFINE_VIEW(zembu_common::model::data::Container)
DESCRIPTOR_DEFINE_VIEW(zembu_common::model::bucket::S3Bucket)
DESCRIPTOR_DEFINE_VIEW(zembu_common::model::bucket::GitBranch)
