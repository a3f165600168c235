#ifndef OSTREL_TESTS_SANITIZER_BUILD_H
#define OSTREL_TESTS_SANITIZER_BUILD_H

// What a test that bounds the editor's answer times needs to know of the
// build: the sanitizers slow every path many times over.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OSTREL_TEST_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define OSTREL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define OSTREL_TEST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OSTREL_TEST_ASAN 1
#endif

namespace testing_support {

#if defined(OSTREL_TEST_TSAN)
constexpr bool thread_sanitizer_build = true;
#else
constexpr bool thread_sanitizer_build = false;
#endif

// How many times longer the same work takes in this build.
#if defined(OSTREL_TEST_TSAN)
constexpr double build_slowdown = 10;
#elif defined(OSTREL_TEST_ASAN)
constexpr double build_slowdown = 3;
#else
constexpr double build_slowdown = 1;
#endif

} // namespace testing_support

#endif
