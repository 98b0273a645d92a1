// The canary planted in every secret field of a message or record, and the check that it never
// comes out of a debug text: shared by the canary tests of the protocol's messages and of this
// library's records, which compile apart (each walks a few hundred types).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <all_messages.hpp>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>
#include <zembu_common/utils/secret.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::testing::canary {

using utils::secret::Secret;

constexpr std::string_view kCanary = "canary-5e0f1a";

/// Whether the canary can be planted in a value of type V: a text, a Secret, or an optional, a
/// list or a map of them.
template <class V>
constexpr bool plantable() {
  if constexpr (std::same_as<V, std::string> || std::same_as<V, Secret>)
    return true;
  else if constexpr (zembu_grpc::OneOf<V>)
    return false;
  else if constexpr (zembu_grpc::is_optional<V>::value || zembu_grpc::is_vector<V>::value)
    return plantable<typename V::value_type>();
  else if constexpr (zembu_grpc::is_map<V>::value)
    return plantable<typename V::mapped_type>();
  else
    return false;
}

template <class V>
constexpr bool holds_secret() {
  if constexpr (zembu_grpc::is_optional<V>::value && !zembu_grpc::OneOf<V>)
    return holds_secret<typename V::value_type>();
  else
    return std::same_as<V, Secret>;
}

template <class V>
void plant(V& value) {
  if constexpr (std::same_as<V, std::string>)
    value = std::string(kCanary);
  else if constexpr (std::same_as<V, Secret>)
    value = Secret::from(std::string(kCanary));
  else if constexpr (zembu_grpc::is_optional<V>::value)
    plant(value.emplace());
  else if constexpr (zembu_grpc::is_vector<V>::value)
    plant(value.emplace_back());
  else
    plant(value["name"]);  // a map: its values are the secrets, its keys name them
}

/// What was planted in one record: in fields marked secret (whose JSON shows them, as the platform
/// sent them), and in Secret fields (whose JSON never does).
struct Planted {
  int marked = 0;
  int held = 0;
};

/// Plants the canary in every secret field of `record`; a secret field that cannot hold it fails
/// the test, so that no secret goes unchecked.
template <class T>
Planted plant_secrets(T& record) {
  Planted planted;
  zembu_grpc::for_each_field<T>([&](const auto& f) {
    using Type = typename std::remove_cvref_t<decltype(f)>::Type;
    if constexpr (holds_secret<Type>()) {
      plant(f.get(record));
      ++planted.held;
    } else if constexpr (plantable<Type>()) {
      if (f.is_secret) {
        plant(f.get(record));
        ++planted.marked;
      }
    } else if (f.is_secret) {
      ADD_FAILURE() << T::type_name << "." << f.name << ": a secret of a kind the canary cannot hold";
    }
  });
  return planted;
}

/// Plants the canary in one record of type T and checks its forms; the type's name when it has a
/// secret at all.
template <class T>
std::optional<std::string> check_record() {
  T record{};
  const Planted planted = plant_secrets(record);
  if (planted.marked + planted.held == 0) return std::nullopt;
  SCOPED_TRACE(std::string(T::type_name));
  if constexpr (zembu_grpc::DebugMessage<T>) {
    const std::string debug = zembu_grpc::debug_text(record);
    EXPECT_EQ(debug.find(kCanary), std::string::npos) << debug;
  }
  const auto json = zembu_grpc::json::to_json(record);
  EXPECT_TRUE(json) << json.error().text();
  if (json) {
    // A marked field's JSON shows the canary, which proves it was planted where the debug text
    // looks; a Secret shows only its mask.
    EXPECT_EQ(json->find(kCanary) != std::string::npos, planted.marked > 0) << *json;
  }
  return std::string(T::type_name);
}

template <class List>
std::vector<std::string> check_all() {
  std::vector<std::string> with_secrets;
  List::for_each([&]<class T>(std::type_identity<T>) {
    if (auto name = check_record<T>()) with_secrets.push_back(std::move(*name));
  });
  return with_secrets;
}

/// The protocol's messages in four parts, each walked in an object of its own
/// (secret_canary_messages_test.cpp, secret_canary_registry_test.cpp,
/// secret_canary_workload_test.cpp, secret_canary_admin_test.cpp): one object for all of them took
/// the compiler over a minute, and two still half a minute each. Together they are every message,
/// which the first checks.
#define ZEMBU_CANARY_BASE_LISTS(X)  \
  X(ZEMBU_V1_COMMON_MESSAGES)       \
  X(ZEMBU_V1_VOLUME_MESSAGES)       \
  X(ZEMBU_V1_SCALING_MESSAGES)      \
  X(ZEMBU_V1_DATASYNC_MESSAGES)     \
  X(ZEMBU_V1_DATASTORE_MESSAGES)    \
  X(ZEMBU_VOLUME_DESCRIBE_MESSAGES) \
  X(ZEMBU_APP_UPDATE_IMAGE_MESSAGES)
#define ZEMBU_CANARY_REGISTRY_LISTS(X) \
  X(ZEMBU_V1_REGISTRY_MESSAGES)        \
  X(ZEMBU_V1_FRAMEWORK_MESSAGES)       \
  X(ZEMBU_V1_IMAGE_MESSAGES)
#define ZEMBU_CANARY_WORKLOAD_LISTS(X) \
  X(ZEMBU_V1_JOB_MESSAGES)             \
  X(ZEMBU_V1_APP_MESSAGES)             \
  X(ZEMBU_V1_NOTEBOOK_MESSAGES)
#define ZEMBU_CANARY_ADMIN_LISTS(X)    \
  X(ZEMBU_V1_ADMIN_PARTNER_MESSAGES)   \
  X(ZEMBU_V1_ADMIN_CATALOGUE_MESSAGES) \
  X(ZEMBU_V1_ADMIN_PROJECT_MESSAGES)   \
  X(ZEMBU_V1_ADMIN_INVENTORY_MESSAGES) \
  X(ZEMBU_V1_ADMIN_SUGGESTION_MESSAGES)
#define ZEMBU_CANARY_PART(LISTS) \
  zembu_grpc::testing::Concat<LISTS(ZEMBU_TESTING_TOPIC_ENTRY) zembu_grpc::testing::TypeList<>>::type
using BaseMessages = ZEMBU_CANARY_PART(ZEMBU_CANARY_BASE_LISTS);
using RegistryMessages = ZEMBU_CANARY_PART(ZEMBU_CANARY_REGISTRY_LISTS);
using WorkloadMessages = ZEMBU_CANARY_PART(ZEMBU_CANARY_WORKLOAD_LISTS);
using AdminMessages = ZEMBU_CANARY_PART(ZEMBU_CANARY_ADMIN_LISTS);

/// Checks every message of `List`, and that the walk reached each of `expected`, messages of the
/// list with secrets.
template <class List>
void check_part(std::initializer_list<const char*> expected) {
  const std::vector<std::string> with_secrets = check_all<List>();
  for (const char* name : expected)
    EXPECT_NE(std::ranges::find(with_secrets, name), with_secrets.end()) << name;
}

}  // namespace zembu_common::testing::canary
