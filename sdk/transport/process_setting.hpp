#pragma once
// One value the whole process shares, read and replaced from any thread (a setting test programs
// change while requests run).
#include <mutex>
#include <utility>

namespace ostrelle {

template <typename T>
class ProcessSetting {
public:
    T get() const {
        std::scoped_lock lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::scoped_lock lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace ostrelle
