// The body of the JSON and YAML forms of a message: the generic walk over its field table. Only the
// codec files (codec_impl.hpp) include it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <utility>
#include <variant>
#include <zembu_grpc/codec.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::json::detail {

template <class T>
bool is_written(const T& v) {
  if constexpr (is_optional<T>::value)
    return v.has_value();
  else if constexpr (is_vector<T>::value || is_map<T>::value || std::same_as<T, std::string>)
    return !v.empty();
  else if constexpr (std::same_as<T, float> || std::same_as<T, double>)
    return v != 0;  // NaN is written
  else
    return v != T{};
}

template <Message T>
bool write_message(Emitter& e, const T& msg, WriteError& error) {
  constexpr bool plain = PlainRecord<T>;
  auto written = [&](const auto& f) {
    if (f.json_omit_empty) return is_written(f.get(msg));
    if constexpr (plain &&
                  (NullsRecord<T> || !is_optional<typename std::remove_cvref_t<decltype(f)>::Type>::value))
      return true;
    else
      return f.json_always || is_written(f.get(msg));
  };
  bool any = false;
  for_each_field<T>([&](const auto& f) { any = any || written(f); });
  e.begin_object(!any);
  bool ok = true;
  // Plain fields first, then one-of groups: the order of declaration, which the table cannot
  // follow when a group's wire tags come before the plain fields' tags.
  auto write_field = [&]<bool Groups>(const auto& f, std::bool_constant<Groups>) {
    const auto& member = f.get(msg);
    if constexpr (OneOf<std::remove_cvref_t<decltype(member)>> == Groups) {
      if (!ok || !written(f)) return;
      if constexpr (Groups) {
        if (!member) {  // an unset group written all the same
          e.key(f.json_name.view());
          e.null();
          return;
        }
        std::visit(
            [&](const auto& m) {
              e.key(std::remove_cvref_t<decltype(m)>::json_name.view());
              ok = write_value<plain>(e, m.value, error);
            },
            *member);
      } else {
        e.key(f.json_name.view());
        ok = write_value<plain>(e, member, error);
      }
    }
  };
  for_each_field<T>([&](const auto& f) { write_field(f, std::false_type{}); });
  for_each_field<T>([&](const auto& f) { write_field(f, std::true_type{}); });
  if (ok) e.end_object();
  return ok;
}

/// Reads a plain record written as an array: the fields' values in table order, no fewer, no more.
template <Message T>
bool read_fields_in_order(Reader& r, T& msg) {
  constexpr std::size_t size = field_count<T>;
  if (!r.begin_array()) return false;
  std::size_t count = 0;
  bool ok = true, ended = false;
  for_each_field<T>([&](const auto& f) {
    static_assert(!OneOf<typename std::remove_cvref_t<decltype(f)>::Type>, "no one-of in a plain record");
    if (!ok || ended) return;
    bool more = false;
    if (!r.next_element(more)) {
      ok = false;
    } else if (!more) {
      ended = true;
    } else {
      ok = read_value<true>(r, f.get(msg));
      ++count;
    }
  });
  if (!ok) return false;
  if (ended && !LenientRecord<T>)
    return r.fail("invalid length " + std::to_string(count) + ", expected " + struct_expecting<T>() +
                  " with " + std::to_string(size) + (size == 1 ? " element" : " elements"));
  if (ended) {  // a short array of a lenient record: what is left keeps its defaults
    r.leave();
    return true;
  }
  bool more = false;
  if (!r.next_element(more)) return false;
  if (more) return r.fail_at_next("trailing characters");
  r.leave();
  return true;
}

/// The rows of a plain record's fields that are required (neither optional nor defaulted), as a mask.
template <Message T>
inline constexpr std::uint64_t required_rows = [] {
  std::uint64_t rows = 0;
  int row = 0;
  for_each_field<T>([&](const auto& f) {
    if (!is_optional<typename std::remove_cvref_t<decltype(f)>::Type>::value && !f.json_defaulted)
      rows |= std::uint64_t{1} << row;
    ++row;
  });
  return rows;
}();

/// The JSON key of the first field of a plain record that is required and not marked in `set`.
template <Message T>
std::string_view missing_field(std::uint64_t set) {
  std::string_view missing;
  if constexpr (LenientRecord<T>) return missing;
  const std::uint64_t absent = required_rows<T> & ~set;
  if (absent == 0) return missing;  // the usual case, one test
  const int first = std::countr_zero(absent);
  int row = 0;
  for_each_field<T>([&](const auto& f) {
    if (row++ == first) missing = f.json_name.view();
  });
  return missing;
}

/// Every key of T's table: the JSON keys in table order, then the snake_case names accepted, so
/// that a body that gives the JSON keys in table order finds each one at the first try. A key that
/// two rows accept selects the first of them in table order.
template <Message T>
constexpr auto make_key_rows() {
  constexpr auto all = [] {
    constexpr bool json_only_record = ExactKeysRecord<T>;
    constexpr std::size_t most = [] {
      std::size_t n = 0;
      for_each_field<T>([&](const auto& f) {
        if constexpr (OneOf<typename std::remove_cvref_t<decltype(f)>::Type>)
          n += 2 * std::variant_size_v<typename std::remove_cvref_t<decltype(f)>::Type::value_type>;
        else
          n += 2;
      });
      return n;
    }();
    std::array<KeyRow, most> rows{};
    std::size_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
      int row = 0;
      for_each_field<T>([&](const auto& f) {
        auto add = [&](std::string_view snake, std::string_view json) {
          if (pass == 0)
            rows[count++] = {json, row};
          else if (!f.json_key_only && !json_only_record && snake != json)
            rows[count++] = {snake, row};
        };
        if constexpr (OneOf<typename std::remove_cvref_t<decltype(f)>::Type>)
          alternatives<typename std::remove_cvref_t<decltype(f)>::Type::value_type>::apply(
              [&]<class... A>(std::type_identity<A>...) { (add(A::field_name, A::json_name.view()), ...); });
        else
          add(f.name, f.json_name.view());
        ++row;
      });
    }
    // Drop a key that an earlier row (or the same row) already accepts.
    std::array<KeyRow, most> kept{};
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
      bool shadowed = false;
      for (std::size_t j = 0; j < count; ++j)
        shadowed = shadowed || (j != i && rows[j].key == rows[i].key &&
                                (rows[j].row < rows[i].row || (rows[j].row == rows[i].row && j < i)));
      if (!shadowed) kept[kept_count++] = rows[i];
    }
    return std::pair{kept, kept_count};
  }();
  std::array<KeyRow, all.second> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = all.first[i];
    rows[i].as_written = std::ranges::all_of(
        rows[i].key, [](char c) { return c >= ' ' && c <= '~' && c != '"' && c != '\\'; });
  }
  return rows;
}

template <Message T>
inline constexpr auto key_rows = make_key_rows<T>();

/// The key of `keys` most likely to come next, for Reader::next_key.
template <std::size_t N>
std::string_view likely_key(const std::array<KeyRow, N>& keys, std::size_t next) {
  return next < N && keys[next].as_written ? keys[next].key : std::string_view();
}

/// The row that `key` selects (-1 for none): the entry `next` is tried first, and `next` becomes
/// the entry after the one found.
template <std::size_t N>
[[gnu::always_inline]] inline int find_row(const std::array<KeyRow, N>& keys, std::string_view key,
                                           std::size_t& next) {
  // The reader gives the likely key itself back when the input holds it.
  if (next < N && key.data() == keys[next].key.data() && key.size() == keys[next].key.size())
    return keys[next++].row;
  return search_row(keys, key, next);
}

template <Message T>
bool read_message(Reader& r, T& msg) {
  constexpr bool plain = PlainRecord<T>;
  if constexpr (plain) {
    if (r.peek() == Reader::Kind::Array) return read_fields_in_order(r, msg);
  }
  if (r.peek() != Reader::Kind::Object) {
    if (r.peek() == Reader::Kind::End || r.peek() == Reader::Kind::Invalid) return r.skip_value();
    return invalid_type(r, struct_expecting<T>());
  }
  static_assert(field_count<T> <= 64, "at most 64 fields");
  if (!r.begin_object()) return false;
  std::uint64_t set = 0;
  std::string_view key;  // valid until the value is read: it may view the reader's buffer
  std::size_t hint = 0;  // the entry of key_rows<T> after the last key found
  bool more;
  while (r.next_key(key, more, likely_key(key_rows<T>, hint)) && more) {
    const int found = find_row(key_rows<T>, key, hint);
    int outcome = -1;  // -1 unknown key, 0 failed, 1 read
    auto read_field = [&](const auto& f, const int row) {
      auto& member = f.get(msg);
      using M = std::remove_cvref_t<decltype(member)>;
      auto duplicate = [&](std::string_view json) {
        outcome = r.fail("duplicate field `" + std::string(json) + "`") ? 1 : 0;
      };
      if constexpr (OneOf<M>) {
        auto accepts = [&](std::string_view snake, std::string_view json, bool json_only) {
          return key == json || (!json_only && key == snake);
        };
        alternatives<typename M::value_type>::apply([&](auto... alt) {
          auto try_member = [&]<class A>(std::type_identity<A>) {
            if (!accepts(A::field_name, A::json_name.view(), f.json_key_only || ExactKeysRecord<T>))
              return false;
            if (set >> row & 1) return duplicate(A::json_name.view()), true;
            if (!r.colon()) return outcome = 0, true;
            if (r.peek() == Reader::Kind::Null) {
              outcome = r.read_null();
              return true;
            }
            A value;
            outcome = read_value<plain>(r, value.value);
            if (outcome == 1) {
              member = std::move(value);
              set |= std::uint64_t{1} << row;
            }
            return true;
          };
          (try_member(alt) || ...);
        });
      } else {
        if (set >> row & 1) return duplicate(f.json_name.view());
        if (!r.colon()) {
          outcome = 0;
          return;
        }
        if constexpr (is_optional<M>::value) {
          if (r.peek() == Reader::Kind::Null) {  // null leaves the field unset
            outcome = r.read_null();
            member.reset();
            // A message may give the key again; a plain record refuses a second key after null
            // as after any value.
            if (plain && outcome == 1) set |= std::uint64_t{1} << row;
            return;
          }
          outcome = read_value<plain>(r, member.emplace());
        } else {
          outcome = read_value<plain>(r, member);
        }
        if (outcome == 1) set |= std::uint64_t{1} << row;
      }
    };
    // Only the row found is called: the walk itself stays a chain of tests.
    int index = 0;
    for_each_field<T>([&](const auto& f) {
      if (index++ == found) read_field(f, index - 1);
    });
    if (outcome == 0) return false;
    if (outcome < 0 && (!r.colon() || !r.skip_value())) return false;
  }
  if (!r.error().message.empty()) return false;
  if constexpr (plain) {
    if (auto missing = missing_field<T>(set); !missing.empty())
      return r.fail("missing field `" + std::string(missing) + "`");
  }
  r.leave();
  return true;
}

}  // namespace zembu_grpc::json::detail
