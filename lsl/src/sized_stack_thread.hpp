#pragma once
// A joinable thread whose stack has a chosen size, which std::thread cannot set. Otherwise it
// behaves as std::thread: it must be joined before it is destroyed or assigned over, and a body
// that lets an exception escape ends the process.
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace ostrelle::lsl {

// What a sanitizer takes of every thread's stack, to add to the stack a body needs: the C library
// places thread-local storage on the thread's stack, and ThreadSanitizer keeps some 800 KiB of
// state there; AddressSanitizer makes our frames larger. Nothing in a plain build.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSanitizerStackBytes = 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr std::size_t kSanitizerStackBytes = 1024 * 1024;
#else
inline constexpr std::size_t kSanitizerStackBytes = 0;
#endif
#else
inline constexpr std::size_t kSanitizerStackBytes = 0;
#endif

class SizedStackThread {
public:
    SizedStackThread() = default;
    // Runs body on a new thread with a stack of stackBytes. Throws std::system_error, as
    // std::thread does, when the size is refused or the thread cannot be started.
    SizedStackThread(std::size_t stackBytes, std::function<void()> body);
    SizedStackThread(SizedStackThread&& other) noexcept;
    SizedStackThread& operator=(SizedStackThread&& other) noexcept;
    SizedStackThread(const SizedStackThread&) = delete;
    SizedStackThread& operator=(const SizedStackThread&) = delete;
    ~SizedStackThread();

    bool joinable() const { return running_; }
    void join();

private:
    pthread_t thread_{};
    bool running_ = false;
};

}  // namespace ostrelle::lsl
