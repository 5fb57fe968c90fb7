#pragma once
// GLib hands objects from one thread to another (a task to a thread-pool worker, an idle callback to
// the GTK thread) with locks of its own that ThreadSanitizer does not see, so it would take the
// hand-off for a race. In a ThreadSanitizer build these two calls tell it: `handOff(object)` on the
// giving thread just before GLib takes the object, `takeOver(object)` on the receiving thread before
// it touches it; whatever the giver did before handOff happens before whatever the receiver does
// after takeOver. In every other build they are empty.
#if defined(__SANITIZE_THREAD__)
#define OSTRELLE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OSTRELLE_THREAD_SANITIZER 1
#endif
#endif

#ifdef OSTRELLE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace ostrelle::shell {

inline void handOff([[maybe_unused]] const void* object) {
#ifdef OSTRELLE_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void takeOver([[maybe_unused]] const void* object) {
#ifdef OSTRELLE_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace ostrelle::shell
