#pragma once
// A few worker threads (GLib's thread pool) for commands that must not hold the GTK thread.
//
// Threads: submit from any thread; tasks run on the pool's workers. The destructor waits until every
// submitted task has run, so whatever a task refers to must outlive the pool.
#include <functional>

typedef struct _GThreadPool GThreadPool;  // NOLINT(bugprone-reserved-identifier): GLib's own name

namespace ostrelle::shell {

class TaskPool {
public:
    explicit TaskPool(int maxThreads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the task. A task that throws is stopped there (one line on standard error).
    void submit(std::function<void()> task);

private:
    GThreadPool* pool_;
};

}  // namespace ostrelle::shell
