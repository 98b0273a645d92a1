// Every list of this library's own records, each list kept by the header that declares its
// records. codecs.cpp compiles the codecs of all of them from this one list, and the tests that
// run over every record iterate it too, so a new list is compiled and checked at once.
#pragma once

#include <zembu_common/ai/credentials.hpp>
#include <zembu_common/config.hpp>
#include <zembu_common/data/dynamic_object.hpp>
#include <zembu_common/model/admin.hpp>
#include <zembu_common/model/app_replicas_history.hpp>
#include <zembu_common/model/bucket.hpp>
#include <zembu_common/model/capabilities.hpp>
#include <zembu_common/model/data.hpp>
#include <zembu_common/model/dez_feature.hpp>
#include <zembu_common/model/notebook.hpp>
#include <zembu_common/model/object.hpp>
#include <zembu_common/model/pages.hpp>
#include <zembu_common/model/quota.hpp>
#include <zembu_common/model/registry.hpp>
#include <zembu_common/model/token.hpp>
#include <zembu_common/model/utils.hpp>

// Four groups, each compiled in a file of its own (codecs.cpp, codecs_models.cpp,
// codecs_capabilities.cpp, codecs_pages.cpp) to keep every one of them quick to compile.
#define ZEMBU_COMMON_RECORD_LISTS_CORE(X) \
  X(ZEMBU_COMMON_CONFIG_RECORDS)          \
  X(ZEMBU_COMMON_TOKEN_RECORDS)           \
  X(ZEMBU_COMMON_CREDENTIALS_RECORDS)     \
  X(ZEMBU_COMMON_PAGE_RECORDS)            \
  X(ZEMBU_COMMON_ERROR_BODY_RECORDS)      \
  X(ZEMBU_COMMON_QUOTA_RECORDS)           \
  X(ZEMBU_COMMON_DEZ_FEATURE_RECORDS)     \
  X(ZEMBU_COMMON_ADMIN_RECORDS)           \
  X(ZEMBU_COMMON_REGISTRY_RECORDS)        \
  X(ZEMBU_COMMON_APP_REPLICAS_HISTORY_RECORDS)
#define ZEMBU_COMMON_RECORD_LISTS_MODELS(X) \
  X(ZEMBU_COMMON_NOTEBOOK_RECORDS)          \
  X(ZEMBU_COMMON_SWIFT_RECORDS)             \
  X(ZEMBU_COMMON_S3_OBJECT_RECORDS)         \
  X(ZEMBU_COMMON_BUCKET_RECORDS)            \
  X(ZEMBU_COMMON_DATA_OBJECT_RECORDS)
#define ZEMBU_COMMON_RECORD_LISTS_CAPABILITIES(X) X(ZEMBU_COMMON_CAPABILITIES_RECORDS)
#define ZEMBU_COMMON_RECORD_LISTS_PAGES(X) X(ZEMBU_COMMON_PAGES)
#define ZEMBU_COMMON_RECORD_LISTS(X)  \
  ZEMBU_COMMON_RECORD_LISTS_CORE(X)   \
  ZEMBU_COMMON_RECORD_LISTS_MODELS(X) \
  ZEMBU_COMMON_RECORD_LISTS_CAPABILITIES(X) ZEMBU_COMMON_RECORD_LISTS_PAGES(X)
