#pragma once
// The one ConfigManager of the process behind its mutex. Start-up holds it while it loads the store,
// each config command while it runs (across the file write). An operation that throws while holding it
// marks the holder, and from then on every operation is refused, so none works on a half-changed store.
#include <mutex>
#include <string_view>

#include "config_store/config_manager.hpp"

namespace ostrelle::shell {

class ConfigHolder {
public:
    static constexpr std::string_view kLockRefused = "Failed to lock config mutex";

    // Runs the operation on the store under the lock and returns true; returns false without running
    // it once an earlier operation has thrown. The operation's exception passes on to the caller.
    template <typename Operation>
    bool withStore(Operation&& operation) {
        const std::lock_guard lock(mutex_);
        if (failedWhileHeld_) return false;
        try {
            std::forward<Operation>(operation)(manager_);
        } catch (...) {
            failedWhileHeld_ = true;
            throw;
        }
        return true;
    }

private:
    std::mutex mutex_;
    bool failedWhileHeld_ = false;
    ConfigManager manager_;
};

}  // namespace ostrelle::shell
