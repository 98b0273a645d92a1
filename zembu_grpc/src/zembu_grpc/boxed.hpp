// An optional value kept behind a pointer: a record member that is absent more often than not
// costs eight bytes instead of its whole size, which matters when records are read by the
// thousand. It behaves as std::optional does (the JSON and YAML forms, the views and the
// comparisons are those of an optional), only its storage differs.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zembu_grpc {

template <class T>
class Boxed {
 public:
  using value_type = T;

  constexpr Boxed() noexcept = default;
  constexpr Boxed(std::nullopt_t) noexcept {}
  /// A value, or anything a value is made from ("text" for a string).
  template <class U = T>
  requires(!std::same_as<std::remove_cvref_t<U>, Boxed> &&
           !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
           !std::same_as<std::remove_cvref_t<U>, std::optional<T>> && std::constructible_from<T, U&&>)
      Boxed(U&& value)
      : value_(std::make_unique<T>(std::forward<U>(value))) {}
  Boxed(const std::optional<T>& value) : value_(value ? std::make_unique<T>(*value) : nullptr) {}
  Boxed(std::optional<T>&& value) : value_(value ? std::make_unique<T>(std::move(*value)) : nullptr) {}
  Boxed(const Boxed& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  ~Boxed() = default;

  Boxed& operator=(const Boxed& other) {
    if (this != &other) {
      if (other && value_)
        *value_ = *other;
      else
        value_ = other ? std::make_unique<T>(*other) : nullptr;
    }
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }

  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  T& value() & { return has_value() ? *value_ : throw std::bad_optional_access(); }
  const T& value() const& { return has_value() ? *value_ : throw std::bad_optional_access(); }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }

  /// The value as a std::optional (a copy), for what takes one.
  operator std::optional<T>() const { return has_value() ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const Boxed& a, const Boxed& b) { return a ? b && *a == *b : !b; }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a; }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) { return a ? b && *a == *b : !b; }
  template <class U>
  requires(!std::same_as<U, Boxed> && !std::same_as<U, std::nullopt_t> &&
           !std::same_as<U, std::optional<T>>) friend bool
  operator==(const Boxed& a, const U& b) {
    return a && *a == b;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace zembu_grpc
