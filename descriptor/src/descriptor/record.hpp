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
//              columns behind "key." (only its default columns with `.keys_from_default_columns()`);
//              `.heading(h)` names the column (and every dotted key below it)
//   description  a title (the key in title case unless `.title(t)`) and the value described two
//              columns further in; `.hidden()` leaves it out (its title still counts for the width);
//              `.table()` writes a list as a nested table; `.flatten()` describes a member record
//              among the record's own fields
//   extra      `extra(fn)` is a record computed from the whole record: its columns are appended
//              unprefixed, and a key that names no column is handed to it whole
//
// A view derived elsewhere (a message's field table) is changed column by column:
// `.with<&T::m>(view::heading(h), view::as(fn), view::hidden())` patches the column that reads
// member m, `.without<&T::m>()` drops it (no key, no title, no share of the width) and
// `.append(cols...)` adds columns after the others.
//
// Record options: `.default_columns("id", "spec.name", ...)` (else every column, or every column but
// some with `.default_columns_except("labels", ...)`), `.key_width(w)`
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
#include <descriptor/declared.hpp>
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

/// The member a getter reads, through any conversions; nullptr for a computed value.
template <class Get>
inline constexpr auto member_of = nullptr;
template <auto Member>
inline constexpr auto member_of<MemberGetter<Member>> = Member;
template <class Get, class Convert>
inline constexpr auto member_of<Converted<Get, Convert>> = member_of<Get>;

/// Whether a getter reads `Member`.
template <class Get, auto Member>
constexpr bool reads_member() {
  if constexpr (std::is_same_v<std::remove_cv_t<decltype(member_of<Get>)>, decltype(Member)>)
    return member_of<Get> == Member;
  else
    return false;
}

/// One column of a record's view.
template <class Get, Role R = Role::Field>
struct Column {
  static constexpr Role role = R;
  std::string_view key;
  Get get{};
  std::string_view heading_text{};  // empty: no heading of its own
  std::string_view title_text{};    // empty: the key in title case
  bool shown = true;
  bool keys_from_defaults = false;  // a nested record adds the keys of its default columns only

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
  /// The nested record contributes the keys of its default columns rather than all its keys; the
  /// other keys still reach its cells.
  constexpr Column keys_from_default_columns() const {
    Column c = *this;
    c.keys_from_defaults = true;
    return c;
  }
  constexpr Column<Get, Role::Table> table() const { return with_role<Role::Table>(); }
  constexpr Column<Get, Role::Flatten> flatten() const { return with_role<Role::Flatten>(); }
  /// The column shows `convert(value)` in place of the value.
  template <class Convert>
  constexpr Column<Converted<Get, Convert>, R> as(Convert convert) const {
    return {key, {get, convert}, heading_text, title_text, shown, keys_from_defaults};
  }
  /// The title in descriptions.
  std::string description_title() const {
    return title_text.empty() ? title_case(key) : std::string(title_text);
  }

 private:
  template <Role Other>
  constexpr Column<Get, Other> with_role() const {
    return {key, get, heading_text, title_text, shown, keys_from_defaults};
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

// Patches of a column, for Record::with: each gives the column as its builder of the same name would.

/// The column's heading.
constexpr auto heading(std::string_view text) {
  return [text](const auto& c) { return c.heading(text); };
}
/// The column's description title.
constexpr auto title(std::string_view text) {
  return [text](const auto& c) { return c.title(text); };
}
/// Left out of descriptions (its title still counts for the width).
constexpr auto hidden() {
  return [](const auto& c) { return c.hidden(); };
}
/// A nested record's keys are those of its default columns.
constexpr auto keys_from_default_columns() {
  return [](const auto& c) { return c.keys_from_default_columns(); };
}
/// A list described as a table.
constexpr auto table() {
  return [](const auto& c) { return c.table(); };
}
/// The column shows `convert(value)`.
template <class Convert>
constexpr auto as(Convert convert) {
  return [convert](const auto& c) { return c.as(convert); };
}

}  // namespace view

struct AllColumns {};
/// Every column but those of `keys` (with the keys nested below them).
template <std::size_t N>
struct ColumnsExcept {
  std::array<std::string_view, N> keys;
};

namespace detail {

template <class C>
constexpr C apply_patches(const C& column) {
  return column;
}
template <class C, class Patch, class... Patches>
constexpr auto apply_patches(const C& column, const Patch& patch, const Patches&... patches) {
  return apply_patches(patch(column), patches...);
}

/// Whether a column reads `Member`.
template <auto Member, class C>
inline constexpr bool reads = C::role != Role::Extra&& reads_member<decltype(C::get), Member>();

/// `column` with the patches applied in order when it reads `Member`, else unchanged.
template <auto Member, class C, class... Patches>
constexpr auto patched(const C& column, const Patches&... patches) {
  if constexpr (reads<Member, C>)
    return apply_patches(column, patches...);
  else
    return column;
}

/// A one-element tuple of `column`, or an empty one when it reads `Member`.
template <auto Member, class C>
constexpr auto kept(const C& column) {
  if constexpr (reads<Member, C>)
    return std::tuple<>{};
  else
    return std::tuple<C>{column};
}

template <auto Member, class... Cs>
inline constexpr int columns_reading = (0 + ... + int(reads<Member, Cs>));

}  // namespace detail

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
  template <class... Keys>
  constexpr auto default_columns_except(Keys... keys) const {
    using Except = ColumnsExcept<sizeof...(Keys)>;
    return Record<T, Except, Columns...>{
        columns, Except{{std::string_view(keys)...}}, width, describer, custom, described};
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

  /// The same view, the column of `Member` changed by `patches` (view::heading, view::as, ...).
  template <auto Member, class... Patches>
  constexpr auto with(Patches... patches) const {
    static_assert(detail::columns_reading<Member, Columns...> == 1,
                  "with<>() names a member that has exactly one column");
    return std::apply(
        [&](const auto&... c) { return remade(std::tuple{detail::patched<Member>(c, patches...)...}); },
        columns);
  }
  /// The same view without the column of `Member`: no key, no title, not counted in the width.
  template <auto Member>
  constexpr auto without() const {
    static_assert(detail::columns_reading<Member, Columns...> == 1,
                  "without<>() names a member that has exactly one column");
    return std::apply([&](const auto&... c) { return remade(std::tuple_cat(detail::kept<Member>(c)...)); },
                      columns);
  }
  /// The same view with `more` columns after its own.
  template <class... More>
  constexpr auto append(More... more) const {
    return remade(std::tuple_cat(columns, std::tuple<More...>{more...}));
  }

 private:
  template <class... Cs>
  constexpr Record<T, Defaults, Cs...> remade(std::tuple<Cs...> cs) const {
    return {std::move(cs), defaults, width, describer, custom, described};
  }
};

/// The view of T made of `cols`, in the record's field order.
template <class T, class... Cols>
constexpr Record<T, AllColumns, Cols...> record(Cols... cols) {
  return {{cols...}};
}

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

}  // namespace descriptor
