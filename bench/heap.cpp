/*
 * Replaces the global operator new and delete with versions over malloc and free that keep
 * per-thread counters. The operators all go through allocate or release, which count only between
 * heap_counting_start and heap_counting_stop on that thread.
 */
#include "heap.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

struct Heap {
  bool on = false;
  std::int64_t live = 0;  // bytes allocated minus bytes freed since counting started
  std::int64_t peak = 0;
  std::int64_t allocations = 0;
};
// A block freed by another thread is not subtracted from this thread's live bytes.
thread_local Heap heap;

void* allocate(std::size_t size) noexcept {
  // malloc(0) may return null, which would read as a failure.
  void* p = std::malloc(size ? size : 1);
  if (p && heap.on) {
    heap.live += static_cast<std::int64_t>(malloc_usable_size(p));
    // Allocating 64, freeing 64, then allocating 32 usable bytes leaves live 32, peak 64.
    heap.peak = std::max(heap.peak, heap.live);
    ++heap.allocations;
  }
  return p;
}

void release(void* p) noexcept {
  // The size must be read before free gives the block back.
  if (p && heap.on) heap.live -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

void* allocate_or_throw(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace bench {

void heap_counting_start() {
  heap = Heap{.on = true};
}

HeapUse heap_counting_stop() {
  heap.on = false;
  return {heap.peak, heap.live, heap.allocations};
}

}  // namespace bench

void* operator new(std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}
