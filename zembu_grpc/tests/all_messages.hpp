// Every message of the protocol, from the lists its topic headers keep, for the tests that run over
// all of them. A message added to a header's list is checked here without further ado.
#pragma once

#include <array>
#include <type_traits>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/ai/v1/volume.hpp>
#include <zembu_grpc/ai/v1_admin/catalogue.hpp>
#include <zembu_grpc/ai/v1_admin/inventory.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>
#include <zembu_grpc/ai/v1_admin/project.hpp>
#include <zembu_grpc/ai/v1_admin/suggestion.hpp>
#include <zembu_grpc/app_update_image.hpp>
#include <zembu_grpc/volume_describe.hpp>

/// The lists of every topic header, in the order of the protocol's files.
#define ZEMBU_ALL_MESSAGE_LISTS(X)     \
  X(ZEMBU_V1_COMMON_MESSAGES)          \
  X(ZEMBU_V1_VOLUME_MESSAGES)          \
  X(ZEMBU_V1_SCALING_MESSAGES)         \
  X(ZEMBU_V1_DATASYNC_MESSAGES)        \
  X(ZEMBU_V1_JOB_MESSAGES)             \
  X(ZEMBU_V1_APP_MESSAGES)             \
  X(ZEMBU_V1_NOTEBOOK_MESSAGES)        \
  X(ZEMBU_V1_DATASTORE_MESSAGES)       \
  X(ZEMBU_V1_REGISTRY_MESSAGES)        \
  X(ZEMBU_V1_FRAMEWORK_MESSAGES)       \
  X(ZEMBU_V1_IMAGE_MESSAGES)           \
  X(ZEMBU_VOLUME_DESCRIBE_MESSAGES)    \
  X(ZEMBU_APP_UPDATE_IMAGE_MESSAGES)   \
  X(ZEMBU_V1_ADMIN_PARTNER_MESSAGES)   \
  X(ZEMBU_V1_ADMIN_CATALOGUE_MESSAGES) \
  X(ZEMBU_V1_ADMIN_PROJECT_MESSAGES)   \
  X(ZEMBU_V1_ADMIN_INVENTORY_MESSAGES) \
  X(ZEMBU_V1_ADMIN_SUGGESTION_MESSAGES)

namespace zembu_grpc::testing {

template <class... Ts>
struct TypeList {
  /// Calls fn(std::type_identity<T>{}) for each type.
  template <class Fn>
  static void for_each(Fn&& fn) {
    (fn(std::type_identity<Ts>{}), ...);
  }
  /// One instance of F per type, in order: each one a function of its own, so that a caller
  /// picking one at run time does not compile a single function holding every type's code.
  template <template <class> class F>
  static constexpr std::array table{&F<Ts>::run...};
  static constexpr std::size_t size = sizeof...(Ts);
};

template <class... Lists>
struct Concat {
  using type = TypeList<>;
};
template <class... As>
struct Concat<TypeList<As...>> {
  using type = TypeList<As...>;
};
template <class... As, class... Bs, class... Rest>
struct Concat<TypeList<As...>, TypeList<Bs...>, Rest...> {
  using type = typename Concat<TypeList<As..., Bs...>, Rest...>::type;
};

/// The types of a list that have a wire form.
template <class List>
struct WireOnly;
template <class... Ts>
struct WireOnly<TypeList<Ts...>> {
  using type = typename Concat<std::conditional_t<WireMessage<Ts>, TypeList<Ts>, TypeList<>>...>::type;
};

#define ZEMBU_TESTING_ONE(T) ::zembu_grpc::testing::TypeList<T>,
/// The messages of one topic list (such as ZEMBU_V1_JOB_MESSAGES), in its order.
#define ZEMBU_TESTING_TOPIC(LIST) \
  ::zembu_grpc::testing::Concat<LIST(ZEMBU_TESTING_ONE)::zembu_grpc::testing::TypeList<>>::type
#define ZEMBU_TESTING_TOPIC_ENTRY(LIST) ZEMBU_TESTING_TOPIC(LIST),

/// Every message of every list.
using AllMessages = Concat<ZEMBU_ALL_MESSAGE_LISTS(ZEMBU_TESTING_TOPIC_ENTRY) TypeList<>>::type;
/// Every message with a wire form.
using WireMessages = WireOnly<AllMessages>::type;

}  // namespace zembu_grpc::testing
