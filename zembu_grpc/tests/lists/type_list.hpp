/*
 * Compile-time lists of types: Concat joins several into one flat TypeList, and for_each visits
 * its types in order by passing an empty tag for each.
 */
#pragma once

#include <type_traits>

namespace zembu_grpc::testing {

template <class... Ts>
struct TypeList {
  /// Calls fn(std::type_identity<T>{}) for each type.
  template <class Fn>
  static void for_each(Fn&& fn) {
    (fn(std::type_identity<Ts>{}), ...);
  }
};

template <class... Lists>
struct Concat;
template <>
struct Concat<> {
  using type = TypeList<>;
};
template <class... As>
struct Concat<TypeList<As...>> {
  using type = TypeList<As...>;
};
// Merges the first two lists per step, so order and duplicates are kept.
template <class... As, class... Bs, class... Rest>
struct Concat<TypeList<As...>, TypeList<Bs...>, Rest...> {
  using type = typename Concat<TypeList<As..., Bs...>, Rest...>::type;
};

}  // namespace zembu_grpc::testing
