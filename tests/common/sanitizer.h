// Whether the tests are built under AddressSanitizer (g++ or clang++): an
// unoptimised build that keeps freed memory in quarantine, where a few tests
// take smaller cases or skip what cannot be measured there.
#ifndef TESTS_COMMON_SANITIZER_H
#define TESTS_COMMON_SANITIZER_H

namespace dgtest {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Whether the tests are built with optimisation (a Release build): an
// unoptimised build keeps every temporary of a function in its stack frame.
#if defined(__OPTIMIZE__)
inline constexpr bool kOptimised = true;
#else
inline constexpr bool kOptimised = false;
#endif

}  // namespace dgtest

#endif
