// The pages of the platform's list answers that the client reads, each compiled once: an operation
// that returns a new kind of page adds it to this list.
#pragma once

#include <zembu_common/model/notebook.hpp>
#include <zembu_common/model/quota.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/codec.hpp>

/// Their codecs are compiled in codecs_pages.cpp only.
#define ZEMBU_COMMON_PAGES(X)                                             \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Job>)            \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::App>)            \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Registry>)       \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Token>)          \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Framework>)      \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Image>)          \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::ImageVersion>)   \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::QpuFlavor>)      \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Editor>)         \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Partner>)        \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::NotebookBackup>) \
  X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::UserVolume>)     \
  X(zembu_common::model::utils::Page<zembu_common::model::quota::Quota>)  \
  X(zembu_common::model::utils::Page<zembu_common::model::notebook::Notebook>)
ZEMBU_COMMON_PAGES(ZEMBU_DECLARE_CODECS)
