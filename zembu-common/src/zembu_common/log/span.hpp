// Spans: named stretches of work whose fields every event inside them carries. A span is entered on
// a thread by an RAII guard; the handle can be copied to another thread and entered there, so work
// handed to a spawned thread stays attributed to the span it was started in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <zembu_common/log/field.hpp>
#include <zembu_common/log/level.hpp>

namespace zembu_common::log {

// One open span; immutable once made, so any thread may read it.
struct SpanNode {
  std::string name;
  std::string target;
  Level level;
  Fields own;                              // the fields given when it was opened
  Fields stored;                           // the parent's stored fields, overridden and extended by `own`
  std::shared_ptr<const SpanNode> parent;  // the span current when this one was opened
};

class Span {
 public:
  /// A disabled span: entering it changes nothing.
  Span() = default;

  /// A span called `name` under `target`, child of the calling thread's current span, carrying
  /// `fields`; disabled when no subscriber is installed or its filter drops `level`.
  static Span open(Level level, std::string_view target, std::string_view name, Fields fields);
  /// The calling thread's current span (disabled outside any), to enter on another thread.
  static Span current();

  bool enabled() const { return node_ != nullptr; }
  /// The span's data; nullptr when disabled.
  const SpanNode* node() const { return node_.get(); }

  /// Runs `task` on the calling thread inside this span and returns its result unchanged.
  template <class F>
  std::invoke_result_t<F> in_scope(F&& task) const;

 private:
  friend class Entered;
  explicit Span(std::shared_ptr<const SpanNode> node) : node_(std::move(node)) {}

  std::shared_ptr<const SpanNode> node_;
};

/// Makes a span the calling thread's current span for the guard's lifetime, then restores the one
/// before; guards nest. Entering a disabled span leaves the current span as it was.
class Entered {
 public:
  explicit Entered(const Span& span);
  ~Entered();
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;

 private:
  bool entered_;
  std::shared_ptr<const SpanNode> previous_;
};

/// The calling thread's innermost entered span; nullptr outside any.
const SpanNode* current_span_node();

template <class F>
std::invoke_result_t<F> Span::in_scope(F&& task) const {
  const Entered entered(*this);
  return std::invoke(std::forward<F>(task));
}

}  // namespace zembu_common::log
