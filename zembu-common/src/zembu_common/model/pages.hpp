// The pages of the platform's list answers that the client reads, each compiled once: an operation
// that returns a new kind of page adds it to this list.
#pragma once

#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/codec.hpp>

/// Their codecs are compiled in codecs.cpp only.
#define ZEMBU_COMMON_PAGES(X) X(zembu_common::model::utils::Page<zembu_grpc::ai::v1::Job>)
ZEMBU_COMMON_PAGES(ZEMBU_DECLARE_CODECS)
