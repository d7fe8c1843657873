/*
 * Replaces global operator new and delete so that every allocation made on a thread increments
 * that thread's count, which allocations() reports.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long count = 0;
}

long sim_test::allocations() {
  return count;
}

void* operator new(std::size_t size) {
  ++count;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
