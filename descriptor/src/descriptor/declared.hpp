// What files that only use a record's view need of it: the operations it gets, declared, and the
// macros that compile a view in one file and keep it extern everywhere else.
#pragma once

#include <cstddef>
#include <descriptor/trait.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace descriptor {

/// Marks a record whose view is compiled in another file (DESCRIPTOR_DECLARE_VIEW), so that files
/// that only use it need not see, or compile, its view.
template <class T>
struct declared_view : std::false_type {};

template <class T>
concept HasView = declared_view<T>::value || requires(const T* p) {
  describe_view(p);
};

/// The five operations of a record with a view (and the width of its descriptions). Their bodies
/// are in record_impl.hpp: each view is compiled once, in a file that includes it and names the
/// record in DESCRIPTOR_DEFINE_VIEW; everywhere else DESCRIPTOR_DECLARE_VIEW keeps them extern.
template <class T>
struct RecordView {
  static std::optional<std::string> header_name(std::string_view key);
  static std::vector<std::string> headers();
  static std::vector<std::string> default_headers();
  static std::string to_field(const T& value, std::string_view key);
  static Result describe(const T& value, Writer& out, const Context& ctx);
  /// One more than the longest title of the record's fields, the hidden ones included.
  static std::size_t width();
};

// A class of its own rather than the members of this specialisation: g++ 12 does not honour an
// explicit instantiation declaration of one of several constrained partial specialisations.
template <class T>
requires HasView<T>
struct Describe<T> : RecordView<T> {
};

}  // namespace descriptor

/// The view of T is compiled elsewhere (at namespace scope).
#define DESCRIPTOR_DECLARE_VIEW(T)                         \
  template <>                                              \
  struct descriptor::declared_view<T> : std::true_type {}; \
  extern template struct ::descriptor::RecordView<T>;
/// The view of T is compiled here (after record_impl.hpp).
#define DESCRIPTOR_DEFINE_VIEW(T) template struct ::descriptor::RecordView<T>;
