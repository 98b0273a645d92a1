// Allocation counting for the benchmarks: a program linked with heap.cpp replaces the global
// operator new and delete, and counts the usable size of every block allocated on the counting
// thread while counting is on.
#pragma once

#include <cstdint>
#include <utility>

namespace bench {

/// What was allocated while counting: the bytes live at the peak, the bytes still live at the end
/// (both counted from zero when counting started, so a block made before and freed while counting
/// lowers them), and the number of allocations.
struct HeapUse {
  std::int64_t peak = 0;
  std::int64_t retained = 0;
  std::int64_t allocations = 0;
};

/// Starts counting on this thread, from zero.
void heap_counting_start();
/// Stops counting on this thread and tells what was counted.
HeapUse heap_counting_stop();

/// What one call of `fn` allocates on this thread.
template <class Fn>
HeapUse heap_use(Fn&& fn) {
  heap_counting_start();
  std::forward<Fn>(fn)();
  return heap_counting_stop();
}

}  // namespace bench
