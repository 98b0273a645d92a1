// Views of messages derived from their field tables.
//
// Every message shows the same way unless its display says otherwise: each field a column keyed by
// its protocol name (`r#type` for `type`), in table order, titled in title case; a nested message
// adds its own columns behind "field."; an enumeration held in a message shows its number; a
// one-of shows the name of its set variant, and a longer key reaches the variant's own fields. A
// view states only where a message departs from that:
//
//   constexpr auto describe_view(const Token*) {
//     using namespace zembu_grpc::view;
//     return family<Token>()
//         .with<&Token::created_at>(as(DescribedDateTime::from_text))
//         .without<&Token::internal>();
//   }
//
// A type without departures is one ZEMBU_FAMILY_VIEWS entry (ZEMBU_ROW_VIEWS for one shown only as
// table rows). Only the files that compile views
// include this header: the topic headers declare each view with ZEMBU_DECLARE_VIEW, and one
// `<topic>_view.cpp` compiles them all with ZEMBU_DEFINE_VIEW, so a type left out is a link error.
#pragma once

#include <cstdint>
#include <descriptor/record.hpp>
#include <descriptor/record_impl.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <zembu_grpc/display.hpp>
#include <zembu_grpc/message.hpp>

/// A boxed value shows as the optional value it is.
template <descriptor::Describable T>
struct descriptor::Describe<zembu_grpc::Boxed<T>> : DescribeOptional<zembu_grpc::Boxed<T>, T> {};

namespace zembu_grpc::view {

using namespace descriptor::view;

template <class V>
concept EnumField = ProtoEnum<V> ||
    ((is_optional<V>::value || is_vector<V>::value) && ProtoEnum<typename V::value_type>);

/// Reads an enumeration member (plain, optional or repeated) as its number.
template <auto Member>
struct EnumNumber {
  template <class Owner>
  constexpr auto operator()(const Owner& owner) const {
    const auto& value = owner.*Member;
    using V = std::remove_cvref_t<decltype(value)>;
    if constexpr (ProtoEnum<V>) {
      return to_i32(value);
    } else if constexpr (is_optional<V>::value) {
      return value ? std::optional<std::int32_t>(to_i32(*value)) : std::nullopt;
    } else {
      std::vector<std::int32_t> numbers;
      numbers.reserve(value.size());
      for (auto e : value) numbers.push_back(to_i32(e));
      return numbers;
    }
  }
};

/// The column of one row of a field table.
template <auto Member>
constexpr auto family_column(const Field<Member>& field) {
  if constexpr (EnumField<typename Field<Member>::Type>)
    return descriptor::Column<EnumNumber<Member>>{field.debug_name()};
  else
    return descriptor::view::column<Member>(field.debug_name());
}

/// The view every message has by default: one column per field of its table.
template <Message T>
constexpr auto family() {
  return []<std::size_t... Is, class... Fs>(const FieldRows<std::index_sequence<Is...>, Fs...>& rows) {
    return descriptor::record<T>(family_column(static_cast<const FieldRow<Is, Fs>&>(rows).row)...);
  }
  (fields_of<T>);
}

/// A date text shown as a date; the epoch when it does not read.
inline display::DescribedDateTime date(const std::string& rfc3339) {
  return display::DescribedDateTime::from_text(rfc3339);
}
/// An optional date text: "~" when absent or unreadable.
inline display::OptionDescribedDateTime option_date(const std::optional<std::string>& rfc3339) {
  return display::OptionDescribedDateTime::from_text(rfc3339);
}
/// The description of a value given by the display record built from it (`Record::from(value)`):
/// `.describe_with(described_as<VolumeDescribe, Volume>)`.
template <class Record, class T>
descriptor::Result described_as(const T& value, descriptor::Writer& out, const descriptor::Context& ctx) {
  return descriptor::describe(Record::from(value), out, ctx);
}

/// A secret never reaches a cell or a description.
inline descriptor::Styled masked(const std::string&) {
  return {"******"};
}
/// A secret that may be absent: "~" when it is, masked when it is not.
inline std::optional<descriptor::Styled> masked_option(const std::optional<std::string>& secret) {
  if (!secret) return std::nullopt;
  return masked(*secret);
}

}  // namespace zembu_grpc::view

namespace descriptor {

template <auto Member>
inline constexpr auto member_of<zembu_grpc::view::EnumNumber<Member>> = Member;

/// An enumeration held by itself: its value's name in camel case ("SyncFailed"), "Unknown" for a
/// number the enumeration does not define. Fields holding one show its number instead.
template <zembu_grpc::ProtoEnum E>
struct Describe<E> : DescribeDefaults<E> {
  static std::string to_field(E value, std::string_view) { return zembu_grpc::display::enum_cell(value); }
};

template <class M>
concept OneOfAlternative = requires {
  M::field_name;
  M::debug_name;
  typename M::value_type;
};

/// A set one-of: its variant's name for the empty key, else the variant's own cell; described as
/// the variant, without a title of its own.
template <OneOfAlternative... Ms>
struct Describe<std::variant<Ms...>> : DescribeDefaults<std::variant<Ms...>> {
  using V = std::variant<Ms...>;
  static std::string to_field(const V& value, std::string_view key) {
    return std::visit(
        [key]<class M>(const M& member) {
          if (key.empty()) return std::string(M::debug_name.view());
          return Describe<typename M::value_type>::to_field(member.value, key);
        },
        value);
  }
  static Result describe(const V& value, Writer& out, const Context& ctx) {
    return std::visit(
        [&]<class M>(const M& member) {
          return Describe<typename M::value_type>::describe(member.value, out, ctx);
        },
        value);
  }
};

}  // namespace descriptor

/// The view of T is compiled here.
#define ZEMBU_DEFINE_VIEW(T) DESCRIPTOR_DEFINE_VIEW(T)
/// Types of the current namespace whose view is the family rule with no departure.
#define ZEMBU_FAMILY_VIEW_(T)               \
  constexpr auto describe_view(const T*) {  \
    return ::zembu_grpc::view::family<T>(); \
  }
#define ZEMBU_FAMILY_VIEWS(...) ZEMBU_PP_FOR_EACH(ZEMBU_FAMILY_VIEW_, __VA_ARGS__)
/// Messages shown only as table rows: the family rule's columns, and the trait's one-value
/// description (the cell of the empty key).
#define ZEMBU_ROW_VIEW_(T)                                        \
  constexpr auto describe_view(const T*) {                        \
    return ::zembu_grpc::view::family<T>().without_description(); \
  }
#define ZEMBU_ROW_VIEWS(...) ZEMBU_PP_FOR_EACH(ZEMBU_ROW_VIEW_, __VA_ARGS__)
