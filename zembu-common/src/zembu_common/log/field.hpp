// The named values that events and spans carry.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zembu_common::log {

struct Field;

// A field's value: null, a boolean, an integer, a number, a text, or an object of named values.
// Both line forms show it as compact JSON, so a text stays quoted and unambiguous in the text line.
// This header is on the path of every module that logs: it stays free of any JSON library, whose
// document type only the line writers use.
class Value {
 public:
  // An object's members in the order given. As in a JSON document built from such a list, a name
  // given twice keeps its first value.
  using Object = std::vector<Field>;
  using Data = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Object>;

  // The constructors are defined below, once Field is complete: clang instantiates the variant's
  // members (and so the vector's) where a constructor is defined.
  Value();
  Value(std::nullptr_t);
  Value(bool value);
  template <std::signed_integral T>
  Value(T value);
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T value);
  template <std::floating_point T>
  Value(T value);
  Value(std::string text);
  Value(std::string_view text);
  Value(const char* text);
  // `{{"name", value}, ...}`: an object.
  Value(std::initializer_list<Field> members);
  explicit Value(Object members);

  const Data& data() const { return data_; }

 private:
  Data data_;
};

struct Field {
  std::string name;
  Value value;
};

// Fields in the order they were given; a name may appear twice.
using Fields = std::vector<Field>;

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool value) : data_(value) {}
template <std::signed_integral T>
Value::Value(T value) : data_(static_cast<std::int64_t>(value)) {}
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) Value::Value(T value) : data_(static_cast<std::uint64_t>(value)) {}
template <std::floating_point T>
Value::Value(T value) : data_(static_cast<double>(value)) {}
inline Value::Value(std::string text) : data_(std::move(text)) {}
inline Value::Value(std::string_view text) : data_(std::string(text)) {}
inline Value::Value(const char* text) : data_(std::string(text)) {}
inline Value::Value(std::initializer_list<Field> members) : data_(Object(members)) {}
inline Value::Value(Object members) : data_(std::move(members)) {}

/// `value` as compact JSON: texts escaped as JSON escapes them, bytes that are not UTF-8 replaced
/// by U+FFFD rather than refused.
std::string json_text(const Value& value);

}  // namespace zembu_common::log
