#pragma once
// Lowers this process's file size limit (RLIMIT_FSIZE) for its lifetime: a write that crosses the
// limit is cut short at it and the writes past it fail with EFBIG instead of raising SIGXFSZ, which
// would end the process. The limit holds for every thread and every file of the process, so keep
// its life short and check results once it is gone.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>
#include <cstdint>

namespace ostrelle_test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uintmax_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = static_cast<rlim_t>(bytes);
        if (setrlimit(RLIMIT_FSIZE, &lowered) != 0) ADD_FAILURE() << "setrlimit failed";
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

}  // namespace ostrelle_test
