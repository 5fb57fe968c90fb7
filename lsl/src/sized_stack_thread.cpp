/*
 * Starts a pthread with a chosen stack size and hands it a body kept on the heap. The constructor
 * prepares the attributes, creates the thread and gives up the body once creation has succeeded;
 * runBody() then deletes it on the new thread. running_ marks a thread still to be joined: moves
 * carry it over, join() clears it, and destroying or overwriting an object that has it set ends
 * the process.
 */
#include "sized_stack_thread.hpp"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace ostrelle::lsl {
namespace {

void* runBody(void* body) {
    // Owned from the first step, so the body and its captures are destroyed on this thread before
    // a join returns.
    const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
    try {
        (*owned)();
    } catch (...) {
        std::terminate();
    }
    return nullptr;
}

// The attributes of a thread with the given stack size, destroyed with the object.
class StackAttributes {
public:
    explicit StackAttributes(std::size_t stackBytes) {
        if (const int error = pthread_attr_init(&attributes_); error != 0)
            throw std::system_error(error, std::generic_category(), "pthread_attr_init");
        if (const int error = pthread_attr_setstacksize(&attributes_, stackBytes); error != 0) {
            // The destructor does not run when the constructor throws, so the initialised
            // attributes are released here.
            pthread_attr_destroy(&attributes_);
            throw std::system_error(error, std::generic_category(), "pthread_attr_setstacksize");
        }
    }
    ~StackAttributes() { pthread_attr_destroy(&attributes_); }
    StackAttributes(const StackAttributes&) = delete;
    StackAttributes& operator=(const StackAttributes&) = delete;

    const pthread_attr_t* get() const { return &attributes_; }

private:
    pthread_attr_t attributes_{};
};

}  // namespace

SizedStackThread::SizedStackThread(std::size_t stackBytes, std::function<void()> body) {
    const StackAttributes attributes(stackBytes);
    // On the heap, because the new thread may still need the body after this constructor has
    // returned.
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    // The error is the return value, not errno. On failure owned still holds the body and deletes
    // it.
    if (const int error = pthread_create(&thread_, attributes.get(), runBody, owned.get()); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_create");
    static_cast<void>(owned.release());  // the thread owns the body now
    running_ = true;
}

SizedStackThread::SizedStackThread(SizedStackThread&& other) noexcept
    : thread_(other.thread_), running_(std::exchange(other.running_, false)) {}

SizedStackThread& SizedStackThread::operator=(SizedStackThread&& other) noexcept {
    if (this != &other) {
        if (running_) std::terminate();
        thread_ = other.thread_;
        running_ = std::exchange(other.running_, false);
    }
    return *this;
}

SizedStackThread::~SizedStackThread() {
    if (running_) std::terminate();
}

void SizedStackThread::join() {
    // Covers a default-constructed, a moved-from and an already joined object.
    if (!running_) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "join");
    if (const int error = pthread_join(thread_, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_join");
    running_ = false;
}

}  // namespace ostrelle::lsl
