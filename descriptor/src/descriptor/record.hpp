// Declarative views: a record lists its columns once, and one engine derives the five operations of
// Describe from that list.
//
//   constexpr auto describe_view(const JobStatus*) {   // found by argument-dependent lookup
//     using namespace descriptor::view;
//     return descriptor::record<JobStatus>(
//                column<&JobStatus::duration>("duration").as(human_duration),
//                column<&JobStatus::exit_code>("exit_code").hidden(),
//                column<&JobStatus::history>("history").table(),
//                column<&JobStatus::state>("state").heading("STATE").as(color_status_from_job_state),
//                computed("url", [](const JobStatus& s) { return maybe_underlined(s.url); }).heading("URL"))
//         .key_width(21);
//   }
//
// A column is a key, a way to get a value from the record (a member, optionally converted with
// `.as(fn)`, or any function of the whole record) and how it shows:
//
//   table      the value's cell for the rest of a dotted key; a nested record contributes its own
//              columns behind "key."; `.heading(h)` names the column (and every dotted key below it)
//   description  a title (the key in title case unless `.title(t)`) and the value described two
//              columns further in; `.hidden()` leaves it out (its title still counts for the width);
//              `.table()` writes a list as a nested table; `.flatten()` describes a member record
//              among the record's own fields
//   extra      `extra(fn)` is a record computed from the whole record: its columns are appended
//              unprefixed, and a key that names no column is handed to it whole
//
// Record options: `.default_columns("id", "spec.name", ...)` (else every column), `.key_width(w)`
// (else one more than the longest title), `.describe_with(fn)` for a hand-made description and
// `.without_description()` for types shown only as rows.
//
// Every value a column gives must itself be Describable: the library covers numbers, texts,
// optionals, lists and maps; enumerations and one-ofs need a Describe<T> of their own. Texts are
// sanitised on their way into a cell, so a conversion that styles its text returns
// descriptor::Styled (see styled()), which passes unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <descriptor/table.hpp>
#include <descriptor/trait.hpp>
#include <descriptor/values.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace descriptor {

enum class Role : std::uint8_t { Field, Table, Flatten, Extra };

/// Reads one member of the record.
template <auto Member>
struct MemberGetter {
  template <class Owner>
  constexpr const auto& operator()(const Owner& owner) const {
    return owner.*Member;
  }
};

/// Applies `convert` to what `get` gives.
template <class Get, class Convert>
struct Converted {
  Get get;
  Convert convert;
  template <class Owner>
  constexpr auto operator()(const Owner& owner) const {
    return std::invoke(convert, get(owner));
  }
};

/// One column of a record's view.
template <class Get, Role R = Role::Field>
struct Column {
  static constexpr Role role = R;
  std::string_view key;
  Get get{};
  std::string_view heading_text{};  // empty: no heading of its own
  std::string_view title_text{};    // empty: the key in title case
  bool shown = true;

  constexpr Column heading(std::string_view text) const {
    Column c = *this;
    c.heading_text = text;
    return c;
  }
  constexpr Column title(std::string_view text) const {
    Column c = *this;
    c.title_text = text;
    return c;
  }
  constexpr Column hidden() const {
    Column c = *this;
    c.shown = false;
    return c;
  }
  constexpr Column<Get, Role::Table> table() const { return with_role<Role::Table>(); }
  constexpr Column<Get, Role::Flatten> flatten() const { return with_role<Role::Flatten>(); }
  /// The column shows `convert(value)` in place of the value.
  template <class Convert>
  constexpr Column<Converted<Get, Convert>, R> as(Convert convert) const {
    return {key, {get, convert}, heading_text, title_text, shown};
  }
  /// The title in descriptions.
  std::string description_title() const {
    return title_text.empty() ? title_case(key) : std::string(title_text);
  }

 private:
  template <Role Other>
  constexpr Column<Get, Other> with_role() const {
    return {key, get, heading_text, title_text, shown};
  }
};

namespace view {

/// A member of the record, under `key`.
template <auto Member>
constexpr Column<MemberGetter<Member>> column(std::string_view key) {
  return {key};
}
/// A value computed from the whole record, under `key`.
template <class Fn>
constexpr Column<Fn> computed(std::string_view key, Fn fn) {
  return {key, fn};
}
/// A record computed from the whole record, whose columns join the record's.
template <class Fn>
constexpr Column<Fn, Role::Extra> extra(Fn fn) {
  return {{}, fn};
}

}  // namespace view

struct AllColumns {};

template <class T, class Defaults, class... Columns>
struct Record {
  using Describer = Result (*)(const T&, Writer&, const Context&);
  std::tuple<Columns...> columns;
  Defaults defaults{};
  std::size_t width = 0;          // 0: one more than the longest title
  Describer describer = nullptr;  // set with custom
  bool custom = false;
  bool described = true;

  template <class... Keys>
  constexpr auto default_columns(Keys... keys) const {
    using Fixed = std::array<std::string_view, sizeof...(Keys)>;
    return Record<T, Fixed, Columns...>{columns,  Fixed{std::string_view(keys)...}, width, describer, custom,
                                        described};
  }
  constexpr Record key_width(std::size_t w) const {
    Record r = *this;
    r.width = w;
    return r;
  }
  constexpr Record describe_with(Describer fn) const {
    Record r = *this;
    r.describer = fn;
    r.custom = true;
    return r;
  }
  constexpr Record without_description() const {
    Record r = *this;
    r.described = false;
    return r;
  }
};

/// The view of T made of `cols`, in the record's field order.
template <class T, class... Cols>
constexpr Record<T, AllColumns, Cols...> record(Cols... cols) {
  return {{cols...}};
}

template <class T>
concept HasView = requires(const T* p) {
  describe_view(p);
};

namespace detail {

template <class View>
constexpr bool valid_view(const View& view) {
  std::vector<std::string_view> keys;
  bool named = true;
  std::apply(
      [&](const auto&... c) {
        ((std::remove_cvref_t<decltype(c)>::role == Role::Extra
              ? void()
              : (named &= !c.key.empty(), keys.push_back(c.key))),
         ...);
      },
      view.columns);
  std::sort(keys.begin(), keys.end());
  return named && std::adjacent_find(keys.begin(), keys.end()) == keys.end();
}

}  // namespace detail

/// The view a record declares, checked once: keys present and distinct.
template <HasView T>
inline constexpr auto view_of = [] {
  constexpr auto view = describe_view(static_cast<const T*>(nullptr));
  static_assert(detail::valid_view(view), "every column but extras needs a key of its own");
  return view;
}();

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

/// The view of T is compiled elsewhere.
#define DESCRIPTOR_DECLARE_VIEW(T) extern template struct ::descriptor::RecordView<T>;
/// The view of T is compiled here (after record_impl.hpp).
#define DESCRIPTOR_DEFINE_VIEW(T) template struct ::descriptor::RecordView<T>;
