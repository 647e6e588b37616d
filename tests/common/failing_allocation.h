// Memory that runs out on purpose: the test program's global operator new
// fails one chosen allocation (as when a large block is refused under a
// memory limit and smaller ones still succeed). Include this header in ONE
// source file of a test program: it replaces the global operator new and
// delete of the whole program; unarmed, they are malloc and free.
#ifndef TESTS_COMMON_FAILING_ALLOCATION_H
#define TESTS_COMMON_FAILING_ALLOCATION_H

#include <atomic>
#include <cstdlib>
#include <new>

namespace dgtest {
namespace allocation {

// Counts allocations down while armed (-1: not armed); the one that
// reaches zero fails, and the count then stays at kFailed.
constexpr long kFailed = -2;
inline std::atomic<long> beforeFailure{-1};

inline void *allocate(std::size_t n) {
  if (beforeFailure.load(std::memory_order_relaxed) >= 0 &&
      beforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0) {
    beforeFailure.store(kFailed, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace allocation

// Fails the allocation numbered `which` (0 the next one) made from here on.
inline void failAllocation(long which) { allocation::beforeFailure.store(which); }
// Stops counting; whether the failure came.
inline bool stopFailing() { return allocation::beforeFailure.exchange(-1) == allocation::kFailed; }

}  // namespace dgtest

void *operator new(std::size_t n) { return dgtest::allocation::allocate(n); }
void *operator new[](std::size_t n) { return dgtest::allocation::allocate(n); }
// The nothrow forms too: left to the runtime, a sanitizer's own would pair
// its allocation with the free of the deletes here.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  try {
    return dgtest::allocation::allocate(n);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

#endif
