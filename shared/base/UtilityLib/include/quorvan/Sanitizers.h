// Which sanitizer a translation unit is built with, the same under GCC
// (which defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__) and clang
// (which answers __has_feature): QUORVAN_ASAN and QUORVAN_TSAN are defined
// as 1 under AddressSanitizer and ThreadSanitizer.
//
// Thread-safety: preprocessor definitions only.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUORVAN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVAN_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QUORVAN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVAN_TSAN 1
#endif
#endif
