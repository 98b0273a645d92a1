/*
 * Opening a span takes the thread's innermost one as parent, and only an Entered guard changes
 * which that is. Fields merge once, at opening, so reading them needs no walk up the parents. Each
 * node keeps its parent alive.
 */
#include <algorithm>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/span.hpp>

namespace zembu_common::log {
namespace {

// The calling thread's innermost entered span.
thread_local std::shared_ptr<const SpanNode> innermost;

/// `inherited` with each of `own` replacing the value of the same name in place, or appended.
Fields merge(Fields inherited, const Fields& own) {
  // Inherited a=1, b=2 with own b=3, c=4 gives a=1, b=3, c=4; a name repeated in own keeps its
  // last value.
  for (const Field& field : own) {
    auto same = std::ranges::find(inherited, field.name, &Field::name);
    if (same != inherited.end())
      same->value = field.value;
    else
      inherited.push_back(field);
  }
  return inherited;
}

}  // namespace

Span Span::open(Level level, std::string_view target, std::string_view name, Fields fields) {
  if (!log::enabled(level)) return Span();
  auto node = std::make_shared<SpanNode>(SpanNode{.name = std::string(name),
                                                  .target = std::string(target),
                                                  .level = level,
                                                  .own = std::move(fields),
                                                  .stored = {},
                                                  .parent = innermost});
  node->stored = merge(innermost ? innermost->stored : Fields{}, node->own);
  return Span(std::move(node));
}

Span Span::current() {
  return Span(innermost);
}

Entered::Entered(const Span& span) : entered_(span.enabled()) {
  if (entered_) previous_ = std::exchange(innermost, span.node_);
}

Entered::~Entered() {
  // A null previous_ is also what the outermost guard restores, so entered_ decides; guards must
  // end in reverse order on their own thread.
  if (entered_) innermost = std::move(previous_);
}

const SpanNode* current_span_node() {
  return innermost.get();
}

}  // namespace zembu_common::log
